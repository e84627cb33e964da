// The update reports: headings, tables, JSON and CSV files for commits and dry runs.
#include "commands/update_command.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "commands/process.h"
#include "foundation/testing/temp_dir.h"

namespace qv::commands {
namespace {

using operations::CRANSnapshotRSFUpdateResponse;
using operations::CuratedCRANRSFUpdateResponse;
using operations::CuratedPyPIUpdateResponse;
using operations::PackageRelease;
using Versions = json::List<std::string>;

// Sets --output-format and --verbose for one case and puts the defaults back.
class Settings {
 public:
  Settings(std::string format, bool verbose) {
    Globals().output_format = std::move(format);
    Verbose() = verbose;
  }
  ~Settings() {
    Globals().output_format = "human";
    Verbose() = false;
  }
};

CuratedPyPIUpdateResponse PyPI(bool sparse, bool dry_run) {
  CuratedPyPIUpdateResponse a;
  a.Packages["banana"] = Versions{"2.0"};
  a.Packages["apple"] = Versions{"1.0", "1.1"};
  a.Packages["Banana"] = Versions{"3.0"};
  a.Sparse = sparse;
  a.DryRun = dry_run;
  a.Snapshot = "2024-05-01";
  a.ResultMessage = "3 packages";
  return a;
}

TEST(UpdateCommand, ValidateSnapshot) {
  for (const char* ok : {"latest", "2024-01-01", "2024-0101", "20240101"}) EXPECT_FALSE(validateSnapshot(ok)) << ok;
  for (const char* bad : {"2024/01/01", "01-01-2024", "", "2024-01-011", "Latest"})
    EXPECT_EQ(validateSnapshot(bad).Message(), "The --snapshot value must be a date in 'YYYY-mm-dd' format.") << bad;
}

TEST(UpdateCommand, PyPIReports) {
  const std::string table = "Name   Version\napple  1.0, 1.1\nBanana 3.0\nbanana 2.0\n";
  const std::string dry =
      "\nIf the output above looks correct, execute this command again with the --commit and "
      "--snapshot=2024-05-01 flags to update the source with the new set of packages.\n";
  const std::string no_details =
      "\nPackage details are not included. To see the list of packages, execute this "
      "command again with the -v flag or the --csv-out flag.\n";
  struct Case {
    std::string name, format;
    bool verbose, commit, sparse;
    std::string want;
  };
  std::vector<Case> cases = {
      {"sparse dry run", "human", false, false, true,
       "\n3 packages will be added from 'req.txt' to source 'py' at PyPI snapshot date '2024-05-01'.\n\n3 packages\n" +
           dry + no_details},
      {"sparse dry run, verbose", "human", true, false, true,
       "\nPackages from 'req.txt' to update source 'py' at PyPI snapshot date '2024-05-01':\n\n" + table +
           "3 packages\n" + dry},
      {"commit, detailed", "human", false, true, false,
       "\nSuccessfully updated source 'py' at PyPI snapshot date '2024-05-01' with the following packages from "
       "'req.txt':\n\n" +
           table + "3 packages\n"},
      {"commit, sparse", "human", false, true, true,
       "\nSuccessfully updated source 'py' at PyPI snapshot date '2024-05-01' with 3 packages from 'req.txt'\n\n"
       "3 packages\n"},
      {"json", "json", false, false, true,
       "{\n  \"packages\": [\n"
       "    {\n      \"name\": \"apple\",\n      \"versions\": [\n        \"1.0\",\n        \"1.1\"\n      ],\n"
       "      \"action\": \"\",\n      \"needs_compilation\": false,\n      \"dependency\": false\n    },\n"
       "    {\n      \"name\": \"Banana\",\n      \"versions\": [\n        \"3.0\"\n      ],\n"
       "      \"action\": \"\",\n      \"needs_compilation\": false,\n      \"dependency\": false\n    },\n"
       "    {\n      \"name\": \"banana\",\n      \"versions\": [\n        \"2.0\"\n      ],\n"
       "      \"action\": \"\",\n      \"needs_compilation\": false,\n      \"dependency\": false\n    }\n  ]\n}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s(c.format, c.verbose);
    std::ostringstream out;
    ASSERT_FALSE(
        PrintCuratedPyPIUpdateConfirmation(out, c.commit, "req.txt", "py", "2024-05-01", PyPI(c.sparse, !c.commit)));
    EXPECT_EQ(out.str(), c.want);
  }
  Settings s("json", false);
  std::ostringstream out;
  ASSERT_FALSE(PrintCuratedPyPIUpdateConfirmation(out, false, "r", "py", "latest", CuratedPyPIUpdateResponse{}));
  EXPECT_EQ(out.str(), "{\n  \"packages\": null\n}\n");
}

CuratedCRANRSFUpdateResponse Cran() {
  CuratedCRANRSFUpdateResponse a;
  a.Added = {PackageRelease{"A3", Versions{"1.0", "1.1"}, "add", "no", false}};
  a.Updated = {PackageRelease{"abc", Versions{"2.0"}, "update", "yes", true}};
  a.Deleted = {PackageRelease{"old", Versions{}, "delete", "", false}};
  a.Snapshot = "2024-05-01";
  a.DryRun = true;
  return a;
}

TEST(UpdateCommand, CRANReports) {
  const std::string table =
      "Name Version  Action Needs Compilation Dependency\n"
      "A3   1.0, 1.1 add    no                false\n"
      "abc  2.0      update yes               true\n"
      "old  archived delete                   false\n";
  const std::string dry =
      "\nIf the output above looks correct, execute this command again with the --commit and "
      "--snapshot=2024-05-01 flags to update the source with the new set of packages.\n";
  struct Case {
    std::string name, format, file;
    bool commit;
    CuratedCRANRSFUpdateResponse answer;
    std::string want;
  };
  CuratedCRANRSFUpdateResponse none;
  none.ResultMessage = "nothing";
  none.Snapshot = "2024-05-01";
  std::vector<Case> cases = {
      {"dry run from a file", "human", "req.txt", false, Cran(),
       "\nPackages from 'req.txt' to update source 'cc' at CRAN snapshot date '2024-05-02':\n\n" + table + dry},
      {"commit without a file", "human", "", true, Cran(),
       "\nSuccessfully updated source 'cc' at CRAN snapshot date '2024-05-02' with the following packages:\n\n" +
           table},
      {"no changes, json too", "json", "", false, none, "No packages were changed.\nnothing\n" + dry},
      {"json", "json", "", true, Cran(),
       "{\n  \"packages\": [\n"
       "    {\n      \"name\": \"A3\",\n      \"versions\": [\n        \"1.0\",\n        \"1.1\"\n      ],\n"
       "      \"action\": \"add\",\n      \"needs_compilation\": \"no\",\n      \"dependency\": false\n    },\n"
       "    {\n      \"name\": \"abc\",\n      \"versions\": [\n        \"2.0\"\n      ],\n"
       "      \"action\": \"update\",\n      \"needs_compilation\": \"yes\",\n      \"dependency\": true\n    },\n"
       "    {\n      \"name\": \"old\",\n      \"versions\": null,\n"
       "      \"action\": \"delete\",\n      \"needs_compilation\": \"\",\n      \"dependency\": false\n    }\n  "
       "]\n}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s(c.format, false);
    std::ostringstream out;
    ASSERT_FALSE(PrintCuratedCRANUpdateConfirmation(out, c.commit, c.file, "cc", "2024-05-02", c.answer));
    EXPECT_EQ(out.str(), c.want);
  }
}

TEST(UpdateCommand, CSVReports) {
  qv::testing::TempDir dir;
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string dry =
      "If the CSV data looks correct, execute this command again with the --commit and "
      "--snapshot=2024-05-01 flags to update the source with the new set of packages.\n";
  {
    std::ostringstream out;
    std::string path = dir / "cran.csv";
    ASSERT_FALSE(CSVCuratedCranRSFUpdateConfirmation(out, false, path, Cran()));
    EXPECT_EQ(out.str(), "Created a file named " + path + " that lists the packages for this action.\n" + dry);
    EXPECT_EQ(read(path),
              "Name,Version,Action,Needs Compilation,Dependency\nA3,\"1.0, 1.1\",add,no,false\n"
              "abc,2.0,update,yes,true\nold,archived,delete,,false\n");
  }
  {
    // No changes: no file and no output, not even the result message.
    std::ostringstream out;
    CuratedCRANRSFUpdateResponse none;
    none.ResultMessage = "nothing";
    ASSERT_FALSE(CSVCuratedCranRSFUpdateConfirmation(out, true, dir / "none.csv", none));
    EXPECT_EQ(out.str(), "");
    EXPECT_FALSE(std::ifstream(dir / "none.csv").good());
  }
  for (bool sparse : {false, true}) {
    std::ostringstream out;
    std::string path = dir / "pypi.csv";
    std::ofstream(path) << "an older and much longer file that must be truncated\n";
    CuratedPyPIUpdateResponse answer = PyPI(sparse, false);
    ASSERT_FALSE(CSVCuratedPyPIUpdateConfirmation(out, true, path, answer));
    EXPECT_EQ(out.str(),
              "Successfully updated source. The packages for this update are listed in " + path + ".\n3 packages\n");
    EXPECT_EQ(read(path), sparse ? "Name\napple\nBanana\nbanana\n"
                                 : "Name,Version\napple,1.0\napple,1.1\nBanana,3.0\nbanana,2.0\n");
  }
  std::ostringstream out;
  std::string bad = dir / "missing/x.csv";
  EXPECT_EQ(CSVCuratedPyPIUpdateConfirmation(out, true, bad, PyPI(false, false)).Message(),
            "error opening '" + bad + "' for CSV output: open " + bad + ": no such file or directory");
}

TEST(UpdateCommand, CRANSnapshotReport) {
  struct Case {
    bool dry_run, available;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {true, true,
            "msg\nTo complete this operation, execute this command with these flags: "
            "'--snapshot=2024-06-01 --commit'.\n"},
           {true, false, "msg\nSuccessfully updated source 'cs' to CRAN snapshot date '2024-06-01'.\n"},
           {false, true, "msg\nSuccessfully updated source 'cs' to CRAN snapshot date '2024-06-01'.\n"},
       }) {
    CRANSnapshotRSFUpdateResponse a{"2024-06-01", c.available, "msg", c.dry_run};
    std::ostringstream out;
    ASSERT_FALSE(PrintCranSnapshotRSFUpdateConfirmation(out, "cs", a));
    EXPECT_EQ(out.str(), c.want);
  }
}

}  // namespace
}  // namespace qv::commands

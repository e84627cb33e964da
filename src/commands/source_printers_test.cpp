#include "commands/source_printers.h"

#include <gtest/gtest.h>

#include <sstream>

#include "commands/process.h"
#include "commands/printed_output_test_support.h"

namespace qv::commands {
namespace {

using records::SourceRecord;

TEST(PrintSourceInfo, HumanAndJson) {
  struct Case {
    SourceRecord source;
    std::string human, json;
  };
  const std::vector<Case> cases = {
      {Src(1, "a", source::kLocal), "Source 'a':\n  Type:  Local\n",
       "{\n  \"id\": 1,\n  \"name\": \"a\",\n  \"type\": \"Local\"\n}\n"},
      {Src(2, "cc", source::kCuratedCRAN, "2017-11-07", true, true),
       "Source 'cc':\n  Type:  Curated CRAN - 2017-11-07 - Strict - No Archived\n",
       "{\n  \"id\": 2,\n  \"name\": \"cc\",\n  \"type\": \"Curated CRAN\",\n  \"snapshot\": \"2017-11-07\",\n"
       "  \"strict\": true,\n  \"no_archived\": true\n}\n"},
      // Without a snapshot the switches leave the type line alone; JSON still shows the set ones.
      {Src(3, "c", source::kCuratedCRAN, "", true, false), "Source 'c':\n  Type:  Curated CRAN\n",
       "{\n  \"id\": 3,\n  \"name\": \"c\",\n  \"type\": \"Curated CRAN\",\n  \"strict\": true\n}\n"},
      // Strict counts in the type line for curated CRAN only, in JSON for any kind.
      {Src(4, "s", source::kCRANSnapshot, "2020-07-09", true, false),
       "Source 's':\n  Type:  CRAN Snapshot - 2020-07-09\n",
       "{\n  \"id\": 4,\n  \"name\": \"s\",\n  \"type\": \"CRAN Snapshot\",\n  \"snapshot\": \"2020-07-09\",\n"
       "  \"strict\": true\n}\n"},
      {Src(5, "odd", source::SourceType(99)), "Source 'odd':\n  Type:  \n",
       "{\n  \"id\": 5,\n  \"name\": \"odd\",\n  \"type\": \"\"\n}\n"},
      {Src(6, "a<&>", source::kOpenVSX), "Source 'a<&>':\n  Type:  Open VSX\n",
       "{\n  \"id\": 6,\n  \"name\": \"a\\u003c\\u0026\\u003e\",\n  \"type\": \"Open VSX\"\n}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.Name);
    auto print = [&](std::ostream& out) { return PrintSourceInfo(out, c.source); };
    EXPECT_EQ(Printed("human", print), c.human);
    EXPECT_EQ(Printed("json", print), c.json);
    EXPECT_EQ(Printed("JSON", print), c.human);  // the format is compared exactly
  }
}

TEST(PrintSources, ListFormShowsSwitchesByKind) {
  const std::vector<SourceRecord> sources = {
      Src(1, "local", source::kLocal, "", true, true), Src(2, "cc", source::kCuratedCRAN),
      Src(3, "snap", source::kCRANSnapshot, "2021-02-03", false, true), Src(4, "py", source::kCuratedPyPI, "1")};
  auto print = [&](std::ostream& out) { return PrintSources(out, sources); };
  EXPECT_EQ(Printed("human", print),
            "Sources:\n--local (Local)\n--cc (Curated CRAN)\n--snap (CRAN Snapshot - 2021-02-03 - No Archived)\n"
            "--py (Curated PyPI - 1)\n");
  EXPECT_EQ(Printed("json", print),
            "[\n"
            "  {\n    \"id\": 1,\n    \"name\": \"local\",\n    \"type\": \"Local\"\n  },\n"
            "  {\n    \"id\": 2,\n    \"name\": \"cc\",\n    \"type\": \"Curated CRAN\",\n    \"strict\": false,\n"
            "    \"no_archived\": false\n  },\n"
            "  {\n    \"id\": 3,\n    \"name\": \"snap\",\n    \"type\": \"CRAN Snapshot\",\n"
            "    \"snapshot\": \"2021-02-03\",\n    \"no_archived\": true\n  },\n"
            "  {\n    \"id\": 4,\n    \"name\": \"py\",\n    \"type\": \"Curated PyPI\",\n    \"snapshot\": \"1\"\n  }\n"
            "]\n");
  auto none = [](std::ostream& out) { return PrintSources(out, {}); };
  EXPECT_EQ(Printed("human", none), "Sources:\n");
  EXPECT_EQ(Printed("json", none), "[]\n");
}

TEST(PrintRepoList, RepositorySourcesHumanAndJson) {
  records::RepoRecord r;
  r.Id = 1;
  r.Name = "prod";
  r.Type = repo::kR;
  const std::vector<SourceRecord> sources = {Src(1, "cc", source::kCuratedCRAN, "", true, true),
                                             Src(2, "snap", source::kCRANSnapshot, "2021-02-03", false, true),
                                             Src(3, "git", source::kGit, "", true),
                                             Src(4, "bio", source::kBioconductor, "", false, false, "3.18")};
  auto print = [&](std::ostream& out) { return PrintRepoList(out, sources, r); };
  // Here the switches show without a snapshot too; the order is the server's.
  EXPECT_EQ(Printed("human", print),
            "Repository: prod\nSources:\n - cc (Curated CRAN - Strict - No Archived)\n"
            " - snap (CRAN Snapshot - 2021-02-03 - No Archived)\n - git (Git)\n - bio (Bioconductor - 3.18)\n");
  const std::string json = Printed("json", print);
  // The whole record, as the server's own JSON form writes it.
  const std::string first =
      "[\n  {\n    \"id\": 1,\n    \"name\": \"cc\",\n    \"created\": \"0001-01-01T00:00:00Z\",\n"
      "    \"last_sync\": null,\n    \"type\": 2,\n    \"version\": \"\",\n    \"tran_create\": null,\n"
      "    \"strict\": true,\n    \"no_archived\": true,\n";
  EXPECT_EQ(json.substr(0, first.size()), first);
  EXPECT_NE(json.find("\"bioc_version\": \"3.18\""), std::string::npos);

  auto none = [&](std::ostream& out) { return PrintRepoList(out, {}, r); };
  EXPECT_EQ(Printed("human", none), "Repository: prod\nSources:\n");
  EXPECT_EQ(Printed("json", none), "[]\n");
}

TEST(PrintRepoList, BioconductorRepositoryNewestReleaseFirst) {
  records::RepoRecord r;
  r.Id = 2;
  r.Name = "bioc";
  r.Type = repo::kBioconductor;
  std::vector<SourceRecord> sources;
  for (const char* v : {"3.9", "", "3.18", "3.10", "3.10.1", "x"})
    sources.push_back(Src(sources.size() + 1, std::string("bioc-") + v, source::kBioconductor, "", false, false, v));
  auto print = [&](std::ostream& out) { return PrintRepoList(out, sources, r); };
  const std::string human = Printed("human", print);
  const std::string head =
      "Repository: bioc\nSources:\n - bioconductor (Bioconductor)\n    - Available versions: 3.18, 3.10.1, 3.10, 3.9, ";
  ASSERT_EQ(human.substr(0, head.size()), head);
  // The missing and the unreadable release come last, in either order.
  const std::string tail = human.substr(head.size());
  EXPECT_TRUE(tail == ", x\n" || tail == "x, \n") << tail;

  const std::string json = Printed("json", print);
  EXPECT_LT(json.find("\"3.18\""), json.find("\"3.10.1\""));
  EXPECT_LT(json.find("\"3.10\""), json.find("\"3.9\""));
}

TEST(PrintBiocRepoVersions, GivenOrder) {
  std::ostringstream out;
  EXPECT_FALSE(PrintBiocRepoVersions(out, {Src(1, "a", source::kBioconductor, "", false, false, "3.1"),
                                           Src(2, "b", source::kBioconductor, "", false, false, "3.2")}));
  EXPECT_EQ(out.str(), " - bioconductor (Bioconductor)\n    - Available versions: 3.1, 3.2\n");
}

TEST(Printers, ReportAFailedWrite) {
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  EXPECT_TRUE(PrintSourceInfo(out, Src(1, "a", source::kLocal)));
  Format json("json");
  EXPECT_TRUE(PrintSources(out, {Src(1, "a", source::kLocal)}));
}

}  // namespace
}  // namespace qv::commands

/*
 * Checks the exact text and JSON that the repository and package printers write. Small builders
 * make the records, and most tests wrap a printer in a lambda and hand it to Printed once for
 * "human" and once for "json", comparing whole outputs so that order, spacing and omitted fields
 * all count. The write error tests use a stream whose bad bit is already set. The block test uses
 * a stream buffer that notes the size of its largest write.
 */
#include "commands/repo_printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "commands/process.h"
#include "commands/printed_output_test_support.h"

namespace qv::commands {
namespace {

using records::RepoRecord;
using records::SourceRecord;

// Builds a record with only the fields the printers read. Created keeps its default, which is why
// the expected JSON shows the year 0001. An absent description stays unset, while an empty one is
// set and empty; the two differ in the record but not in human text.
RepoRecord Repo(std::uint64_t id, std::string name, repo::RepoType type, std::optional<std::string> description = {},
                bool hidden = false, bool auth = false) {
  RepoRecord r;
  r.Id = id;
  r.Name = std::move(name);
  r.Type = type;
  if (description) r.Description = records::NullString{*description, true};
  r.Hidden = hidden;
  r.Auth = auth;
  return r;
}

// Joins the suffixes in the same order as RepoLine, which is local to the printers' source and
// can't be called from here. The last case uses a type value outside the known kinds and expects
// the bare name "odd", with no dangling " - ".
TEST(RepoSuffixes, ByRecord) {
  struct Case {
    RepoRecord repo;
    std::string line;  // name, description, kind and flag suffixes
  };
  const std::vector<Case> cases = {
      {Repo(1, "r", repo::kR), "r - R"},
      {Repo(2, "py", repo::kPython, "Python packages"), "py - Python packages - Python"},
      // A set but empty description shows nothing, as an unset one does.
      {Repo(3, "b", repo::kBioconductor, "", true), "b - Bioconductor (Hidden)"},
      {Repo(4, "v", repo::kVSX, std::nullopt, false, true), "v - VSX (Authenticated)"},
      {Repo(5, "both", repo::kR, "d", true, true), "both - d - R (Hidden, Authenticated)"},
      {Repo(6, "odd", repo::RepoType(9)), "odd"},
  };
  for (const Case& c : cases) {
    // Names the failing row, as all rows share the one expectation below.
    SCOPED_TRACE(c.repo.Name);
    EXPECT_EQ(c.repo.Name + RepoDescriptionSuffix(c.repo) + RepoKindSuffix(c.repo) + RepoFlagSuffix(c.repo), c.line);
  }
}

// The "repo" member shared by the JSON cases below. It holds no "auth" key, because that key is
// left out when false, whereas "hidden" is written even when false.
const std::string kRJson =
    "  \"repo\": {\n    \"id\": 1,\n    \"name\": \"r\",\n    \"created\": \"0001-01-01T00:00:00Z\",\n"
    "    \"description\": \"d\",\n    \"type\": \"R\",\n    \"hidden\": false\n  },\n";

// The null pointer and the empty list must look alike in human text and differ in JSON, as null
// and []. The third case shows the suffixes of a strict curated source and of a dated snapshot
// without archived packages.
TEST(PrintRepoInfo, WithAndWithoutSources) {
  const RepoRecord r = Repo(1, "r", repo::kR, "d");
  const std::vector<SourceRecord> none;
  const std::vector<SourceRecord> two = {Src(1, "cc", source::kCuratedCRAN, "", true),
                                         Src(2, "snap", source::kCRANSnapshot, "2021-02-03", false, true)};
  struct Case {
    std::string name;
    const std::vector<SourceRecord>* sources;
    std::string human, json;
  };
  // An empty json string means that the row's JSON is not compared; just the "two" row uses this.
  const std::vector<Case> cases = {
      {"not read", nullptr, "Repository: r - d - R\n", "{\n" + kRJson + "  \"sources\": null\n}\n"},
      {"empty", &none, "Repository: r - d - R\n", "{\n" + kRJson + "  \"sources\": []\n}\n"},
      {"two", &two, "Repository: r - d - R\n Sources:\n - cc (Curated CRAN - Strict)\n"
                    " - snap (CRAN Snapshot - 2021-02-03 - No Archived)\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto print = [&](std::ostream& out) { return PrintRepoInfo(out, r, c.sources); };
    EXPECT_EQ(Printed("human", print), c.human);
    if (!c.json.empty()) {
      EXPECT_EQ(Printed("json", print), c.json);
    }
  }
}

// The releases are given as 3.9, 3.18 and must come out that way. Sorting in PrintRepoInfo would
// turn them round, as PrintEverythingList does, and fail this test. The sources also collapse into
// one "bioconductor" entry with a list of versions instead of a line each.
TEST(PrintRepoInfo, BioconductorReleasesInTheOrderGiven) {
  const RepoRecord r = Repo(2, "bioc", repo::kBioconductor);
  const std::vector<SourceRecord> sources = {Src(1, "bioc-3.9", source::kBioconductor, "", false, false, "3.9"),
                                             Src(2, "bioc-3.18", source::kBioconductor, "", false, false, "3.18")};
  auto print = [&](std::ostream& out) { return PrintRepoInfo(out, r, &sources); };
  EXPECT_EQ(Printed("human", print),
            "Repository: bioc - Bioconductor\n Sources:\n - bioconductor (Bioconductor)\n"
            "    - Available versions: 3.9, 3.18\n");
}

TEST(PrintRepos, HumanAndJson) {
  const std::vector<RepoRecord> repos = {Repo(1, "r", repo::kR, "d"), Repo(2, "v&", repo::kVSX, "", true, true)};
  auto print = [&](std::ostream& out) { return PrintRepos(out, repos); };
  EXPECT_EQ(Printed("human", print), "Repositories:\n--r - d - R\n--v& - VSX (Hidden, Authenticated)\n");
  EXPECT_EQ(Printed("json", print),
            "[\n  {\n    \"id\": 1,\n    \"name\": \"r\",\n    \"created\": \"0001-01-01T00:00:00Z\",\n"
            "    \"description\": \"d\",\n    \"type\": \"R\",\n    \"hidden\": false\n  },\n"
            "  {\n    \"id\": 2,\n    \"name\": \"v\\u0026\",\n    \"created\": \"0001-01-01T00:00:00Z\",\n"
            "    \"description\": \"\",\n    \"type\": \"VSX\",\n    \"hidden\": true,\n    \"auth\": true\n  }\n]\n");
  // With no repositories the human heading still appears, and the JSON is an empty list, not null.
  auto none = [](std::ostream& out) { return PrintRepos(out, {}); };
  EXPECT_EQ(Printed("human", none), "Repositories:\n");
  EXPECT_EQ(Printed("json", none), "[]\n");
}

// A long listing reaches the stream in blocks, its text never built whole beside the records; a stream
// that fails stops it with the write error.
TEST(PrintRepos, LongListingIsWrittenInBlocks) {
  // A string buffer that also remembers the longest single write, which shows how much text was
  // handed over at once.
  struct Recording : std::stringbuf {
    std::streamsize largest = 0;
    // Bulk writes of a stream reach its buffer through xsputn, so overriding it sees the size of
    // each piece before the base class stores it.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      largest = std::max(largest, n);
      return std::stringbuf::xsputn(s, n);
    }
  };
  std::vector<RepoRecord> repos;
  std::string want = "Repositories:\n";
  // The lines come to roughly 684,000 bytes, many times the 65536 of one block. Every third
  // repository is authenticated, so line lengths vary and blocks can't end at a regular offset.
  for (std::uint64_t i = 0; i < 20000; ++i) {
    repos.push_back(Repo(i, "repo-" + std::to_string(i), repo::kR, "team " + std::to_string(i), false, i % 3 == 0));
    want += "--repo-" + std::to_string(i) + " - team " + std::to_string(i) + " - R" +
            (i % 3 == 0 ? " (Authenticated)" : "") + "\n";
  }
  Recording buf;
  std::ostream out(&buf);
  ASSERT_FALSE(PrintRepos(out, repos));
  EXPECT_EQ(buf.str(), want);
  // A quarter of the text is about 171,000 bytes: well above one block plus a line, well below the
  // whole listing, so a single write of everything fails here.
  EXPECT_LT(buf.largest, static_cast<std::streamsize>(want.size() / 4));

  std::ostringstream failing;
  // With the bad bit set beforehand every write fails, so the first full block already ends the
  // listing with an error.
  failing.setstate(std::ios::badbit);
  Error err = PrintRepos(failing, repos);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "write error");
}

// Three repositories (one without sources, one Bioconductor) and two sources nobody subscribes to.
struct Everything {
  // Must stay declared before repos, whose initializers copy elements of this vector; members are
  // initialized in declaration order. Sources 1 to 4 are used by repositories, 5 and 6 are not.
  std::vector<SourceRecord> all = {
      Src(1, "local", source::kLocal),
      Src(2, "cc", source::kCuratedCRAN, "2020-01-01", true, true),
      Src(3, "bioc-3.9", source::kBioconductor, "", false, false, "3.9"),
      Src(4, "bioc-3.18", source::kBioconductor, "", false, false, "3.18"),
      Src(5, "loose", source::kCuratedCRAN, "", true, false),
      Src(6, "snap", source::kCRANSnapshot, "", false, true),
  };
  std::vector<RepoWithSources> repos = {
      {Repo(1, "r", repo::kR, "d"), json::List<SourceRecord>({all[0], all[1]})},
      {Repo(2, "empty", repo::kPython, std::nullopt, true), json::List<SourceRecord>::Empty()},
      {Repo(3, "bioc", repo::kBioconductor), json::List<SourceRecord>({all[2], all[3]})},
  };
};

// Covers both passes: each repository with its sources, then the leftovers under their heading.
// The Bioconductor releases are stored as 3.9, 3.18 and expected as 3.18, 3.9, which proves the
// sort and that it compares release numbers, since as plain text "3.9" would rank above "3.18".
TEST(PrintEverythingList, RepositoriesThenUnsubscribedSources) {
  Everything e;
  auto print = [&](std::ostream& out) { return PrintEverythingList(out, e.all, e.repos); };
  EXPECT_EQ(Printed("human", print),
            "r - d - R\n - local (Local)\n - cc (Curated CRAN - 2020-01-01 - Strict - No Archived)\n"
            "empty - Python (Hidden)\n"
            "bioc - Bioconductor\n - bioconductor (Bioconductor)\n    - Available versions: 3.18, 3.9\n"
            "No Subscriptions\n - loose (Curated CRAN - Strict)\n - snap (CRAN Snapshot - No Archived)\n");

  // Drops sources 5 and 6 from the server's list. The repositories hold their own copies, so they
  // are unaffected.
  e.all.resize(4);  // every source subscribed: no "No Subscriptions" line
  EXPECT_EQ(Printed("human", print).find("No Subscriptions"), std::string::npos);
}

TEST(PrintEverythingListJSON, RepositoriesThenUnsubscribedSources) {
  Everything e;
  auto print = [&](std::ostream& out) { return PrintEverythingListJSON(out, e.all, e.repos); };
  // Id 4 comes before id 3 because the releases are sorted, and each of those names gains its
  // release, as in "bioc-3.18 3.18". The "empty" repository has a null source list and no
  // description key. The strict and no_archived keys depend on the source type: the local source
  // has neither, the snapshot has just no_archived.
  EXPECT_EQ(Printed("json", print),
            "{\n  \"repos\": [\n"
            "    {\n      \"name\": \"r\",\n      \"description\": \"d\",\n      \"type\": \"R\",\n"
            "      \"hidden\": false,\n      \"auth\": false,\n      \"sources\": [\n"
            "        {\n          \"id\": 1,\n          \"name\": \"local\",\n          \"type\": \"Local\"\n        },\n"
            "        {\n          \"id\": 2,\n          \"name\": \"cc\",\n          \"type\": \"Curated CRAN\",\n"
            "          \"snapshot\": \"2020-01-01\",\n          \"strict\": true,\n          \"no_archived\": true\n"
            "        }\n      ]\n    },\n"
            "    {\n      \"name\": \"empty\",\n      \"type\": \"Python\",\n      \"hidden\": true,\n"
            "      \"auth\": false,\n      \"sources\": null\n    },\n"
            "    {\n      \"name\": \"bioc\",\n      \"type\": \"Bioconductor\",\n      \"hidden\": false,\n"
            "      \"auth\": false,\n      \"sources\": [\n"
            "        {\n          \"id\": 4,\n          \"name\": \"bioc-3.18 3.18\",\n          \"type\": \"Bioconductor\"\n"
            "        },\n"
            "        {\n          \"id\": 3,\n          \"name\": \"bioc-3.9 3.9\",\n          \"type\": \"Bioconductor\"\n"
            "        }\n      ]\n    }\n  ],\n"
            "  \"unsubscribed_sources\": [\n"
            "    {\n      \"id\": 5,\n      \"name\": \"loose\",\n      \"type\": \"Curated CRAN\",\n"
            "      \"strict\": true,\n      \"no_archived\": false\n    },\n"
            "    {\n      \"id\": 6,\n      \"name\": \"snap\",\n      \"type\": \"CRAN Snapshot\",\n"
            "      \"no_archived\": true\n    }\n  ]\n}\n");

  // With no input both top-level lists are written as [], unlike the null that a repository's own
  // sources get.
  auto nothing = [](std::ostream& out) { return PrintEverythingListJSON(out, {}, {}); };
  EXPECT_EQ(Printed("json", nothing), "{\n  \"repos\": [],\n  \"unsubscribed_sources\": []\n}\n");
}

// The type defaults to R, so a package counts as an extension only when a test asks for it.
operations::Package Pkg(std::uint64_t id, std::string name, std::string version, std::string display = "",
                        repo::RepoType type = repo::kR) {
  operations::Package p;
  p.Id = id;
  p.Name = std::move(name);
  p.Version = std::move(version);
  p.DisplayName = std::move(display);
  p.RepoType = type;
  return p;
}

// Without a display name the field stays unset, which is how the null case of VSXDisplayName is
// reached.
operations::VSXExtension Ext(std::uint64_t id, std::string ns, std::string name, std::optional<std::string> display) {
  operations::VSXExtension e;
  e.VSXExtensionRecord.Id = id;
  e.VSXExtensionRecord.Namespace = std::move(ns);
  e.VSXExtensionRecord.Name = std::move(name);
  if (display) e.VSXExtensionRecord.DisplayName = records::NullString{*display, true};
  return e;
}

TEST(PackagePrinters, HumanAndJson) {
  // One package for each branch: with a version, without one, an extension with a display name,
  // and an R package with a display name. The last must still show its version, as the type
  // decides and not the presence of a display name.
  const std::vector<operations::Package> packages = {Pkg(1, "plumber", "1.2.0"), Pkg(2, "nover", ""),
                                                     Pkg(3, "ext", "0.1", "Pretty Ext", repo::kVSX),
                                                     Pkg(4, "shown", "2.0", "Shown")};
  const std::vector<operations::VSXExtension> extensions = {Ext(7, "ms-python", "python", "Python"),
                                                            Ext(8, "x", "plain", std::nullopt)};
  // Repository and source listings must both match this text, so the JSON is the same even where
  // their human lines differ. An empty version is written, while an empty display name or
  // namespace is left out.
  const std::string packages_json =
      "[\n  {\n    \"id\": 1,\n    \"name\": \"plumber\",\n    \"version\": \"1.2.0\"\n  },\n"
      "  {\n    \"id\": 2,\n    \"name\": \"nover\",\n    \"version\": \"\"\n  },\n"
      "  {\n    \"id\": 3,\n    \"name\": \"ext\",\n    \"display_name\": \"Pretty Ext\",\n    \"version\": \"0.1\"\n"
      "  },\n"
      "  {\n    \"id\": 4,\n    \"name\": \"shown\",\n    \"display_name\": \"Shown\",\n    \"version\": \"2.0\"\n"
      "  }\n]\n";
  const std::string extensions_json =
      "[\n  {\n    \"id\": 7,\n    \"name\": \"python\",\n    \"namespace\": \"ms-python\",\n"
      "    \"display_name\": \"Python\",\n    \"version\": \"\"\n  },\n"
      "  {\n    \"id\": 8,\n    \"name\": \"plain\",\n    \"namespace\": \"x\",\n    \"version\": \"\"\n  }\n]\n";
  const std::string extensions_human = "Packages:\n--ms-python.python (Python)\n--x.plain\n";
  struct Case {
    std::string name;
    // The source printers return nothing, so their lambdas add an empty Error to fit this
    // signature.
    std::function<Error(std::ostream&)> print;
    std::string human, json;
  };
  const std::vector<Case> cases = {
      // A repository shows an extension's display name where other packages show the version.
      {"repo packages", [&](std::ostream& o) { return PrintRepoPackages(o, packages); },
       "Packages:\n--plumber (1.2.0)\n--nover\n--ext (Pretty Ext)\n--shown (2.0)\n", packages_json},
      {"source packages",
       [&](std::ostream& o) {
         PrintSourcePackages(o, packages);
         return Error();
       },
       "Packages:\n--plumber (1.2.0)\n--nover\n--ext (0.1)\n--shown (2.0)\n", packages_json},
      {"repo extensions", [&](std::ostream& o) { return PrintRepoVSXPackages(o, extensions); }, extensions_human,
       extensions_json},
      {"source extensions",
       [&](std::ostream& o) {
         PrintSourceVSXPackages(o, extensions);
         return Error();
       },
       extensions_human, extensions_json},
      {"none", [&](std::ostream& o) { return PrintRepoPackages(o, {}); }, "Packages:\n", "[]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Printed("human", c.print), c.human);
    EXPECT_EQ(Printed("json", c.print), c.json);
  }
}

// Runs both forms because they fail on separate paths, the JSON one through PrintJSON or
// PrintDocument and the human one through Print, yet must give the same message.
TEST(PackagePrinters, OnlyTheRepositoryListingsReportAFailedWrite) {
  const std::vector<operations::Package> packages = {Pkg(1, "a", "1")};
  const std::vector<operations::VSXExtension> extensions = {Ext(1, "n", "e", "E")};
  for (const std::string format : {"human", "json"}) {
    SCOPED_TRACE(format);
    // The printers take no format argument and ask JSONOutput(), so the form is set here for the
    // length of one pass.
    Format f(format);
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    Error err = PrintRepoPackages(out, packages);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), "unable to print packages: write error");
    err = PrintRepoVSXPackages(out, extensions);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), "unable to print packages: write error");
    PrintSourcePackages(out, packages);  // nothing to report, and no crash
    PrintSourceVSXPackages(out, extensions);
  }
}

}  // namespace
}  // namespace qv::commands

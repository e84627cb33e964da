#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinds/ecosystem.h"
#include "kinds/provider.h"
#include "kinds/reader_type.h"
#include "kinds/service_mode.h"
#include "kinds/repo/repo_type.h"
#include "kinds/source/source_type.h"

namespace qv::source {
namespace {

struct ExpectedKind {
  int number;
  std::string name;
  int repo_type;
  std::string abbreviation;  // "" = none
  std::string ecosystem;
  int reader;
  int legacy;
  int download_metrics;
};

// Written out by hand, one row per kind; the code's table is not consulted.
const std::vector<ExpectedKind> kExpectedKinds = {
    {0, "Local", 0, "local", "unsupported", 0, 0, 0},
    {1, "CRAN", 0, "cran", "cran", 2, 1, 0},
    {2, "Curated CRAN", 0, "curated-cran", "cran", 0, 2, 0},
    {3, "Git", 0, "git", "unsupported", 0, 3, 0},
    {4, "PyPI_Legacy", 1, "", "pypi", 0, 4, 1},
    {5, "Bioconductor", 0, "", "bioconductor", 0, 5, 0},
    {6, "CRAN Snapshot", 0, "cran-snapshot", "cran", 2, 6, 0},
    {7, "Bioconductor", 0, "bioconductor", "bioconductor", 4, 7, 0},
    {8, "Local Python", 1, "local-python", "unsupported", 0, 8, 1},
    {9, "PyPI", 1, "pypi", "pypi", 1, 4, 1},
    {10, "Curated PyPI", 1, "curated-pypi", "pypi", 0, 10, 1},
    {11, "Git Python", 1, "git-python", "unsupported", 0, 11, 1},
    {12, "Local VSX", 3, "local-vsx", "openvsx", 0, 12, 0},
    {13, "Open VSX", 3, "openvsx", "openvsx", 0, 13, 0},
};

// Numbers with no kind, at both ends and far off.
const std::vector<int> kUnknownKinds = {-32768, -1, 14, 15, 100, 32767};

TEST(SourceKinds, EveryPropertyOfEveryKind) {
  for (const auto& e : kExpectedKinds) {
    SCOPED_TRACE(e.number);
    SourceType t(static_cast<int16_t>(e.number));
    EXPECT_EQ(t.Name(), e.name);
    EXPECT_EQ(t.RepoType(), e.repo_type);
    EXPECT_EQ(t.Ecosystem().Name(), e.ecosystem);
    EXPECT_EQ(t.Ecosystem().Supported(), e.ecosystem != "unsupported");
    EXPECT_EQ(t.ToRSFReaderType(), e.reader);
    EXPECT_EQ(t.LegacyType(), e.legacy);
    EXPECT_EQ(t.DownloadMetricsType(), e.download_metrics);
    // The metrics family follows the repository kind: Python or not.
    EXPECT_EQ(t.DownloadMetricsType() == 1, t.RepoType().IsPython());
    auto& entries = SourceAbbreviations().Entries();
    auto it = entries.find(t);
    EXPECT_EQ(it == entries.end() ? "" : it->second, e.abbreviation);
  }
}

TEST(SourceKinds, UnknownNumbers) {
  for (int n : kUnknownKinds) {
    SCOPED_TRACE(n);
    SourceType t(static_cast<int16_t>(n));
    EXPECT_EQ(t.Name(), "");
    EXPECT_EQ(t.RepoType(), 0);
    EXPECT_EQ(t.Ecosystem().Name(), "unsupported");
    EXPECT_FALSE(t.Ecosystem().Supported());
    EXPECT_EQ(t.ToRSFReaderType(), 0);
    EXPECT_EQ(t.LegacyType(), n);
  }
}

using Predicate = bool (SourceType::*)() const;

struct PredicateCase {
  const char* name;
  Predicate predicate;
  std::set<int> kinds;  // true exactly for these
};

TEST(SourceKinds, Predicates) {
  const std::vector<PredicateCase> cases = {
      {"FromLocal", &SourceType::FromLocal, {0}},
      {"FromCRAN", &SourceType::FromCRAN, {1, 2, 6}},
      {"Curated", &SourceType::Curated, {2, 6}},
      {"CuratedCRAN", &SourceType::CuratedCRAN, {2}},
      {"DerivedFromCRAN", &SourceType::DerivedFromCRAN, {2, 6}},
      {"FromCRANSnapshot", &SourceType::FromCRANSnapshot, {6}},
      {"FromGit", &SourceType::FromGit, {3, 11}},
      {"FromInternalR", &SourceType::FromInternalR, {0, 3}},
      {"FromPyPI", &SourceType::FromPyPI, {4, 9, 10}},
      {"CuratedPyPI", &SourceType::CuratedPyPI, {10}},
      {"FromBioconductor", &SourceType::FromBioconductor, {5, 7}},
      {"Internal", &SourceType::Internal, {5}},
      {"FromLocalPython", &SourceType::FromLocalPython, {8}},
      {"FromInternalPython", &SourceType::FromInternalPython, {8, 11}},
      {"FromLocalVSX", &SourceType::FromLocalVSX, {12}},
      {"FromOpenVSX", &SourceType::FromOpenVSX, {13}},
      {"FromVSX", &SourceType::FromVSX, {12, 13}},
      {"FromRemote", &SourceType::FromRemote, {1, 2, 4, 5, 6, 7, 9, 10}},
      {"Mirrored", &SourceType::Mirrored, {1, 4, 5, 7, 9, 13}},
      {"Aliased", &SourceType::Aliased, {1, 4, 7, 9}},
      {"RSF", &SourceType::RSF, {1, 6, 7, 9}},
      {"UsesRSF", &SourceType::UsesRSF, {1, 2, 6, 7, 9}},
      {"CanDelete", &SourceType::CanDelete, {0, 3, 8, 11, 12}},
      {"IsBringYourOwnBinaryEligible", &SourceType::IsBringYourOwnBinaryEligible, {0, 3}},
  };
  for (const auto& c : cases) {
    for (int n = 0; n <= 13; ++n) {
      SourceType t(static_cast<int16_t>(n));
      EXPECT_EQ((t.*c.predicate)(), c.kinds.count(n) == 1) << c.name << " of kind " << n;
    }
    for (int n : kUnknownKinds)
      EXPECT_FALSE((SourceType(static_cast<int16_t>(n)).*c.predicate)()) << c.name << " of " << n;
  }
}

TEST(SourceKinds, CuratedCRANUsesSnapshotsWithoutAReader) {
  EXPECT_TRUE(kCuratedCRAN.UsesRSF());
  EXPECT_FALSE(kCuratedCRAN.RSF());
  EXPECT_EQ(kCuratedCRAN.ToRSFReaderType(), kinds::kNoReader);
}

TEST(SourceKinds, NamedConstantsMatchTheirNumbers) {
  EXPECT_EQ(kLocal.Name(), "Local");
  EXPECT_EQ(kBioconductorInternal, 5);
  EXPECT_TRUE(kBioconductorInternal.Internal());
  EXPECT_EQ(kBioconductor, 7);
  EXPECT_EQ(kPyPI.LegacyType(), kPyPILegacy);
  EXPECT_EQ(kOpenVSX.Name(), "Open VSX");
}

TEST(SourceAbbreviations, SortedInByteOrder) {
  EXPECT_EQ(SourceAbbreviations().SortedAbbreviations(),
            (std::vector<std::string>{"bioconductor", "cran", "cran-snapshot", "curated-cran", "curated-pypi", "git",
                                      "git-python", "local", "local-python", "local-vsx", "openvsx", "pypi"}));
}

constexpr const char* kSourceTypeError =
    "Source type must be one of bioconductor, cran, cran-snapshot, curated-cran, curated-pypi, git, git-python, "
    "local, local-python, local-vsx, openvsx, or pypi.";

TEST(GetSourceType, EveryAbbreviationGivesItsKind) {
  for (const auto& e : kExpectedKinds) {
    if (e.abbreviation.empty()) continue;
    auto got = GetSourceType(e.abbreviation);
    ASSERT_TRUE(got.ok()) << e.abbreviation;
    EXPECT_EQ(*got, e.number) << e.abbreviation;
  }
  // Both Bioconductor kinds share a name; only the mirrored one has an abbreviation.
  EXPECT_EQ(*GetSourceType("bioconductor"), 7);
}

TEST(GetSourceType, ComparesExactly) {
  for (const char* text : {"", "CRAN", "Cran", " cran", "cran ", "pypi_legacy", "bioc", "Local"}) {
    auto got = GetSourceType(text);
    ASSERT_FALSE(got.ok()) << '"' << text << '"';
    EXPECT_EQ(got.error().Message(), kSourceTypeError) << '"' << text << '"';
  }
}

TEST(BringYourOwnBinaryEligibleTypes, NamesSortedAndJoined) {
  EXPECT_EQ(BringYourOwnBinaryEligibleTypes(), "Git and Local");
}

TEST(BiocSourceName, Pattern) {
  struct Case {
    const char* name;
    bool matches;
    const char* release;
  };
  const std::vector<Case> cases = {
      {"bioc-3.19", true, "3.19"},   {"bioc-10.0", true, "10.0"}, {"bioc-3", false, ""},
      {"bioc-3.19.1", false, ""},    {"bioc-3.", false, ""},      {"bioc-.19", false, ""},
      {"Bioc-3.19", false, ""},      {"xbioc-3.19", false, ""},   {"bioc-3.19\n", false, ""},
      {"bioc-3x19", false, ""},      {"", false, ""},             {"bioc-\xd9\xa3.1", false, ""},
  };
  for (const auto& c : cases) {
    std::string release = "unchanged";
    EXPECT_EQ(MatchBiocSourceName(c.name, &release), c.matches) << c.name;
    EXPECT_EQ(release, c.matches ? c.release : "unchanged") << c.name;
  }
  EXPECT_TRUE(MatchBiocSourceName("bioc-3.18"));
}

TEST(DownloadSourceType, Families) {
  struct Case {
    int number;
    const char* string;
    const char* table;
    const char* legacy;
  };
  const std::vector<Case> cases = {
      {0, "r", "daily_downloads", "downloads"},
      {1, "python", "pypi_daily_downloads", "pypi_downloads"},
      {2, "", "", ""},
      {255, "", "", ""},
  };
  for (const auto& c : cases) {
    DownloadSourceType d(static_cast<uint8_t>(c.number));
    EXPECT_EQ(d.String(), c.string) << c.number;
    EXPECT_EQ(d.TableName(), c.table) << c.number;
    EXPECT_EQ(d.LegacyTableName(), c.legacy) << c.number;
  }
}

}  // namespace
}  // namespace qv::source

namespace qv::repo {
namespace {

TEST(RepoType, NamesAndPredicates) {
  struct Case {
    int number;
    const char* name;
    bool rlang, python, bioc, vsx;
  };
  const std::vector<Case> cases = {
      {0, "R", true, false, false, false},           {1, "Python", false, true, false, false},
      {2, "Bioconductor", false, false, true, false}, {3, "VSX", false, false, false, true},
      {4, "", false, false, false, false},           {-1, "", false, false, false, false},
  };
  for (const auto& c : cases) {
    RepoType t(static_cast<int16_t>(c.number));
    EXPECT_EQ(t.String(), c.name) << c.number;
    EXPECT_EQ(t.IsRlang(), c.rlang) << c.number;
    EXPECT_EQ(t.IsPython(), c.python) << c.number;
    EXPECT_EQ(t.IsBioc(), c.bioc) << c.number;
    EXPECT_EQ(t.IsVSX(), c.vsx) << c.number;
  }
}

TEST(RepoType, FromStringInAnyCase) {
  struct Case {
    const char* text;
    int want;
  };
  const std::vector<Case> cases = {
      {"r", 0},           {"R", 0},
      {"Python", 1},      {"PYTHON", 1},
      {"bioconductor", 2}, {"BioConductor", 2},
      {"VSX", 3},         {"vsx", 3},
      // Dotted capital I lower-cases to i.
      {"B\xc4\xb0OCONDUCTOR", 2},
  };
  for (const auto& c : cases) {
    auto got = FromString(c.text);
    ASSERT_TRUE(got.ok()) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(RepoType, FromStringRefusesOtherTexts) {
  for (const char* text : {"pypi", "", " r", "rr", "bioc", "Open VSX", "1"}) {
    auto got = FromString(text);
    ASSERT_FALSE(got.ok()) << text;
    EXPECT_EQ(got.error().Message(), std::string("invalid repo type: ") + text);
  }
}

}  // namespace
}  // namespace qv::repo

namespace qv {
namespace {

TEST(ReaderType, Names) {
  struct Case {
    int number;
    const char* name;
  };
  const std::vector<Case> cases = {{0, "Unknown"}, {1, "PyPI"}, {2, "CRAN"},  {3, "CRAN_Files"},
                                   {4, "Bioconductor"}, {5, "Unknown"}, {-1, "Unknown"}};
  for (const auto& c : cases) EXPECT_EQ(kinds::ReaderType(static_cast<int16_t>(c.number)).Name(), c.name) << c.number;
}

TEST(Ecosystem, SupportedIsFalseOnlyForUnsupported) {
  for (const char* text : {"cran", "bioconductor", "pypi", "openvsx", ""}) {
    kinds::Ecosystem e{std::string(text)};
    EXPECT_EQ(e.Name(), text);
    EXPECT_TRUE(e.Supported()) << text;
  }
  EXPECT_FALSE(kinds::Ecosystem("unsupported").Supported());
}

TEST(Provider, NameIsItsText) { EXPECT_EQ(kinds::Provider("sqlite").Name(), "sqlite"); }

TEST(ServiceMode, Text) {
  EXPECT_EQ(kinds::ServiceMode{true}.String(), "online");
  EXPECT_EQ(kinds::ServiceMode{false}.String(), "offline");
}

}  // namespace
}  // namespace qv

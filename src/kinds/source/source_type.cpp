/*
 * Answers questions about a source kind from one constant table, kSourceKinds, whose rows stand at
 * the index of their number. SourceType's methods here go through Find or Has, which turn an
 * unlisted number into null or false, and the methods that use Find then pick their own fallback.
 * The abbreviation map, the lookup by abbreviation and the list of binary-eligible names are
 * derived from the same rows. Download families have a small table of their own.
 */
#include "kinds/source/source_type.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <re2/re2.h>

#include "foundation/util/join.h"
#include "foundation/text/regex_options.h"

namespace qv::source {

namespace {

// The predicates of a source kind, one bit each.
enum Pred : uint32_t {
  kFromLocal = 1u << 0,
  kFromCRAN = 1u << 1,
  kCurated = 1u << 2,
  // The suffix keeps this apart from the SourceType constant kCuratedCRAN in the enclosing
  // namespace, as it does kCuratedPyPIPred from kCuratedPyPI.
  kCuratedCRANPred = 1u << 3,
  kDerivedFromCRAN = 1u << 4,
  kFromCRANSnapshot = 1u << 5,
  kFromGit = 1u << 6,
  kFromInternalR = 1u << 7,
  kFromPyPI = 1u << 8,
  kCuratedPyPIPred = 1u << 9,
  kFromBioconductor = 1u << 10,
  kInternal = 1u << 11,
  kFromLocalPython = 1u << 12,
  kFromInternalPython = 1u << 13,
  kFromLocalVSX = 1u << 14,
  kFromOpenVSX = 1u << 15,
  kFromVSX = 1u << 16,
  kFromRemote = 1u << 17,
  kMirrored = 1u << 18,
  kAliased = 1u << 19,
  kRSF = 1u << 20,
  kUsesRSF = 1u << 21,
  kCanDelete = 1u << 22,       // the deletable kinds
  kBinaryEligible = 1u << 23,  // the kinds whose sources accept uploaded binaries
};

struct SourceKind {
  int16_t number;
  // Not unique: kinds 5 and 7 are both "Bioconductor", so a name can't be turned back into a
  // number.
  std::string_view name;
  // Both Bioconductor kinds carry repo::kR, so code that must tell them from CRAN has to ask
  // FromBioconductor, not RepoType.
  int16_t repo_type;
  std::string_view abbreviation;  // "" = none
  std::string_view ecosystem;
  int16_t reader;
  int16_t legacy;
  uint8_t download_metrics;
  uint32_t predicates;
};

// clang-format off
constexpr std::array<SourceKind, 14> kSourceKinds{{
  // #   name             repo          abbreviation     ecosystem       reader            legacy dl predicates
  {0,  "Local",         repo::kR,      "local",         "unsupported",  kinds::kNoReader,   0,  0,
       kFromLocal | kFromInternalR | kCanDelete | kBinaryEligible},
  {1,  "CRAN",          repo::kR,      "cran",          "cran",         kinds::kCRAN,       1,  0,
       kFromCRAN | kFromRemote | kMirrored | kAliased | kRSF | kUsesRSF},
  {2,  "Curated CRAN",  repo::kR,      "curated-cran",  "cran",         kinds::kNoReader,   2,  0,
       kFromCRAN | kCurated | kCuratedCRANPred | kDerivedFromCRAN | kFromRemote | kUsesRSF},
  {3,  "Git",           repo::kR,      "git",           "unsupported",  kinds::kNoReader,   3,  0,
       kFromGit | kFromInternalR | kCanDelete | kBinaryEligible},
  {4,  "PyPI_Legacy",   repo::kPython, "",              "pypi",         kinds::kNoReader,   4,  1,
       kFromPyPI | kFromRemote | kMirrored | kAliased},
  {5,  "Bioconductor",  repo::kR,      "",              "bioconductor", kinds::kNoReader,   5,  0,
       kFromBioconductor | kInternal | kFromRemote | kMirrored},
  {6,  "CRAN Snapshot", repo::kR,      "cran-snapshot", "cran",         kinds::kCRAN,       6,  0,
       kFromCRAN | kCurated | kDerivedFromCRAN | kFromCRANSnapshot | kFromRemote | kRSF | kUsesRSF},
  {7,  "Bioconductor",  repo::kR,      "bioconductor",  "bioconductor", kinds::kBioconductor, 7, 0,
       kFromBioconductor | kFromRemote | kMirrored | kAliased | kRSF | kUsesRSF},
  {8,  "Local Python",  repo::kPython, "local-python",  "unsupported",  kinds::kNoReader,   8,  1,
       kFromLocalPython | kFromInternalPython | kCanDelete},
  {9,  "PyPI",          repo::kPython, "pypi",          "pypi",         kinds::kPyPI,       4,  1,
       kFromPyPI | kFromRemote | kMirrored | kAliased | kRSF | kUsesRSF},
  {10, "Curated PyPI",  repo::kPython, "curated-pypi",  "pypi",         kinds::kNoReader,   10, 1,
       kFromPyPI | kCuratedPyPIPred | kFromRemote},
  {11, "Git Python",    repo::kPython, "git-python",    "unsupported",  kinds::kNoReader,   11, 1,
       kFromGit | kFromInternalPython | kCanDelete},
  {12, "Local VSX",     repo::kVSX,    "local-vsx",     "openvsx",      kinds::kNoReader,   12, 0,
       kFromLocalVSX | kFromVSX | kCanDelete},
  {13, "Open VSX",      repo::kVSX,    "openvsx",       "openvsx",      kinds::kNoReader,   13, 0,
       kFromOpenVSX | kFromVSX | kMirrored},
}};
// clang-format on

static_assert([] {
  // Find uses the number as an index, so a row put out of order stops the build instead of
  // answering with another kind's facts.
  for (size_t i = 0; i < kSourceKinds.size(); ++i)
    if (kSourceKinds[i].number != static_cast<int16_t>(i)) return false;
  return true;
}(), "the kinds table is indexed by number");

// Null for a number without a row, such as kUnknownSourceType (-1) or 14, so callers have to test
// the result. The pointer leads into the constant table and stays valid for the whole run.
const SourceKind* Find(int16_t v) {
  if (v < 0 || static_cast<size_t>(v) >= kSourceKinds.size()) return nullptr;
  return &kSourceKinds[static_cast<size_t>(v)];
}

// True when at least one bit of pred is set in the row. Kind 2 has kCurated (bit 2, value 4), so
// that test gives true; -1 has no row and gives false.
bool Has(int16_t v, uint32_t pred) {
  const SourceKind* k = Find(v);
  return k && (k->predicates & pred) != 0;
}

struct DownloadFamily {
  uint8_t number;
  std::string_view string;
  std::string_view table;
  std::string_view legacy_table;
};

constexpr std::array<DownloadFamily, 2> kDownloadFamilies{{
    {0, "r", "daily_downloads", "downloads"},
    {1, "python", "pypi_daily_downloads", "pypi_downloads"},
}};

const DownloadFamily* FindFamily(uint8_t v) {
  for (const auto& f : kDownloadFamilies)
    if (f.number == v) return &f;
  return nullptr;
}

}  // namespace

std::string DownloadSourceType::String() const {
  const DownloadFamily* f = FindFamily(v_);
  return f ? std::string(f->string) : std::string();
}

std::string DownloadSourceType::TableName() const {
  const DownloadFamily* f = FindFamily(v_);
  return f ? std::string(f->table) : std::string();
}

std::string DownloadSourceType::LegacyTableName() const {
  const DownloadFamily* f = FindFamily(v_);
  return f ? std::string(f->legacy_table) : std::string();
}

std::string SourceType::Name() const {
  const SourceKind* k = Find(v_);
  return k ? std::string(k->name) : std::string();
}

// An unlisted number gives the R kind, which the result alone can't tell from a real R source.
repo::RepoType SourceType::RepoType() const {
  const SourceKind* k = Find(v_);
  return k ? repo::RepoType(k->repo_type) : repo::kR;
}

kinds::Ecosystem SourceType::Ecosystem() const {
  const SourceKind* k = Find(v_);
  return kinds::Ecosystem(std::string(k ? k->ecosystem : kinds::kEcosystemUnsupported));
}

kinds::ReaderType SourceType::ToRSFReaderType() const {
  const SourceKind* k = Find(v_);
  return k ? kinds::ReaderType(k->reader) : kinds::kNoReader;
}

// An unlisted number comes back unchanged, so kUnknownSourceType stays -1.
SourceType SourceType::LegacyType() const {
  const SourceKind* k = Find(v_);
  return k ? SourceType(k->legacy) : *this;
}

DownloadSourceType SourceType::DownloadMetricsType() const {
  const SourceKind* k = Find(v_);
  return k ? DownloadSourceType(k->download_metrics) : kDownloadsR;
}

// Each predicate tests one bit of the kind's row. A new one needs a free bit in Pred, that bit in
// the rows it holds for, and a method here; bits 0 to 23 are taken, which leaves eight in the
// 32-bit mask.
bool SourceType::FromLocal() const { return Has(v_, kFromLocal); }
bool SourceType::FromCRAN() const { return Has(v_, kFromCRAN); }
bool SourceType::Curated() const { return Has(v_, kCurated); }
bool SourceType::CuratedCRAN() const { return Has(v_, kCuratedCRANPred); }
bool SourceType::DerivedFromCRAN() const { return Has(v_, kDerivedFromCRAN); }
bool SourceType::FromCRANSnapshot() const { return Has(v_, kFromCRANSnapshot); }
bool SourceType::FromGit() const { return Has(v_, kFromGit); }
bool SourceType::FromInternalR() const { return Has(v_, kFromInternalR); }
bool SourceType::FromPyPI() const { return Has(v_, kFromPyPI); }
bool SourceType::CuratedPyPI() const { return Has(v_, kCuratedPyPIPred); }
bool SourceType::FromBioconductor() const { return Has(v_, kFromBioconductor); }
bool SourceType::Internal() const { return Has(v_, kInternal); }
bool SourceType::FromLocalPython() const { return Has(v_, kFromLocalPython); }
bool SourceType::FromInternalPython() const { return Has(v_, kFromInternalPython); }
bool SourceType::FromLocalVSX() const { return Has(v_, kFromLocalVSX); }
bool SourceType::FromOpenVSX() const { return Has(v_, kFromOpenVSX); }
bool SourceType::FromVSX() const { return Has(v_, kFromVSX); }
bool SourceType::FromRemote() const { return Has(v_, kFromRemote); }
bool SourceType::Mirrored() const { return Has(v_, kMirrored); }
bool SourceType::Aliased() const { return Has(v_, kAliased); }
bool SourceType::RSF() const { return Has(v_, kRSF); }
bool SourceType::UsesRSF() const { return Has(v_, kUsesRSF); }
bool SourceType::CanDelete() const { return Has(v_, kCanDelete); }
bool SourceType::IsBringYourOwnBinaryEligible() const { return Has(v_, kBinaryEligible); }

// Entries run in order of kind number, so the texts are copied and sorted: "bioconductor" (kind 7)
// comes out ahead of "cran" (kind 1).
std::vector<std::string> SourceAbbreviationMap::SortedAbbreviations() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& [kind, abbreviation] : entries_) out.push_back(abbreviation);
  std::sort(out.begin(), out.end());
  return out;
}

// Built on the first call and kept until the process ends, so callers may hold the reference;
// concurrent first callers wait for the one build.
const SourceAbbreviationMap& SourceAbbreviations() {
  static const SourceAbbreviationMap map = [] {
    std::map<SourceType, std::string> entries;
    // Kinds 4 and 5 have no abbreviation and are left out; without that test an empty text would
    // match kind 4 in GetSourceType.
    for (const auto& k : kSourceKinds)
      if (!k.abbreviation.empty()) entries.emplace(SourceType(k.number), std::string(k.abbreviation));
    return SourceAbbreviationMap(std::move(entries));
  }();
  return map;
}

// Scans by kind number and returns the first exact match. Abbreviations must stay distinct in the
// table: with a duplicate, the lower number would win and the other kind could not be reached.
Result<SourceType> GetSourceType(std::string_view text) {
  const SourceAbbreviationMap& map = SourceAbbreviations();
  for (const auto& [kind, abbreviation] : map.Entries())
    if (abbreviation == text) return kind;
  return Errorf("Source type must be one of {}.", util::OxfordCommaJoinOr(map.SortedAbbreviations()));
}

// The table has kBinaryEligible on Local (0) and Git (3), in that order; sorting makes the result
// "Git and Local".
std::string BringYourOwnBinaryEligibleTypes() {
  std::vector<std::string> names;
  for (const auto& k : kSourceKinds)
    if (k.predicates & kBinaryEligible) names.emplace_back(k.name);
  std::sort(names.begin(), names.end());
  return util::OxfordCommaJoin(names);
}

// FullMatch needs the whole name to fit: "bioc-3.19" gives "3.19", while "bioc-3.19.1" and
// "bioc-3" fail. The capture goes to a local first, so *release keeps its value on a mismatch. The
// pattern is compiled once, on the first call.
bool MatchBiocSourceName(std::string_view name, std::string* release) {
  static const RE2 pattern(R"(^bioc-(\d+\.\d+)$)", text::Latin1Options());
  std::string captured;
  if (!RE2::FullMatch(name, pattern, &captured)) return false;
  if (release) *release = std::move(captured);
  return true;
}

}  // namespace qv::source

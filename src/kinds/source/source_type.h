// The kind of a source (a place packages come from) and the fixed facts of each kind: display name,
// the repository kind it feeds, command-line abbreviation, vulnerability ecosystem, snapshot reader
// kind, download-metrics family and the predicates the rest of the system asks instead of comparing
// numbers. The numbers are stored by the server and must never change.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kinds/ecosystem.h"
#include "kinds/reader_type.h"
#include "kinds/repo/repo_type.h"
#include "foundation/errors.h"
#include "foundation/json/codec.h"

namespace qv::source {

// The download-metrics table family of a source kind: 0 R, 1 Python.
class DownloadSourceType {
 public:
  constexpr DownloadSourceType() = default;
  constexpr DownloadSourceType(uint8_t v) : v_(v) {}  // NOLINT: kinds travel as plain numbers
  constexpr operator uint8_t() const { return v_; }  // NOLINT
  constexpr uint8_t value() const { return v_; }

  // "r" or "python"; "" for any other number, as for the two table names.
  std::string String() const;
  std::string TableName() const;
  std::string LegacyTableName() const;

 private:
  uint8_t v_ = 0;
};

inline constexpr DownloadSourceType kDownloadsR{0};
inline constexpr DownloadSourceType kDownloadsPython{1};

// A source kind, 0 to 13. Numbers outside that range have an empty name, repository kind 0, no reader,
// the "unsupported" ecosystem, and answer false to every predicate.
class SourceType {
 public:
  constexpr SourceType() = default;
  constexpr SourceType(int16_t v) : v_(v) {}  // NOLINT: kinds travel as plain numbers
  constexpr operator int16_t() const { return v_; }  // NOLINT: callers switch on the number
  constexpr int16_t value() const { return v_; }

  std::string Name() const;
  repo::RepoType RepoType() const;
  kinds::Ecosystem Ecosystem() const;
  kinds::ReaderType ToRSFReaderType() const;
  // PyPI (9) is reported as the older PyPI kind (4); every other kind as itself.
  SourceType LegacyType() const;
  DownloadSourceType DownloadMetricsType() const;

  bool FromLocal() const;
  bool FromCRAN() const;
  bool Curated() const;
  bool CuratedCRAN() const;
  bool DerivedFromCRAN() const;
  bool FromCRANSnapshot() const;
  bool FromGit() const;
  bool FromInternalR() const;
  bool FromPyPI() const;
  bool CuratedPyPI() const;
  bool FromBioconductor() const;
  bool Internal() const;
  bool FromLocalPython() const;
  bool FromInternalPython() const;
  bool FromLocalVSX() const;
  bool FromOpenVSX() const;
  bool FromVSX() const;
  bool FromRemote() const;
  bool Mirrored() const;
  bool Aliased() const;
  // Has a snapshot reader kind of its own.
  bool RSF() const;
  // Served from snapshot files: the kinds with a reader, and curated CRAN, which has none.
  bool UsesRSF() const;
  bool CanDelete() const;
  bool IsBringYourOwnBinaryEligible() const;

 private:
  int16_t v_ = 0;
};

inline constexpr SourceType kLocal{0};
inline constexpr SourceType kCRAN{1};
inline constexpr SourceType kCuratedCRAN{2};
inline constexpr SourceType kGit{3};
inline constexpr SourceType kPyPILegacy{4};
inline constexpr SourceType kBioconductorInternal{5};  // the server's own; no abbreviation
inline constexpr SourceType kCRANSnapshot{6};
inline constexpr SourceType kBioconductor{7};
inline constexpr SourceType kLocalPython{8};
inline constexpr SourceType kPyPI{9};
inline constexpr SourceType kCuratedPyPI{10};
inline constexpr SourceType kGitPython{11};
inline constexpr SourceType kLocalVSX{12};
inline constexpr SourceType kOpenVSX{13};
// What a failed lookup stands for, where a caller goes on with a kind.
inline constexpr SourceType kUnknownSourceType{-1};

// The command-line abbreviations of the kinds that have one.
class SourceAbbreviationMap {
 public:
  explicit SourceAbbreviationMap(std::map<SourceType, std::string> entries) : entries_(std::move(entries)) {}

  const std::map<SourceType, std::string>& Entries() const { return entries_; }
  // The abbreviations in ascending byte order.
  std::vector<std::string> SortedAbbreviations() const;

 private:
  std::map<SourceType, std::string> entries_;
};

// The process-wide map: the twelve abbreviations of the kinds table.
const SourceAbbreviationMap& SourceAbbreviations();

// The kind whose abbreviation equals text exactly (case-sensitive, no trimming); otherwise
// "Source type must be one of A, B, ..., or Z." with every abbreviation in byte order (the kind is
// then kUnknownSourceType).
Result<SourceType> GetSourceType(std::string_view text);

// The display names of the kinds whose sources accept uploaded binaries, sorted and joined as an
// English list ("Git and Local").
std::string BringYourOwnBinaryEligibleTypes();

// True when name is "bioc-" followed by a Bioconductor release such as 3.19 (digits, ".", digits);
// the release is stored in *release when given.
bool MatchBiocSourceName(std::string_view name, std::string* release = nullptr);

}  // namespace qv::source

// A source kind is a plain JSON number.
template <>
struct qv::json::Codec<qv::source::SourceType> {
  static std::string Name() { return "source.SourceType"; }
  static bool IsEmpty(qv::source::SourceType v) { return v == 0; }
  static void Write(Writer& w, qv::source::SourceType v) { w.Int(v); }
  static Error Read(const Node& n, qv::source::SourceType& v) {
    int16_t number = v;
    if (Error err = Codec<int16_t>::Read(n, number)) {
      // The type error names this type, as it does for any named integer type.
      if (auto* t = err.As<UnmarshalTypeError>()) return TypeError(t->value, Name());
      return err;
    }
    v = number;
    return {};
  }
};

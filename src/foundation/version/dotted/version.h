// The R-style dotted version: the version of an R package, of R itself, of a Bioconductor release or
// of a build image. The text is kept exactly as given; the numbers found in it order versions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/db/value.h"
#include "foundation/errors.h"
#include "foundation/json/codec.h"

namespace qv::version::dotted {

// A dotted version: the text as received and the numbers read from it.
struct Version {
  std::string Raw;  // the text as received; the only form written out
  int64_t Major = 0;
  int64_t Minor = 0;
  int64_t Patch = 0;
  int64_t Rev = 0;
  std::vector<int64_t> Parts;
  bool Set = false;  // false: no version at all

  // Fills Parts and the four numbers from Raw. Leaves Set alone.
  Error Parse();

  const std::string& String() const { return Raw; }
  // "%d.%d" of Major and Minor.
  std::string Short() const;
  // Same text and same Set flag; the numbers are not consulted (1.0 differs from 1.00).
  bool Equals(const Version& other) const { return Raw == other.Raw && Set == other.Set; }

  // Text reading (configuration values): empty text leaves the version unset.
  Error UnmarshalText(std::string_view text);

  // JSON: a set version is its Raw text, an unset one null. Reading null unsets; any other value
  // must be a string, which is parsed (the empty string gives a set version without parts).
  void WriteJSON(json::Writer& w) const;
  Error ReadJSON(const json::Node& n);
  static std::string_view JsonTypeName() { return "util.Version"; }

  // Column: Raw for a set version, NULL otherwise. Reading takes text or bytes as Raw; any other
  // value, NULL included, unsets without error; a parse failure empties Raw and returns the error.
  db::Value Value() const;
  Error Scan(const db::Value& v);

 private:
  // Raw becomes text, parsed; set on success, the zero value on failure.
  Error ReadSetText(std::string_view text);
};

// Empty text gives the unset version; otherwise the parsed, set version or the zero value and an error.
Result<Version> ParseNewVersion(std::string_view text);
// "%d.%d.%d" of the three numbers, set.
Version NewVersion(int64_t major, int64_t minor, int64_t patch);

// The total order of versions: unset first, then the parts padded to four, then the longer list,
// then the raw texts byte-wise. Safe for sorting.
int CompareVersions(const Version& a, const Version& b);
// Major, minor and patch only. Not a strict weak order (an unset version is below everything,
// itself included): never hand it to a sort.
int CompareMajorMinorPatch(const Version& a, const Version& b);

}  // namespace qv::version::dotted

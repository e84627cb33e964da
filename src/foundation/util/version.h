// The R-style dotted version: the version of an R package, of R itself, of a Bioconductor release or
// of a build image. The text is kept exactly as given; the numbers found in it order versions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"

namespace qv::util {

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

}  // namespace qv::util

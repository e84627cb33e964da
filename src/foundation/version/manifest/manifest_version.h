// Versions of the snapshot manifests the server reads: integers separated by "/" or ".", read as
// schema, major and minor; and the fixed dotted version thresholds of the manifest package.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"
#include "foundation/json/codec.h"
#include "foundation/version/dotted/version.h"

namespace qv::version::manifest {

// A manifest version: the text as received and the numbers read from it.
struct ManifestVersion {
  std::string Raw;
  int64_t Schema = 0;
  int64_t Major = 0;
  int64_t Minor = 0;
  std::vector<int64_t> Parts;
  bool Set = false;

  Error Parse();
  const std::string& String() const { return Raw; }
  bool Equals(const ManifestVersion& o) const { return Raw == o.Raw && Set == o.Set; }
  bool EqualsMajor(const ManifestVersion& o) const { return Set == o.Set && Schema == o.Schema && Major == o.Major; }
  bool LessThanMajor(const ManifestVersion& o) const;
  // False whenever exactly one of the two is set.
  bool GreaterThan(const ManifestVersion& o) const;
  bool LessThan(const ManifestVersion& o) const;
  bool LessThanOrEqual(const ManifestVersion& o) const;

  // JSON: a set version is its Raw text, an unset one null. Reading null unsets; any other value
  // must be a string, which is parsed and marks the version set.
  void WriteJSON(json::Writer& w) const;
  Error ReadJSON(const json::Node& n);
  static std::string_view JsonTypeName() { return "version.ManifestVersion"; }
};

// Empty text gives the unset version. On failure the result keeps Raw, is not set, and the error
// is returned beside it.
struct ParsedManifestVersion {
  ManifestVersion version;
  Error error;
};
ParsedManifestVersion ParseNewManifestVersion(std::string_view text);

// -1, 0 or +1: unset first; then part by part without padding, the longer list greater.
int CompareManifestVersions(const ManifestVersion& a, const ManifestVersion& b);

// The three fixed thresholds of the manifest service's releases.
const version::dotted::Version& Threshold2023_12_1();
const version::dotted::Version& Threshold2024_08_1();
const version::dotted::Version& Threshold2025_12_0();

}  // namespace qv::version::manifest

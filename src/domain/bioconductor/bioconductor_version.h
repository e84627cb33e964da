// A Bioconductor release as the server lists it. In memory Types holds every package type of the
// release; only the JSON form splits the standard types from the additional ones.
#pragma once

#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/json/codec.h"

namespace qv::bioconductor {

// "bioc", "data/annotation", "data/experiment", "workflows".
const std::vector<std::string>& StandardBiocTypes();

// One release: its version, whether it is the devel or the current release, and its package types.
struct BioconductorVersion {
  std::string Version;
  bool Devel = false;
  bool Release = false;
  std::vector<std::string> Types;
  std::vector<std::string> AdditionalTypes;

  // {"version", "devel" and "release" when true, "types": the standard entries of Types (an array
  // even when empty), "additional_types" when not empty: AdditionalTypes, then the other entries of
  // Types}. Reading appends "additional_types" to Types and leaves AdditionalTypes empty.
  void WriteJSON(json::Writer& w) const;
  Error ReadJSON(const json::Node& n);
  static std::string_view JsonTypeName() { return "metadata.BioconductorVersion"; }
};

}  // namespace qv::bioconductor

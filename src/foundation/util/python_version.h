// The version of a Python package as the domain records hold it: a Python package version with all
// of its operations, under the name the records use.
#pragma once

#include <utility>

#include "foundation/pep440/version.h"

namespace qv::util {

struct PythonVersion : pep440::Version {
  PythonVersion() = default;
  explicit PythonVersion(pep440::Version v) : pep440::Version(std::move(v)) {}
};

}  // namespace qv::util

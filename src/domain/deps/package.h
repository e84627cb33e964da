// One dependency entry of a DESCRIPTION list field ("Rcpp (>= 1.0.8)"): the package name and an
// optional version constraint, parsed from the irregular forms authors write.
#pragma once

#include <string>
#include <string_view>

#include "foundation/errors.h"

namespace qv::deps {

// One dependency entry: the package and its optional version constraint.
struct Package {
  std::string Name;
  // One of "==", "<", ">", "<=", ">=", or empty when the entry has no constraint.
  std::string Operator;
  // Empty when the entry has no constraint.
  std::string Version;

  // Reads one list item. A malformed item is logged at DEBUG level and leaves the entry empty (an
  // empty Name); it never fails, so one bad item does not spoil the whole field set.
  Error UnmarshalControl(std::string_view item);

  bool operator==(const Package&) const = default;
};

// Parses one list item: "name", "name (op version)" or "name (version)" (operator "=="), with line
// feeds removed first. A name with white space in it is an error.
Result<Package> UnmarshalPackage(std::string_view item);

}  // namespace qv::deps

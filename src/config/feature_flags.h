// The names of enabled features: each Enabled line of the file adds its whole text as one name.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"

namespace qv::config {

// [FeatureFlags] Enabled: the names of the features turned on, as written.
struct FeatureFlags {
  std::vector<std::string> names;

  // Appends the text unsplit and untrimmed; never fails.
  Error UnmarshalText(std::string_view text) {
    names.emplace_back(text);
    return {};
  }
  // Exact comparison: case and blanks count.
  bool HasEnabled(std::string_view name) const {
    return std::find(names.begin(), names.end(), name) != names.end();
  }

  bool operator==(const FeatureFlags&) const = default;
};

}  // namespace qv::config

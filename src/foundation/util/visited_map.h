// A set of texts that answers "seen before?" and remembers in the same step, for counting
// each key once.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace qv::util {

class VisitedMap {
 public:
  // Whether key was already in the set; either way it is in the set afterwards.
  bool Has(std::string_view key) { return !seen_.emplace(key).second; }

 private:
  std::unordered_set<std::string> seen_;
};

}  // namespace qv::util

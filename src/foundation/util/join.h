// Joins of text lists for messages: skipping empty entries, and English lists with a serial
// comma ("a, b, and c").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::util {

// The non-empty items joined by sep, so that empty items leave no doubled separator.
std::string NotEmptyJoin(const std::vector<std::string>& items, std::string_view sep);

// "a", "a and b", "a, b, and c"; no items give "".
std::string OxfordCommaJoin(const std::vector<std::string>& items);
// "a", "a or b", "a, b, or c"; no items give "".
std::string OxfordCommaJoinOr(const std::vector<std::string>& items);

}  // namespace qv::util

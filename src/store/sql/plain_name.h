// Names the batch paths take: only plain identifiers, so that a batch and the row-by-row INSERT (both
// with quoted names) read the same to the engine; any other name is left to the row-by-row INSERT.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::sql {

inline bool PlainName(std::string_view s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!alpha && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

inline bool PlainNames(std::string_view table, const std::vector<std::string>& columns) {
  if (!PlainName(table) || columns.empty()) return false;
  for (const std::string& c : columns)
    if (!PlainName(c)) return false;
  return true;
}

}  // namespace qv::sql

// Names and texts written into statement texts: a name as a quoted identifier and a text as a quoted
// string literal, so that a name read from a database (a column, a sequence) is only ever that name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::sql {

inline std::string QuotedWith(std::string_view s, char quote) {
  std::string out(1, quote);
  for (char c : s) {
    if (c == quote) out += quote;
    out += c;
  }
  return out + quote;
}

// "name" with each double quote doubled; both engines read it as exactly that name.
inline std::string QuotedIdentifier(std::string_view name) { return QuotedWith(name, '"'); }

// 'text' with each single quote doubled.
inline std::string QuotedLiteral(std::string_view text) { return QuotedWith(text, '\''); }

// The names as quoted identifiers, separated by "," (a column list).
inline std::string QuotedIdentifierList(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ',';
    out += QuotedIdentifier(names[i]);
  }
  return out;
}

}  // namespace qv::sql

/*
 * Puts header names into canonical case in two passes: the first returns the name unchanged at any
 * byte that is not allowed, the second rewrites a copy.
 */
#include "foundation/text/header_key.h"

#include "foundation/text/case.h"

namespace qv::text {

bool IsHeaderNameByte(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string CanonicalHeaderKey(std::string_view key) {
  for (unsigned char c : key)
    if (!IsHeaderNameByte(c)) return std::string(key);
  std::string out(key);
  bool upper = true;
  for (char& c : out) {
    c = upper ? AsciiUpper(c) : AsciiLower(c);
    // Only "-" sets the flag again, so "1st-try" becomes "1st-Try".
    upper = c == '-';
  }
  return out;
}

}  // namespace qv::text

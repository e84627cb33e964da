/*
 * Changes and compares letter case in two families. The Unicode functions decode one rune at a
 * time and map or fold it, while the ASCII ones work byte by byte and leave every byte outside the
 * letters alone.
 */
#include "foundation/text/case.h"

#include "foundation/text/unicode.h"
#include "foundation/text/utf8.h"

namespace qv::text {
namespace {

template <class Map>
std::string MapRunes(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    DecodedRune d = DecodeRune(s, i);
    AppendRune(out, map(d.rune));
    i += d.size;
  }
  return out;
}

}  // namespace

std::string ToLower(std::string_view s) { return MapRunes(s, ToLowerRune); }

std::string ToUpper(std::string_view s) { return MapRunes(s, ToUpperRune); }

bool EqualFold(std::string_view s, std::string_view t) {
  // Each string has its own index because equal runes may differ in length: "K" is one byte and
  // the Kelvin sign three.
  size_t i = 0, j = 0;
  while (i < s.size() && j < t.size()) {
    DecodedRune a = DecodeRune(s, i);
    DecodedRune b = DecodeRune(t, j);
    if (a.rune != b.rune && FoldRune(a.rune) != FoldRune(b.rune)) return false;
    i += a.size;
    j += b.size;
  }
  return i == s.size() && j == t.size();
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

bool EqualFoldAscii(std::string_view s, std::string_view t) {
  // Byte-wise folding keeps the length, so unequal sizes settle the answer, and the loop can index
  // t by the positions of s.
  if (s.size() != t.size()) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (AsciiLower(s[i]) != AsciiLower(t[i])) return false;
  return true;
}

}  // namespace qv::text

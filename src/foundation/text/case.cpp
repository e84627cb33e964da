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

}  // namespace qv::text

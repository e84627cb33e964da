#include "foundation/text/unicode.h"

#include <algorithm>

#include "foundation/text/unicode_tables.h"

namespace qv::text {
namespace {

char32_t MapRune(const tables::CaseRange* begin, size_t count, char32_t r) {
  const tables::CaseRange* end = begin + count;
  auto it = std::lower_bound(begin, end, r, [](const tables::CaseRange& c, char32_t v) { return c.hi < v; });
  if (it == end || r < it->lo || (r - it->lo) % it->stride != 0) return r;
  return static_cast<char32_t>(static_cast<int32_t>(r) + it->delta);
}

}  // namespace

bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  const tables::RuneRange* begin = tables::kPrintRanges;
  const tables::RuneRange* end = begin + tables::kPrintRangeCount;
  auto it = std::lower_bound(begin, end, r, [](const tables::RuneRange& g, char32_t v) { return g.hi < v; });
  return it != end && it->lo <= r;
}

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

char32_t ToLowerRune(char32_t r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z' ? r + ('a' - 'A') : r;
  return MapRune(tables::kLowerRanges, tables::kLowerRangesCount, r);
}

char32_t ToUpperRune(char32_t r) {
  if (r < 0x80) return r >= 'a' && r <= 'z' ? r - ('a' - 'A') : r;
  return MapRune(tables::kUpperRanges, tables::kUpperRangesCount, r);
}

char32_t FoldRune(char32_t r) { return MapRune(tables::kFoldRanges, tables::kFoldRangesCount, r); }

}  // namespace qv::text

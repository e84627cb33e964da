/*
 * Turns the key strings of a field table into names and options, and settles which field owns a
 * name that several share. BuildInfo passes the collected names to Dominant twice, once for JSON
 * keys and once for columns, while KeyFoldEqual serves lookups that found no exact match.
 */
#include "foundation/json/record.h"

#include <algorithm>
#include <map>

#include "foundation/text/utf8.h"

namespace qv::json::detail {

KeySpec ParseKey(std::string_view key, std::string_view member_name) {
  KeySpec spec;
  // Only a bare "-" ends here with an empty name; "-," goes on and gives a field whose key is "-".
  if (key == "-") return spec;
  std::string_view name = key;
  if (size_t comma = key.find(','); comma != std::string_view::npos) {
    name = key.substr(0, comma);
    std::string_view opts = key.substr(comma + 1);
    while (!opts.empty()) {
      size_t next = opts.find(',');
      if (opts.substr(0, next) == "omitempty") spec.omitempty = true;
      opts = next == std::string_view::npos ? std::string_view() : opts.substr(next + 1);
    }
  }
  spec.tagged = !name.empty();
  spec.name = name.empty() ? member_name : name;
  return spec;
}

namespace {

char32_t Fold(char32_t r) {
  if (r >= 'A' && r <= 'Z') return r + ('a' - 'A');
  if (r == 0x212A) return 'k';  // Kelvin sign
  if (r == 0x017F) return 's';  // long s
  return r;
}

}  // namespace

bool KeyFoldEqual(std::string_view a, std::string_view b) {
  // Two indexes, since equal runes may differ in length: the Kelvin sign takes three bytes, k one.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    text::DecodedRune ra = text::DecodeRune(a, i), rb = text::DecodeRune(b, j);
    if (Fold(ra.rune) != Fold(rb.rune)) return false;
    i += ra.size;
    j += rb.size;
  }
  return i == a.size() && j == b.size();
}

std::vector<bool> Dominant(const std::vector<NameSlot>& slots) {
  std::vector<bool> keep(slots.size(), false);
  std::map<std::string_view, std::vector<size_t>> by_name;
  for (size_t i = 0; i < slots.size(); ++i)
    if (!slots[i].name.empty()) by_name[slots[i].name].push_back(i);
  for (auto& [name, idx] : by_name) {
    std::stable_sort(idx.begin(), idx.end(), [&](size_t x, size_t y) {
      if (slots[x].depth != slots[y].depth) return slots[x].depth < slots[y].depth;
      return slots[x].tagged && !slots[y].tagged;
    });
    // Once sorted, a tie can only show in the first two. Two tagged fields at depth 1 also hide a
    // third at depth 2.
    if (idx.size() > 1 && slots[idx[0]].depth == slots[idx[1]].depth && slots[idx[0]].tagged == slots[idx[1]].tagged)
      continue;  // ambiguous: neither field is reachable under this name
    keep[idx[0]] = true;
  }
  return keep;
}

}  // namespace qv::json::detail

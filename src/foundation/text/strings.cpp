#include "foundation/text/strings.h"

#include "foundation/text/unicode.h"
#include "foundation/text/utf8.h"

namespace qv::text {
namespace {

// The rune ending s and its size; an invalid ending is {kRuneError, 1}.
DecodedRune DecodeLastRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  size_t end = s.size();
  size_t start = end - 1;
  if (static_cast<unsigned char>(s[start]) < 0x80) return {static_cast<unsigned char>(s[start]), 1};
  size_t lim = end >= 4 ? end - 4 : 0;
  while (start > lim && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  DecodedRune d = DecodeRune(s.substr(start));
  if (start + d.size != end) return {kRuneError, 1};
  return d;
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += DecodeRune(s, i).size) ++n;
  return n;
}

size_t Count(std::string_view s, std::string_view sep) {
  if (sep.empty()) return RuneCount(s) + 1;
  size_t n = 0;
  for (size_t i = s.find(sep); i != std::string_view::npos; i = s.find(sep, i + sep.size())) ++n;
  return n;
}

// Runes one by one, invalid bytes apart, the last holding the rest once n is reached.
std::vector<std::string> Explode(std::string_view s, int n) {
  size_t count = RuneCount(s);
  if (n < 0 || static_cast<size_t>(n) > count) n = static_cast<int>(count);
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n - 1; ++i) {
    size_t size = DecodeRune(s).size;
    out.emplace_back(s.substr(0, size));
    s.remove_prefix(size);
  }
  if (n > 0) out.emplace_back(s);
  return out;
}

bool InCutset(std::string_view cutset, char32_t r) {
  for (size_t i = 0; i < cutset.size();) {
    DecodedRune d = DecodeRune(cutset, i);
    if (d.rune == r) return true;
    i += d.size;
  }
  return false;
}

template <class Pred>
std::string_view TrimLeftFunc(std::string_view s, Pred keep_trimming) {
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    if (!keep_trimming(d.rune)) break;
    s.remove_prefix(d.size);
  }
  return s;
}

template <class Pred>
std::string_view TrimRightFunc(std::string_view s, Pred keep_trimming) {
  while (!s.empty()) {
    DecodedRune d = DecodeLastRune(s);
    if (!keep_trimming(d.rune)) break;
    s.remove_suffix(d.size);
  }
  return s;
}

}  // namespace

std::string Join(const std::vector<std::string>& elems, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < elems.size(); ++i) {
    if (i > 0) out += sep;
    out += elems[i];
  }
  return out;
}

std::vector<std::string> Split(std::string_view s, std::string_view sep) { return SplitN(s, sep, -1); }

std::vector<std::string> SplitN(std::string_view s, std::string_view sep, int n) {
  if (n == 0) return {};
  if (sep.empty()) return Explode(s, n);
  size_t limit = n < 0 ? Count(s, sep) + 1 : static_cast<size_t>(n);
  std::vector<std::string> out;
  while (out.size() + 1 < limit) {
    size_t m = s.find(sep);
    if (m == std::string_view::npos) break;
    out.emplace_back(s.substr(0, m));
    s.remove_prefix(m + sep.size());
  }
  out.emplace_back(s);
  return out;
}

std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> out;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    DecodedRune d = DecodeRune(s, i);
    if (IsSpace(d.rune)) {
      if (start != std::string_view::npos) out.emplace_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += d.size;
  }
  if (start != std::string_view::npos) out.emplace_back(s.substr(start));
  return out;
}

bool Contains(std::string_view s, std::string_view substr) { return s.find(substr) != std::string_view::npos; }

std::string ReplaceAll(std::string_view s, std::string_view old, std::string_view repl) {
  if (old == repl) return std::string(s);
  std::string out;
  if (old.empty()) {
    out += repl;
    for (size_t i = 0; i < s.size();) {
      size_t size = DecodeRune(s, i).size;
      out += s.substr(i, size);
      out += repl;
      i += size;
    }
    return out;
  }
  size_t start = 0;
  for (size_t j = s.find(old); j != std::string_view::npos; j = s.find(old, start)) {
    out += s.substr(start, j - start);
    out += repl;
    start = j + old.size();
  }
  out += s.substr(start);
  return out;
}

std::string_view TrimSpace(std::string_view s) {
  return TrimRightFunc(TrimLeftFunc(s, IsSpace), IsSpace);
}

std::string_view TrimPrefix(std::string_view s, std::string_view prefix) {
  if (s.starts_with(prefix)) s.remove_prefix(prefix.size());
  return s;
}

std::string_view TrimSuffix(std::string_view s, std::string_view suffix) {
  if (s.ends_with(suffix)) s.remove_suffix(suffix.size());
  return s;
}

std::string_view Trim(std::string_view s, std::string_view cutset) { return TrimRight(TrimLeft(s, cutset), cutset); }

std::string_view TrimLeft(std::string_view s, std::string_view cutset) {
  return TrimLeftFunc(s, [&](char32_t r) { return InCutset(cutset, r); });
}

std::string_view TrimRight(std::string_view s, std::string_view cutset) {
  return TrimRightFunc(s, [&](char32_t r) { return InCutset(cutset, r); });
}

}  // namespace qv::text

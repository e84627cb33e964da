/*
 * Converts between a count of bytes and its text form. Parsing reads digits, then an optional
 * prefix letter, then an optional B, and multiplies by 1024 once per power; formatting divides by
 * 1024 for as long as nothing is lost. Both directions share one prefix table.
 */
#include "foundation/text/byte_size.h"

#include <array>

#include "foundation/text/case.h"
#include "foundation/text/hex_quote.h"

namespace qv::text {
namespace {

// Index = power of 1024.
constexpr std::array<char, 7> kPrefixes = {0, 'K', 'M', 'G', 'T', 'P', 'E'};

}  // namespace

Result<uint64_t> ParseByteSize(std::string_view s) {
  auto invalid = [&] { return Error::New("invalid byte size " + QuoteWithHexEscapes(s)); };
  size_t i = 0;
  uint64_t n = 0;
  bool overflow = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    auto digit = static_cast<uint64_t>(s[i] - '0');
    // Tested before the multiplication, because unsigned arithmetic would wrap silently. After
    // 1844674407370955161 a digit 5 still fits, while a digit 6 lowers the limit to
    // 1844674407370955160 and sets the flag.
    if (n > (UINT64_MAX - digit) / 10) overflow = true;
    n = n * 10 + digit;
  }
  if (i == 0) return invalid();
  std::string_view unit = s.substr(i);

  int power = 0;
  if (!unit.empty() && AsciiUpper(unit[0]) != 'B') {
    char p = AsciiUpper(unit[0]);
    for (int k = 1; k < static_cast<int>(kPrefixes.size()); ++k)
      if (kPrefixes[k] == p) power = k;
    if (power == 0) return invalid();
    // "Mb" is megabits, not megabytes.
    if (unit.size() >= 2 && unit[1] == 'b' && unit[0] >= 'A' && unit[0] <= 'Z') return invalid();
    unit.remove_prefix(1);
  }
  if (!unit.empty()) {
    if (AsciiUpper(unit[0]) != 'B') return invalid();
    unit.remove_prefix(1);
  }
  if (!unit.empty()) return invalid();
  // Comes after the unit checks, so malformed text is reported as invalid even when its number is
  // also too large.
  if (overflow) return Error::New("byte size " + QuoteWithHexEscapes(s) + " out of range");
  for (int k = 0; k < power; ++k) {
    if (n > UINT64_MAX / 1024) return Error::New("byte size " + QuoteWithHexEscapes(s) + " out of range");
    n *= 1024;
  }
  return n;
}

std::string FormatByteSize(uint64_t bytes) {
  if (bytes == 0) return "0B";
  int power = 0;
  while (power + 1 < static_cast<int>(kPrefixes.size()) && bytes % 1024 == 0) {
    bytes /= 1024;
    ++power;
  }
  std::string out = std::to_string(bytes);
  if (power > 0) out += kPrefixes[power];
  out += 'B';
  return out;
}

}  // namespace qv::text

#include "config/priority.h"

#include <charconv>

#include "foundation/text/quote.h"

namespace qv::config {
namespace {

// Go's strconv.ParseInt(s, 10, 64) with its error text.
Result<int64_t> ParseDecimal(const std::string& s) {
  std::string_view digits = s;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return Errorf("strconv.ParseInt: parsing {}: invalid syntax", text::Quote(s));
  uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return Errorf("strconv.ParseInt: parsing {}: invalid syntax", text::Quote(s));
    const uint64_t next = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > (UINT64_MAX - 9) / 10 || next > (negative ? 9223372036854775808ULL : 9223372036854775807ULL))
      return Errorf("strconv.ParseInt: parsing {}: value out of range", text::Quote(s));
    n = next;
  }
  return negative ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
}

}  // namespace

Error ConcurrencyStringMap::Verify() const {
  for (const auto& [name, limit] : *this) {
    if (auto r = ParseDecimal(name); !r)
      return WrapMessage(r.error(), "error parsing concurrency section value: " + r.error().Message());
  }
  return {};
}

ConcurrencyMap ConcurrencyStringMap::Int64Map() const {
  ConcurrencyMap out;
  for (const auto& [name, limit] : *this)
    if (auto r = ParseDecimal(name)) out[*r] = limit.MaxConcurrency;
  return out;
}

const ConcurrencyMap& BuiltinConcurrencyLimits() {
  static const ConcurrencyMap limits = {{0, 20}, {1, 10}};
  return limits;
}

}  // namespace qv::config

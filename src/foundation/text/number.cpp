#include "foundation/text/number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

namespace qv::text {

namespace {

// Decimal digits of a finite non-negative value: value = 0.d1d2d3... * 10^dp.
struct Digits {
  std::string d;  // no leading zeros; "0" is represented as empty with dp 0
  int dp = 0;
};

// The shortest digits that read back to v (or to float(v) when bit_size is 32).
Digits ShortestDigits(double v, int bit_size) {
  char buf[64];
  std::to_chars_result r;
  if (bit_size == 32)
    r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), std::chars_format::scientific);
  else
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, r.ptr - buf);
  Digits out;
  size_t e = s.find('e');
  for (char c : s.substr(0, e))
    if (c >= '0' && c <= '9') out.d += c;
  int exp = std::atoi(std::string(s.substr(e + 1)).c_str());
  while (out.d.size() > 1 && out.d.back() == '0') out.d.pop_back();
  if (out.d == "0") {
    out.d.clear();
    out.dp = 0;
  } else {
    out.dp = exp + 1;
  }
  return out;
}

// Digits rounded to a fixed count, from the exact decimal expansion.
Digits PrecisionDigits(double v, int significant) {
  Digits out;
  if (v == 0) return out;
  std::string s = fmt::format("{:.{}e}", v, significant - 1);
  size_t e = s.find('e');
  for (char c : s.substr(0, e))
    if (c >= '0' && c <= '9') out.d += c;
  out.dp = std::atoi(s.c_str() + e + 1) + 1;
  return out;
}

std::string FormatE(const Digits& dg, int prec, char fmt_char) {
  std::string out;
  out += dg.d.empty() ? '0' : dg.d[0];
  if (prec > 0) {
    out += '.';
    for (int i = 1; i <= prec; i++) out += i < static_cast<int>(dg.d.size()) ? dg.d[i] : '0';
  }
  out += fmt_char;
  int exp = dg.d.empty() ? 0 : dg.dp - 1;
  out += exp < 0 ? '-' : '+';
  int a = std::abs(exp);
  if (a < 10) out += '0';
  out += std::to_string(a);
  return out;
}

std::string FormatF(const Digits& dg, int prec) {
  std::string out;
  if (dg.dp > 0) {
    for (int i = 0; i < dg.dp; i++) out += i < static_cast<int>(dg.d.size()) ? dg.d[i] : '0';
  } else {
    out += '0';
  }
  if (prec > 0) {
    out += '.';
    for (int i = 1; i <= prec; i++) {
      int j = dg.dp + i - 1;
      out += (j >= 0 && j < static_cast<int>(dg.d.size())) ? dg.d[j] : '0';
    }
  }
  return out;
}

}  // namespace

std::string FormatFloat(double v, char fmt_char, int prec, int bit_size) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (bit_size == 32) v = static_cast<float>(v);
  bool neg = std::signbit(v);
  double a = std::fabs(v);
  bool shortest = prec < 0;
  Digits dg;
  std::string body;

  switch (fmt_char) {
    case 'e':
    case 'E':
      if (shortest) {
        dg = ShortestDigits(a, bit_size);
        prec = dg.d.empty() ? 0 : static_cast<int>(dg.d.size()) - 1;
      } else {
        dg = PrecisionDigits(a, prec + 1);
      }
      body = FormatE(dg, prec, fmt_char);
      break;
    case 'f':
      if (shortest) {
        dg = ShortestDigits(a, bit_size);
        prec = std::max(static_cast<int>(dg.d.size()) - dg.dp, 0);
        body = FormatF(dg, prec);
      } else {
        body = fmt::format("{:.{}f}", a, prec);
      }
      break;
    case 'g':
    case 'G': {
      int eprec = prec;
      if (shortest) {
        dg = ShortestDigits(a, bit_size);
      } else {
        if (prec == 0) prec = 1;
        dg = PrecisionDigits(a, prec);
        while (dg.d.size() > 1 && dg.d.back() == '0') dg.d.pop_back();
        if (dg.d == "0") dg.d.clear();
        eprec = prec;
      }
      int nd = static_cast<int>(dg.d.size());
      if (eprec > nd && nd >= dg.dp) eprec = nd;
      if (shortest) eprec = 6;
      int exp = dg.dp - 1;
      if (dg.d.empty()) exp = 0;
      if (exp < -4 || exp >= eprec) {
        body = FormatE(dg, std::max(nd - 1, 0), fmt_char == 'g' ? 'e' : 'E');
      } else {
        body = FormatF(dg, std::max(nd - dg.dp, 0));
      }
      break;
    }
    default:
      return fmt::format("%{}", fmt_char);
  }
  return neg ? "-" + body : body;
}

std::string FormatFloatV(double v, int bit_size) { return FormatFloat(v, 'g', -1, bit_size); }

std::optional<int64_t> ParseDecimalInt64(std::string_view s) {
  // from_chars takes a "-" but no "+"; a sign alone, or two of them, is no number.
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s[0] == '-') return std::nullopt;
  }
  if (s.empty() || s[0] == '+') return std::nullopt;
  int64_t out = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return out;
}

}  // namespace qv::text

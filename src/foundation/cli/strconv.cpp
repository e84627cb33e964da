#include "foundation/cli/strconv.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "foundation/text/case.h"

namespace qv::cli {

namespace {

Error NumError(std::string_view fn, std::string_view s, std::string_view what) {
  return Errorf("strconv.{}: parsing \"{}\": {}", fn, s, what);
}

Error RangeError(std::string_view fn, std::string_view s) {
  return Error::WithDetail(fmt::format("strconv.{}: parsing \"{}\": value out of range", fn, s),
                           std::make_shared<NumberOutOfRange>());
}

// Underscores must sit between digits (a base prefix counts as a digit).
bool UnderscoreOK(std::string_view s) {
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (text::AsciiLower(s[1]) == 'b' || text::AsciiLower(s[1]) == 'o' || text::AsciiLower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = text::AsciiLower(s[1]) == 'x';
  }
  for (; i < s.size(); i++) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && text::AsciiLower(c) >= 'a' && text::AsciiLower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// Unsigned digits with base-0 rules; 'range' set on overflow.
bool ParseDigits(std::string_view s, uint64_t& out, bool& range) {
  if (s.empty()) return false;
  std::string_view orig = s;
  unsigned base = 10;
  if (s[0] == '0') {
    if (s.size() >= 3 && text::AsciiLower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && text::AsciiLower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && text::AsciiLower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  bool underscores = false;
  uint64_t n = 0;
  range = false;
  for (char c : s) {
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (text::AsciiLower(c) >= 'a' && text::AsciiLower(c) <= 'z') {
      d = static_cast<unsigned>(text::AsciiLower(c) - 'a' + 10);
    } else {
      return false;
    }
    if (d >= base) return false;
    if (!range) {
      if (n > (UINT64_MAX - d) / base) {
        range = true;
      } else {
        n = n * base + d;
      }
    }
  }
  if (underscores && !UnderscoreOK(orig)) return false;
  out = n;
  return true;
}

}  // namespace

Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return NumError("ParseBool", s, "invalid syntax");
}

Result<uint64_t> ParseUint64(std::string_view s) {
  uint64_t n = 0;
  bool range = false;
  if (!ParseDigits(s, n, range)) return NumError("ParseUint", s, "invalid syntax");
  if (range) return RangeError("ParseUint", s);
  return n;
}

Result<int64_t> ParseInt64(std::string_view s) {
  std::string_view digits = s;
  bool neg = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  uint64_t n = 0;
  bool range = false;
  if (!ParseDigits(digits, n, range)) return NumError("ParseInt", s, "invalid syntax");
  uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (range || n > limit) return RangeError("ParseInt", s);
  if (neg) return static_cast<int64_t>(0 - n);
  return static_cast<int64_t>(n);
}

Result<double> ParseFloat64(std::string_view s) {
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  std::string lower;
  for (char c : body) lower += text::AsciiLower(c);
  bool neg = !s.empty() && s[0] == '-';
  if (lower == "inf" || lower == "infinity") return neg ? -HUGE_VAL : HUGE_VAL;
  if (lower == "nan") return std::nan("");
  // strtod would also take forms Go refuses ("0x1.8" without an exponent, leading blanks, "nanq").
  bool hex = lower.size() >= 2 && lower[0] == '0' && lower[1] == 'x';
  size_t sign = s.size() - body.size();
  std::string clean(s.substr(0, sign + (hex ? 2 : 0)));
  bool digit = false, exp = false;
  for (size_t i = clean.size(); i < s.size(); i++) {
    char c = text::AsciiLower(s[i]);
    bool is_digit = (c >= '0' && c <= '9') || (hex && !exp && c >= 'a' && c <= 'f');
    if (c == '_') continue;
    if (is_digit) {
      digit = true;
    } else if (c == (hex ? 'p' : 'e') && !exp) {
      exp = true;
    } else if (c != '.' && c != '+' && c != '-') {
      return NumError("ParseFloat", s, "invalid syntax");
    }
    clean += s[i];
  }
  if (!digit || (hex && !exp) || (clean.size() != s.size() && !UnderscoreOK(s)))
    return NumError("ParseFloat", s, "invalid syntax");
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(clean.c_str(), &end);
  if (end != clean.c_str() + clean.size()) return NumError("ParseFloat", s, "invalid syntax");
  if (errno == ERANGE && std::isinf(v)) return RangeError("ParseFloat", s);
  return v;
}

bool IsOutOfRange(const Error& err) { return err.As<NumberOutOfRange>() != nullptr; }

}  // namespace qv::cli

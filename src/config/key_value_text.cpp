/*
 * Turns configuration text into typed values and stores them in the record member that a key row
 * describes. SetScalar picks the parser by key type and hands types that have none here to
 * SetFromText. Environment text is prepared first: booleans lose their blanks, and lists are split
 * at commas and go to SetFromText item by item. The number parsers scan the longest token they
 * accept, convert it, and only then complain about leftover text. SetScalar writes a boolean or
 * number only after its parser succeeded, so a rejected text leaves the old value in place.
 */
#include "config/key_value_text.h"

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "foundation/cli/strconv.h"
#include "foundation/text/case.h"
#include "foundation/text/quote.h"
#include "foundation/text/strings.h"

namespace qv::config {
namespace {

// ASCII whitespace only, compared directly, so the result depends on no locale and a negative char
// is harmless, which std::isspace would not allow.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// %#q: back quotes when the text allows them.
std::string QuoteSharp(std::string_view s) { return text::CanBackquote(s) ? text::Backquote(s) : text::Quote(s); }

// What follows a number, as a "%s" scan reads it: blanks skipped, then the next blank-free run.
std::string NextWord(std::string_view rest) {
  // A rest of " GB free" yields "GB". When only blanks remain, i reaches the end and the result is
  // empty.
  size_t i = 0;
  while (i < rest.size() && IsBlank(rest[i])) ++i;
  size_t j = i;
  while (j < rest.size() && !IsBlank(rest[j])) ++j;
  return std::string(rest.substr(i, j - i));
}

bool In(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

Error ParseFailure(std::string_view text, std::string_view type, std::string_view why) {
  return Errorf("failed to parse {} as {}: {}", text::Quote(text), type, why);
}

// Follows the wording of Go's strconv errors and becomes the last part of a ParseFailure message,
// after the quoted value and the type.
std::string NumError(std::string_view fn, std::string_view tok, std::string_view what) {
  return fmt::format("strconv.{}: parsing {}: {}", fn, text::Quote(tok), what);
}

}  // namespace

Result<bool> ParseConfigBool(std::string_view text) {
  const std::string l = text::AsciiLower(text);
  // Nothing is trimmed here, so " true" matches no word and fails; the environment path removes
  // blanks before it calls.
  if (l == "true" || l == "yes" || l == "on" || l == "1") return true;
  if (l == "false" || l == "no" || l == "off" || l == "0") return false;
  return Errorf("failed to parse bool {}", QuoteSharp(l));
}

// Decimal, or after "0x" (an optional "-" first) a number in Go's prefixed form. The number is
// scanned first and what follows it is reported as extra characters.
Result<int64_t> ParseConfigInt(std::string_view text, std::string_view type, int64_t min, int64_t max) {
  const std::string_view val = text::TrimSpace(text);
  // Only a lowercase x directly after the zero counts: "0X10" and "+0x10" are read as decimal 0
  // with extra characters "X10" and "x10".
  const bool hex = val.substr(0, 2) == "0x" || val.substr(0, 3) == "-0x";
  const bool unsigned_type = min >= 0;
  if (val.empty()) return ParseFailure(val, type, "unexpected EOF");
  size_t i = 0;
  std::string tok;
  // Unsigned types take no sign, so "-5" for a uint32 stops at the first character with "expected
  // integer".
  if (!unsigned_type && (val[0] == '+' || val[0] == '-')) tok.push_back(val[i++]);
  std::string_view digits = "0123456789";
  bool have_digits = false;
  if (hex && i + 1 < val.size() && val[i] == '0' && val[i + 1] == 'x') {
    tok += "0x";
    i += 2;
    digits = "0123456789abcdefABCDEF_";
    // The prefix counts as a digit, so a bare "0x" gets past the "expected integer" check and is
    // left to the conversion to judge.
    have_digits = true;
  }
  size_t start = i;
  while (i < val.size() && In(val[i], digits)) tok.push_back(val[i++]);
  if (!have_digits && i == start) return ParseFailure(val, type, "expected integer");

  int64_t v = 0;
  if (hex) {
    if (unsigned_type) {
      auto u = cli::ParseUint64(tok);
      if (!u) return ParseFailure(val, type, NumError("ParseUint", tok, cli::IsOutOfRange(u.error()) ? "value out of range" : "invalid syntax"));
      // The conversion works in 64 bits, so the narrower limit of the target type needs its own
      // check and has its own message.
      if (*u > static_cast<uint64_t>(max)) return ParseFailure(val, type, "unsigned integer overflow on token " + tok);
      v = static_cast<int64_t>(*u);
    } else {
      auto r = cli::ParseInt64(tok);
      if (!r) return ParseFailure(val, type, NumError("ParseInt", tok, cli::IsOutOfRange(r.error()) ? "value out of range" : "invalid syntax"));
      if (*r < min || *r > max) return ParseFailure(val, type, "integer overflow on token " + tok);
      v = *r;
    }
  } else {
    bool negative = !tok.empty() && tok[0] == '-';
    uint64_t mag = 0;
    bool overflow = false;
    for (char c : std::string_view(tok).substr(tok[0] == '-' || tok[0] == '+' ? 1 : 0)) {
      // Tests before multiplying, because unsigned arithmetic wraps silently. With mag at
      // 1844674407370955161 a next digit 5 still fits, giving exactly UINT64_MAX, while 6 sets the
      // flag. The flag stays set even if later wrapped values look small.
      if (mag > (UINT64_MAX - static_cast<uint64_t>(c - '0')) / 10) overflow = true;
      mag = mag * 10 + static_cast<uint64_t>(c - '0');
    }
    if (unsigned_type) {
      if (overflow) return ParseFailure(val, type, NumError("ParseUint", tok, "value out of range"));
      if (mag > static_cast<uint64_t>(max)) return ParseFailure(val, type, "unsigned integer overflow on token " + tok);
      v = static_cast<int64_t>(mag);
    } else {
      // The negative side reaches one further: "-9223372036854775808" has magnitude 2^63, and 0 -
      // mag in unsigned arithmetic converts to INT64_MIN without negating a signed value.
      const uint64_t limit = negative ? static_cast<uint64_t>(INT64_MAX) + 1 : static_cast<uint64_t>(INT64_MAX);
      if (overflow || mag > limit) return ParseFailure(val, type, NumError("ParseInt", tok, "value out of range"));
      v = negative ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
      if (v < min || v > max) return ParseFailure(val, type, "integer overflow on token " + tok);
    }
  }
  // Leftovers come last, so a number that is out of range is reported as such even when text
  // follows it.
  if (i < val.size()) return ParseFailure(val, type, "extra characters " + text::Quote(NextWord(val.substr(i))));
  return v;
}

// The number token as a "%v" scan takes it (nan, inf, decimal or 0x forms with exponents), then
// the standard conversion of that token.
Result<double> ParseConfigFloat(std::string_view text) {
  const std::string_view val = text::TrimSpace(text);
  if (val.empty()) return ParseFailure(val, "float64", "unexpected EOF");
  size_t i = 0;
  auto accept = [&](std::string_view set) {
    if (i < val.size() && In(val[i], set)) {
      ++i;
      return true;
    }
    return false;
  };
  do {
    size_t save = i;
    // Tried before the sign, so "+nan" is not taken as nan: its token ends after the "+". A
    // partial match such as "na" is undone by restoring i.
    if (accept("nN") && accept("aA") && accept("nN")) break;
    i = save;
    accept("+-");
    size_t after_sign = i;
    if (accept("iI") && accept("nN") && accept("fF")) break;
    i = after_sign;
    std::string_view digits = "0123456789_", exp = "eEpP";
    // In hexadecimal form e is a digit, so only p can start the exponent. For "0.5" the zero is
    // consumed and the missing x simply leaves the decimal sets in force.
    if (accept("0") && accept("xX")) {
      digits = "0123456789abcdefABCDEF_";
      exp = "pP";
    }
    while (accept(digits)) {
    }
    if (accept(".")) {
      while (accept(digits)) {
      }
    }
    if (accept(exp)) {
      accept("+-");
      while (accept("0123456789_")) {
      }
    }
  } while (false);
  // The token may be empty or incomplete, as "1e" is; the conversion decides that. "infinity"
  // gives the token "inf" and then fails with extra characters "inity".
  const std::string tok(val.substr(0, i));
  auto f = cli::ParseFloat64(tok);
  if (!f) return ParseFailure(val, "float64", NumError("ParseFloat", tok, cli::IsOutOfRange(f.error()) ? "value out of range" : "invalid syntax"));
  if (i < val.size()) return ParseFailure(val, "float64", "extra characters " + text::Quote(NextWord(val.substr(i))));
  return *f;
}

namespace {

// Booleans, integers and numbers with the messages above; every other type by its own form.
Error SetScalar(const KeyRow& key, void* record, std::string_view text) {
  // The casts below rely on the row's type naming the member's real C++ type; nothing checks it at
  // run time.
  void* m = key.Member(record);
  switch (key.type) {
    case KeyType::kBool: {
      auto b = ParseConfigBool(text);
      if (!b) return b.error();
      *static_cast<bool*>(m) = *b;
      return {};
    }
    case KeyType::kOptionalBool: {
      auto b = ParseConfigBool(text);
      if (!b) return b.error();
      *static_cast<std::optional<bool>*>(m) = *b;
      return {};
    }
    case KeyType::kInt: {
      auto v = ParseConfigInt(text, "int", INT64_MIN, INT64_MAX);
      if (!v) return v.error();
      *static_cast<int64_t*>(m) = *v;
      return {};
    }
    case KeyType::kUint32: {
      // These bounds make the narrowing cast below lossless.
      auto v = ParseConfigInt(text, "uint32", 0, UINT32_MAX);
      if (!v) return v.error();
      *static_cast<uint32_t*>(m) = static_cast<uint32_t>(*v);
      return {};
    }
    case KeyType::kFloat: {
      auto v = ParseConfigFloat(text);
      if (!v) return v.error();
      *static_cast<double*>(m) = *v;
      return {};
    }
    default:
      return SetFromText(key, record, text);
  }
}

}  // namespace

Error SetKeyFromFileText(const KeyRow& key, void* record, std::string_view text) {
  return SetScalar(key, record, text);
}

Error SetKeyFromEnvText(const KeyRow& key, void* record, std::string_view text) {
  if (key.type == KeyType::kBool || key.type == KeyType::kOptionalBool) {
    std::string squeezed;
    for (char c : text)
      if (!IsBlank(c)) squeezed.push_back(c);
    return SetScalar(key, record, squeezed);
  }
  if (IsListType(key.type)) {
    // Items are handed over in text order, and no trimming is done here.
    for (const std::string& item : text::Split(text, ",")) {
      if (Error err = SetFromText(key, record, item)) return err;
    }
    return {};
  }
  return SetScalar(key, record, text);
}

}  // namespace qv::config

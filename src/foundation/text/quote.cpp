#include "foundation/text/quote.h"

#include "foundation/text/hex.h"
#include "foundation/text/unicode.h"
#include "foundation/text/utf8.h"

namespace qv::text {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

void AppendHexDigits(std::string& out, uint32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kLowerHex[(v >> shift) & 0xF];
}

bool ValidRune(char32_t r) { return r <= kMaxRune && !(r >= 0xD800 && r <= 0xDFFF); }

void AppendEscapedRune(std::string& out, char32_t r, char quote, bool ascii_only) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (ascii_only ? (r < 0x80 && IsPrint(r)) : IsPrint(r)) {
    AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    AppendHexDigits(out, r, 2);
  } else {
    if (!ValidRune(r)) r = kRuneError;
    if (r < 0x10000) {
      out += "\\u";
      AppendHexDigits(out, r, 4);
    } else {
      out += "\\U";
      AppendHexDigits(out, r, 8);
    }
  }
}

std::string QuoteWith(std::string_view s, bool ascii_only) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    DecodedRune d = DecodeRune(s, i);
    if (d.rune == kRuneError && d.size == 1) {
      out += "\\x";
      AppendHexDigits(out, static_cast<unsigned char>(s[i]), 2);
    } else {
      AppendEscapedRune(out, d.rune, '"', ascii_only);
    }
    i += d.size;
  }
  out += '"';
  return out;
}

// One possibly escaped character at the front of s, appended to out; false on bad syntax.
bool UnquoteChar(std::string_view& s, char quote, std::string& out) {
  if (s.empty()) return false;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == static_cast<unsigned char>(quote)) return false;
  if (c >= 0x80) {
    DecodedRune d = DecodeRune(s);
    AppendRune(out, d.rune);  // an invalid byte becomes U+FFFD, as in Go
    s.remove_prefix(d.size);
    return true;
  }
  if (c != '\\') {
    out += static_cast<char>(c);
    s.remove_prefix(1);
    return true;
  }
  if (s.size() < 2) return false;
  char e = s[1];
  s.remove_prefix(2);
  switch (e) {
    case 'a': out += '\a'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'v': out += '\v'; return true;
    case '\\': out += '\\'; return true;
    case '\'': case '"':
      if (e != quote) return false;
      out += e;
      return true;
    case 'x': case 'u': case 'U': {
      size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
      if (s.size() < n) return false;
      uint32_t v = 0;
      for (size_t j = 0; j < n; ++j) {
        int x = HexDigitValue(s[j]);
        if (x < 0) return false;
        v = v << 4 | static_cast<uint32_t>(x);
      }
      s.remove_prefix(n);
      if (e == 'x') {
        out += static_cast<char>(v);  // a single byte, possibly not UTF-8
        return true;
      }
      if (!ValidRune(v)) return false;
      AppendRune(out, v);
      return true;
    }
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
      if (s.size() < 2) return false;
      uint32_t v = static_cast<uint32_t>(e - '0');
      for (size_t j = 0; j < 2; ++j) {
        if (s[j] < '0' || s[j] > '7') return false;
        v = v << 3 | static_cast<uint32_t>(s[j] - '0');
      }
      s.remove_prefix(2);
      if (v > 255) return false;
      out += static_cast<char>(v);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

std::string Quote(std::string_view s) { return QuoteWith(s, false); }

std::string QuoteASCII(std::string_view s) { return QuoteWith(s, true); }

std::string QuoteRune(char32_t r) {
  if (!ValidRune(r)) r = kRuneError;
  std::string out = "'";
  AppendEscapedRune(out, r, '\'', false);
  out += '\'';
  return out;
}

bool CanBackquote(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    DecodedRune d = DecodeRune(s, i);
    i += d.size;
    if (d.size > 1) {
      if (d.rune == 0xFEFF) return false;  // invisible, so it must not hide inside a raw string
      continue;
    }
    if (d.rune == kRuneError) return false;
    if ((d.rune < ' ' && d.rune != '\t') || d.rune == '`' || d.rune == 0x7F) return false;
  }
  return true;
}

std::string Backquote(std::string_view s) {
  if (!CanBackquote(s)) return Quote(s);
  std::string out = "`";
  out += s;
  out += '`';
  return out;
}

Result<std::string> Unquote(std::string_view s) {
  const Error syntax = Error::New("invalid syntax");
  if (s.size() < 2) return syntax;
  char quote = s[0];
  size_t end = s.find(quote, 1);
  if (end == std::string_view::npos) return syntax;
  ++end;  // just past the closing quote, unless escapes hide a quote
  if (quote == '`') {
    if (end != s.size()) return syntax;
    std::string out;
    // Carriage returns inside raw strings are dropped, as the Go language does.
    for (char c : s.substr(1, end - 2))
      if (c != '\r') out += c;
    return out;
  }
  if (quote != '"' && quote != '\'') return syntax;
  std::string_view body = s.substr(1, end - 2);
  if (body.find('\\') == std::string_view::npos && body.find('\n') == std::string_view::npos) {
    bool valid;
    if (quote == '"') {
      valid = ValidUTF8(body);
    } else {
      // As in Go, '' passes here too: an empty body decodes as a zero-width rune.
      DecodedRune d = DecodeRune(body);
      valid = d.size == body.size() && !(d.rune == kRuneError && d.size == 1);
    }
    if (valid) {
      if (end != s.size()) return syntax;
      return std::string(body);
    }
  }
  std::string out;
  std::string_view in = s.substr(1);
  while (!in.empty() && in[0] != quote) {
    if (in[0] == '\n' || !UnquoteChar(in, quote, out)) return syntax;
    if (quote == '\'') break;  // exactly one character
  }
  if (in.empty() || in[0] != quote) return syntax;
  in.remove_prefix(1);
  if (!in.empty()) return syntax;
  return out;
}

}  // namespace qv::text

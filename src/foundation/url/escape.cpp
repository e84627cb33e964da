#include "foundation/url/escape.h"

#include "foundation/text/hex.h"
#include "foundation/text/quote.h"

namespace qv::url {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";



Error NewEscapeError(std::string_view text) {
  std::string t(text);
  return Error::WithDetail("invalid URL escape " + text::Quote(t), std::make_shared<EscapeError>(t));
}

Error NewInvalidHostError(std::string_view text) {
  std::string t(text);
  return Error::WithDetail("invalid character " + text::Quote(t) + " in host name",
                           std::make_shared<InvalidHostError>(t));
}


}  // namespace

bool ShouldEscape(unsigned char c, Encoding mode) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return false;

  if (mode == Encoding::kHost || mode == Encoding::kZone) {
    // Host names may hold the sub-delimiters, ":" and "[]" of host:port and IPv6 literals, and
    // "<>\"" because a host cannot percent-escape ASCII, so escaping them would not parse again.
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
        return false;
    }
  }

  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?': case '@':
      switch (mode) {
        case Encoding::kPath:
          // The path is handled as a whole, so only "?" would change its meaning.
          return c == '?';
        case Encoding::kPathSegment:
          return c == '/' || c == ';' || c == ',' || c == '?';
        case Encoding::kUserPassword:
          // ":" separates user and password, so it is escaped inside either.
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Encoding::kQueryComponent:
          return true;
        case Encoding::kFragment:
          return false;
        default:
          break;
      }
      break;
  }

  if (mode == Encoding::kFragment) {
    switch (c) {
      case '!': case '(': case ')': case '*':
        return false;
    }
  }
  return true;
}

std::string Escape(std::string_view s, Encoding mode) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c == ' ' && mode == Encoding::kQueryComponent) {
      out += '+';
    } else if (ShouldEscape(c, mode)) {
      out += '%';
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Result<std::string> Unescape(std::string_view s, Encoding mode) {
  // Validate first, so the error names the first bad escape whatever follows it.
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      if (i + 2 >= s.size() || text::HexDigitValue(s[i + 1]) < 0 || text::HexDigitValue(s[i + 2]) < 0) return NewEscapeError(s.substr(i, 3));
      std::string_view esc = s.substr(i, 3);
      // A host may escape only non-ASCII bytes, except "%25" that starts an IPv6 zone.
      if (mode == Encoding::kHost && text::HexDigitValue(s[i + 1]) < 8 && esc != "%25") return NewEscapeError(esc);
      if (mode == Encoding::kZone) {
        // A zone may escape only what it could hold unescaped: a byte of a host name, any non-ASCII
        // byte (held raw, it is printed escaped, and must read back), and a space, which Windows uses.
        unsigned char v = static_cast<unsigned char>(text::HexDigitValue(s[i + 1]) << 4 | text::HexDigitValue(s[i + 2]));
        if (esc != "%25" && v != ' ' && v < 0x80 && ShouldEscape(v, Encoding::kHost)) return NewEscapeError(esc);
      }
      i += 3;
    } else {
      if ((mode == Encoding::kHost || mode == Encoding::kZone) && c < 0x80 && ShouldEscape(c, mode))
        return NewInvalidHostError(s.substr(i, 1));
      i++;
    }
  }

  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '%') {
      out += static_cast<char>(text::HexDigitValue(s[i + 1]) << 4 | text::HexDigitValue(s[i + 2]));
      i += 2;
    } else if (c == '+' && mode == Encoding::kQueryComponent) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string QueryEscape(std::string_view s) { return Escape(s, Encoding::kQueryComponent); }
Result<std::string> QueryUnescape(std::string_view s) { return Unescape(s, Encoding::kQueryComponent); }
std::string PathEscape(std::string_view s) { return Escape(s, Encoding::kPathSegment); }
Result<std::string> PathUnescape(std::string_view s) { return Unescape(s, Encoding::kPathSegment); }


}  // namespace qv::url

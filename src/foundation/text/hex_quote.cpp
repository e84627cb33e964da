#include "foundation/text/hex_quote.h"

#include "foundation/text/utf8.h"

namespace qv::text {

std::string QuoteWithHexEscapes(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80 || c < ' ') {
      // A valid multi-byte rune is escaped byte by byte; an invalid byte alone.
      size_t width = c < 0x80 ? 1 : DecodeRune(s, i).size;
      for (size_t j = 0; j < width; ++j) {
        auto b = static_cast<unsigned char>(s[i + j]);
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
      }
      i += width;
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += static_cast<char>(c);
    ++i;
  }
  out += '"';
  return out;
}

}  // namespace qv::text

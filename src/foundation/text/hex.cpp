/*
 * Encodes bytes as hexadecimal text and decodes them again. Decoding takes two characters at a
 * time and stops at the first bad digit, giving back an error and none of the bytes decoded so
 * far.
 */
#include "foundation/text/hex.h"

#include "foundation/text/unicode.h"
#include "foundation/text/utf8.h"

namespace qv::text {
namespace {


// fmt's %#U of the byte taken as a rune: U+0067 'g', and no quoted form when not printable.
Error InvalidByte(char c) {
  // Goes through unsigned char so that a byte above 0x7F is not sign-extended where char is
  // signed: 0xFF is reported as U+00FF.
  char32_t r = static_cast<unsigned char>(c);
  std::string text = fmt::format("encoding/hex: invalid byte: U+{:04X}", static_cast<uint32_t>(r));
  if (IsPrint(r)) {
    text += " '";
    AppendRune(text, r);
    text += '\'';
  }
  return Error::New(std::move(text));
}

}  // namespace

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string HexEncode(std::string_view src) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(src.size() * 2);
  for (char c : src) {
    auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

Result<std::string> HexDecode(std::string_view src) {
  std::string out;
  out.reserve(src.size() / 2);
  // j marks the second digit of a pair. For "abc" it ends at 3, so j - 1 is the unpaired last
  // character checked below.
  size_t j = 1;
  for (; j < src.size(); j += 2) {
    int a = HexDigitValue(src[j - 1]);
    int b = HexDigitValue(src[j]);
    if (a < 0) return InvalidByte(src[j - 1]);
    if (b < 0) return InvalidByte(src[j]);
    out += static_cast<char>(a << 4 | b);
  }
  if (src.size() % 2 == 1) {
    if (HexDigitValue(src[j - 1]) < 0) return InvalidByte(src[j - 1]);
    return Error::New("encoding/hex: odd length hex string");
  }
  return out;
}

}  // namespace qv::text

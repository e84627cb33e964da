// UTF-8 decoding and encoding, one rune at a time. Invalid bytes decode as U+FFFD with size 1, so a
// walk over any byte string always advances.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::text {

constexpr char32_t kRuneError = 0xFFFD;
constexpr char32_t kMaxRune = 0x10FFFF;

struct DecodedRune {
  char32_t rune;
  size_t size;  // bytes consumed: 0 only at the end of the text
};

// The rune starting at pos. An invalid or truncated sequence, a surrogate or an over-long form
// gives {kRuneError, 1}; pos at or past the end gives {kRuneError, 0}.
DecodedRune DecodeRune(std::string_view s, size_t pos = 0);

// Appends the UTF-8 form of r; invalid runes (surrogates, beyond kMaxRune) append U+FFFD.
void AppendRune(std::string& out, char32_t r);
std::string EncodeRune(char32_t r);

// True when every byte sequence of s is valid UTF-8.
bool ValidUTF8(std::string_view s);

}  // namespace qv::text

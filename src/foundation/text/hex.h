// Hexadecimal text of bytes as Go's encoding/hex writes and reads it: lower-case digits out, either
// case in, with Go's error texts ("encoding/hex: invalid byte: U+0067 'g'",
// "encoding/hex: odd length hex string").
#pragma once

#include <string>
#include <string_view>

#include "foundation/errors.h"

namespace qv::text {

// The value of one hexadecimal digit of either case, or -1.
int HexDigitValue(char c);

std::string HexEncode(std::string_view src);
// A bad digit is reported before an odd length, as Go does: "abz" names 'z', "abc" is odd.
Result<std::string> HexDecode(std::string_view src);

}  // namespace qv::text

#include "foundation/text/hex.h"

#include <gtest/gtest.h>

namespace qv::text {
namespace {

TEST(Hex, EncodeLowerDecodeEitherCase) {
  const std::string bytes("\x00\x01\xab\xcd\xef\xff", 6);
  EXPECT_EQ(HexEncode(bytes), "0001abcdefff");
  EXPECT_EQ(HexEncode(""), "");
  for (const char* text : {"0001abcdefff", "0001ABCDEFFF", "0001aBcDeFfF"}) {
    auto got = HexDecode(text);
    ASSERT_TRUE(got.ok()) << text;
    EXPECT_EQ(*got, bytes);
  }
  auto empty = HexDecode("");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, "");
}

TEST(Hex, Errors) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"0", "encoding/hex: odd length hex string"},
      {"30313", "encoding/hex: odd length hex string"},
      {"ffeed", "encoding/hex: odd length hex string"},
      {"0g", "encoding/hex: invalid byte: U+0067 'g'"},
      {"00gg", "encoding/hex: invalid byte: U+0067 'g'"},
      {"zd4aa", "encoding/hex: invalid byte: U+007A 'z'"},  // a bad digit is named before the odd length
      {"d4aaz", "encoding/hex: invalid byte: U+007A 'z'"},
      {"0\x01", "encoding/hex: invalid byte: U+0001"},
      {"  ", "encoding/hex: invalid byte: U+0020 ' '"},
      {"''", "encoding/hex: invalid byte: U+0027 '''"},
      {"\xff" "0", "encoding/hex: invalid byte: U+00FF '\u00ff'"},  // a byte is shown as the rune of its value
      {"\xa0" "0", "encoding/hex: invalid byte: U+00A0"},
  };
  for (const auto& c : cases) {
    auto got = HexDecode(c.in);
    ASSERT_FALSE(got.ok()) << c.in;
    EXPECT_EQ(got.error().Message(), c.want) << c.in;
  }
}

}  // namespace
}  // namespace qv::text

#include "foundation/text/utf8.h"

#include <gtest/gtest.h>

namespace qv::text {
namespace {

TEST(UTF8, DecodeTable) {
  struct Case {
    std::string in;
    char32_t rune;
    size_t size;
  } cases[] = {
      {"a", U'a', 1},
      {"\xc3\xa9", U'\u00e9', 2},
      {"\xe2\x80\xa8", U'\u2028', 3},
      {"\xf0\x9f\x98\x80", U'\U0001F600', 4},
      {"\xff", kRuneError, 1},
      {"\xc0\x80", kRuneError, 1},          // over-long NUL
      {"\xed\xa0\x80", kRuneError, 1},      // surrogate
      {"\xe2\x80", kRuneError, 1},          // truncated
      {"\xf4\x90\x80\x80", kRuneError, 1},  // beyond U+10FFFF
      {"", kRuneError, 0},
  };
  for (const auto& c : cases) {
    auto d = DecodeRune(c.in);
    EXPECT_EQ(d.rune, c.rune) << c.in;
    EXPECT_EQ(d.size, c.size) << c.in;
  }
}

TEST(UTF8, EncodeRoundTripAndValidity) {
  for (char32_t r : {U'a', U'\u00e9', U'\u2028', U'\U0001F600'}) {
    std::string s = EncodeRune(r);
    EXPECT_EQ(DecodeRune(s).rune, r);
    EXPECT_TRUE(ValidUTF8(s));
  }
  EXPECT_EQ(EncodeRune(0xD800), "\xef\xbf\xbd");
  EXPECT_FALSE(ValidUTF8("ok\xff"));
}

}  // namespace
}  // namespace qv::text

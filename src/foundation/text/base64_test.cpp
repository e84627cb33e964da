#include "foundation/text/base64.h"

#include <gtest/gtest.h>

namespace qv::text {
namespace {

TEST(Base64, Encodings) {
  struct Case {
    std::string in;
    const char *std, *url, *raw_std, *raw_url;
  } cases[] = {
      {"", "", "", "", ""},
      {"f", "Zg==", "Zg==", "Zg", "Zg"},
      {"fo", "Zm8=", "Zm8=", "Zm8", "Zm8"},
      {"foo", "Zm9v", "Zm9v", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg==", "Zm9vYg", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE=", "Zm9vYmE", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff", "+/8=", "-_8=", "+/8", "-_8"},
      {std::string("\x00\x00\x3e", 3), "AAA+", "AAA-", "AAA+", "AAA-"},
  };
  for (const auto& c : cases) {
    struct Form {
      const Base64Encoding& enc;
      const char* text;
    } forms[] = {{kStdEncoding, c.std}, {kURLEncoding, c.url}, {kRawStdEncoding, c.raw_std},
                 {kRawURLEncoding, c.raw_url}};
    for (const auto& f : forms) {
      EXPECT_EQ(f.enc.Encode(c.in), f.text);
      auto back = f.enc.Decode(f.text);
      ASSERT_TRUE(back.ok()) << f.text << ": " << back.error().Message();
      EXPECT_EQ(*back, c.in) << f.text;
    }
  }
}

TEST(Base64, DecodeSkipsLineBreaks) {
  struct Case {
    const char* in;
    std::string want;
  } cases[] = {
      {"\n", ""},
      {"Zm9v\nYmFy\r\n", "foobar"},
      {"Zm\r\n9v", "foo"},
      {"YQ==\n", "a"},
      {"YQ=\r\n=", "a"},
      {"AAA=\n", std::string(2, '\0')},
  };
  for (const auto& c : cases) {
    auto got = kStdEncoding.Decode(c.in);
    ASSERT_TRUE(got.ok()) << c.in << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

TEST(Base64, CorruptInputOffsets) {
  struct Case {
    const Base64Encoding& enc;
    const char* in;
    int offset;
  } cases[] = {
      {kStdEncoding, "YQ=", 3},        // not enough padding
      {kStdEncoding, "YQ==YQ==", 4},   // data after the padding
      {kStdEncoding, "YWJjZ!Vm", 5},   // a stray character
      {kStdEncoding, "!!!!", 0},
      {kStdEncoding, "====", 0},
      {kStdEncoding, "x===", 1},
      {kStdEncoding, "=AAA", 0},
      {kStdEncoding, "A=AA", 1},
      {kStdEncoding, "AA=A", 2},
      {kStdEncoding, "AA==A", 4},
      {kStdEncoding, "AAA=AAAA", 4},
      {kStdEncoding, "AAAAA", 4},
      {kStdEncoding, "AAAAAA", 4},     // a padded form needs its padding
      {kStdEncoding, "A=", 1},
      {kStdEncoding, "A==", 1},
      {kStdEncoding, "AAAAAA=", 7},
      {kStdEncoding, "YWJjZA=====", 8},
      {kStdEncoding, "A!\n", 1},
      {kStdEncoding, "A=\n", 1},
      {kStdEncoding, "Y\n", 1},        // the offset counts back over sextets, not line breaks
      {kStdEncoding, "-_8=", 0},       // URL characters are not standard ones
      {kURLEncoding, "+/8=", 0},
      {kRawStdEncoding, "YQ==", 2},    // padding is a stray character without padding
      {kRawStdEncoding, "Y", 0},
      {kRawURLEncoding, "AAAAA", 4},
  };
  for (const auto& c : cases) {
    auto got = c.enc.Decode(c.in);
    ASSERT_FALSE(got.ok()) << c.in;
    EXPECT_EQ(got.error().Message(), "illegal base64 data at input byte " + std::to_string(c.offset)) << c.in;
  }
}

}  // namespace
}  // namespace qv::text

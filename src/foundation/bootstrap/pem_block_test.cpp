#include "foundation/bootstrap/pem_block.h"

#include <gtest/gtest.h>

namespace qv::bootstrap {
namespace {

// "hello" in base64 is aGVsbG8=.
TEST(DecodePem, FindsTheFirstWellFormedBlock) {
  struct Case {
    const char* name;
    std::string in;
    std::optional<std::string> type;  // nullopt: no block
    std::string bytes;
  };
  const Case cases[] = {
      {"plain", "-----BEGIN X-----\naGVsbG8=\n-----END X-----\n", "X", "hello"},
      {"any label, text around", "junk\n-----BEGIN RSA PUBLIC KEY-----\naGVs\nbG8=\n-----END RSA PUBLIC KEY-----\ntail",
       "RSA PUBLIC KEY", "hello"},
      {"crlf and blanks", "-----BEGIN X-----\r\naGVs bG8=\t\r\n-----END X-----  \r\n", "X", "hello"},
      {"headers", "-----BEGIN X-----\nProc-Type: 4,ENCRYPTED\n\naGVsbG8=\n-----END X-----\n", "X", "hello"},
      {"empty body", "-----BEGIN X-----\n-----END X-----\n", "X", ""},
      {"bad candidate skipped",
       "-----BEGIN A-----\n!!!!\n-----END A-----\n-----BEGIN B-----\naGVsbG8=\n-----END B-----\n", "B", "hello"},
      {"end label differs", "-----BEGIN X-----\naGVsbG8=\n-----END Y-----\n", std::nullopt, ""},
      {"text after end line", "-----BEGIN X-----\naGVsbG8=\n-----END X----- more\n", std::nullopt, ""},
      {"no end", "-----BEGIN X-----\naGVsbG8=\n", std::nullopt, ""},
      {"begin not at line start", "x-----BEGIN X-----\naGVsbG8=\n-----END X-----\n", std::nullopt, ""},
      {"nothing", "aGVsbG8=", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto got = DecodePem(c.in);
    ASSERT_EQ(got.has_value(), c.type.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->type, *c.type) << c.name;
    EXPECT_EQ(got->bytes, c.bytes) << c.name;
  }
}

TEST(EncodePem, LinesOfSixtyFourAndReadBack) {
  const std::string a48(48, 'a');  // exactly one full line of base64
  const std::string line = [] {
    std::string s;
    for (int i = 0; i < 16; ++i) s += "YWFh";
    return s;
  }();
  struct Case {
    std::string bytes, want;
  };
  const Case cases[] = {
      {"", "-----BEGIN T-----\n-----END T-----\n"},
      {"hello", "-----BEGIN T-----\naGVsbG8=\n-----END T-----\n"},
      {a48, "-----BEGIN T-----\n" + line + "\n-----END T-----\n"},
      {a48 + "a", "-----BEGIN T-----\n" + line + "\nYQ==\n-----END T-----\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    const std::string text = EncodePem("T", c.bytes);
    EXPECT_EQ(text, c.want);
    auto back = DecodePem(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->type, "T");
    EXPECT_EQ(back->bytes, c.bytes);
  }
}

}  // namespace
}  // namespace qv::bootstrap

#include "foundation/text/quote.h"

#include <gtest/gtest.h>

namespace qv::text {
namespace {

TEST(Quote, GoForms) {
  struct Case {
    std::string in;
    const char* quote;
    const char* ascii;
  } cases[] = {
      {"hello\n", R"("hello\n")", R"("hello\n")"},
      {std::string("\x00", 1), R"("\x00")", R"("\x00")"},
      {"\xff", R"("\xff")", R"("\xff")"},
      {"abc\xff" "def", R"("abc\xffdef")", R"("abc\xffdef")"},
      {"\xe6\x97", R"("\xe6\x97")", R"("\xe6\x97")"},  // a truncated rune is bytes
      {"日本", R"("日本")", R"("\u65e5\u672c")"},
      {"\u2028", R"("\u2028")", R"("\u2028")"},
      {"e\u0301", "\"e\u0301\"", R"("e\u0301")"},  // a combining mark is printable
      {"\ufffd", "\"\ufffd\"", R"("\ufffd")"},
      {"\a\b\f\r\n\t\v", R"("\a\b\f\r\n\t\v")", R"("\a\b\f\r\n\t\v")"},
      {"\\\"'", R"("\\\"'")", R"("\\\"'")"},
      {"\x7f\x04", R"("\x7f\x04")", R"("\x7f\x04")"},
      {"!\u00a0!\u2000!\u3000!", R"("!\u00a0!\u2000!\u3000!")", R"("!\u00a0!\u2000!\u3000!")"},
      {"\u00ad\ufeff", R"("\u00ad\ufeff")", R"("\u00ad\ufeff")"},  // format characters
      {"\u0378", R"("\u0378")", R"("\u0378")"},                    // unassigned
      {"\U0001F600", "\"\U0001F600\"", R"("\U0001f600")"},
      {"\U0001E030", "\"\U0001E030\"", R"("\U0001e030")"},  // assigned in Unicode 15.0
      {"\U000E0001\U0010FFFF", R"("\U000e0001\U0010ffff")", R"("\U000e0001\U0010ffff")"},
      {"", R"("")", R"("")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Quote(c.in), c.quote) << c.quote;
    EXPECT_EQ(QuoteASCII(c.in), c.ascii) << c.ascii;
  }
}

TEST(Quote, Runes) {
  struct Case {
    char32_t r;
    const char* want;
  } cases[] = {
      {'a', "'a'"},           {'\'', R"('\'')"},      {'"', R"('"')"},         {0x263A, "'\u263a'"},
      {'\n', R"('\n')"},      {0x04, R"('\x04')"},    {0x2028, R"('\u2028')"}, {0xFFFD, "'\ufffd'"},
      {0xD800, "'\ufffd'"},   {0x110000, "'\ufffd'"}, {0x10FFFF, R"('\U0010ffff')"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteRune(c.r), c.want) << c.want;
}

TEST(Quote, Backquote) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"abc", "`abc`"},
      {"", "``"},
      {"a\tb", "`a\tb`"},  // tab is the one control character allowed
      {"日本 ☺", "`日本 ☺`"},
      {"\u2028", "`\u2028`"},  // multi-byte runes other than the BOM are taken as they are
      {"a`b", R"("a`b")"},
      {"a\nb", R"("a\nb")"},
      {"\x7f", R"("\x7f")"},
      {"\xff", R"("\xff")"},
      {"\ufeffx", R"("\ufeffx")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Backquote(c.in), c.want) << c.want;
    EXPECT_EQ(CanBackquote(c.in), c.want[0] == '`') << c.want;
  }
}

TEST(Unquote, Literals) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {R"("")", ""},
      {R"("hello world")", "hello world"},
      {R"("a\nb")", "a\nb"},
      {R"("\a\b\f\n\r\t\v\\\"")", "\a\b\f\n\r\t\v\\\""},
      {R"("\xFF\377")", "\xff\xff"},
      {R"("\u1234\U00010111")", "\u1234\U00010111"},
      {R"("'")", "'"},
      {R"("${file(\"foo\")}")", R"(${file("foo")})"},
      {"\"\xc0\"", "\ufffd"},  // invalid UTF-8 inside quotes reads as U+FFFD
      {"\"\\t\xc0\"", "\t\ufffd"},
      {"'a'", "a"},
      {"'☹'", "☹"},
      {R"('\'')", "'"},
      {R"('"')", "\""},
      {R"('\x10')", "\x10"},
      {"''", ""},  // accepted by Go's reader as well
      {"`a\\n`", "a\\n"},
      {"`a\rb`", "ab"},  // raw strings drop carriage returns
      {"`\n`", "\n"},
  };
  for (const auto& c : cases) {
    auto got = Unquote(c.in);
    ASSERT_TRUE(got.ok()) << c.in;
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

TEST(Unquote, InvalidSyntax) {
  const std::string cases[] = {
      "",         "\"",       "\"a",       "\"'",        "b\"",          R"("\")",     R"("\9")",
      R"("\19")", R"("\129")", R"('\')",   R"('\9')",    R"('\400')",    "'ab'",       R"("\x1!")",
      R"("\U12345678")",      R"("\z")",   "`",          "`xxx",         "``x\r",      "`\"",
      R"("\'")",  R"('\"')",  "\"\n\"",    "\"\\n\n\"",  "'\n'",         "`1`9`",      "1231",
      R"('\xF')", R"(""12345")",           R"("\udead")", R"("\ud83d\ude4f")",
  };
  for (const auto& in : cases) {
    auto got = Unquote(in);
    ASSERT_FALSE(got.ok()) << in;
    EXPECT_EQ(got.error().Message(), "invalid syntax") << in;
  }
}

TEST(Unquote, ReadsBackEveryQuote) {
  const std::string cases[] = {
      "", "plain", "tab\there", "\x01\x7f\xff\xfe", "日本\u2028\u00a0", "\U0001F600\U000E0001", "\"`'\\",
      std::string("nul\x00in", 6),
  };
  for (const auto& s : cases) {
    for (const std::string& q : {Quote(s), QuoteASCII(s), Backquote(s)}) {
      auto got = Unquote(q);
      ASSERT_TRUE(got.ok()) << q;
      EXPECT_EQ(*got, s) << q;
    }
  }
}

}  // namespace
}  // namespace qv::text

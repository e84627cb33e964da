/*
 * Checks the JSON writer from its smallest parts up: the literal of one string, the text of one
 * float, then whole values built through Writer calls. AppendQuoted, AppendFloat and Writer all
 * add to a string the test owns, so each check starts from an empty string and compares all of it
 * at the end. Failures are read from the returned Error or, for a Writer, from error() after the
 * calls.
 */
#include "foundation/json/writer.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace qv::json {
namespace {

std::string Quoted(std::string_view s, bool html = true) {
  std::string out;
  AppendQuoted(out, s, html);
  return out;
}

TEST(AppendQuoted, EscapesAsGo) {
  struct Case {
    // A std::string and not a pointer, because one row starts with a NUL byte: it is built with an
    // explicit length of 3, where a plain literal would end at once and give an empty input.
    std::string in;
    bool html;
    std::string want;
  } cases[] = {
      {"plain", true, R"("plain")"},
      {"<a href=\"x\">&</a>", true, R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"<&>", false, R"("<&>")"},
      {"back\\slash", true, R"("back\\slash")"},
      {"\n\r\t", true, R"("\n\r\t")"},
      {"\b\f", true, R"("\b\f")"},
      {std::string("\x00\x01\x1f", 3), true, R"("\u0000\u0001\u001f")"},
      {"\x7f", true, "\"\x7f\""},
      {"line\u2028para\u2029", true, R"("line\u2028para\u2029")"},
      {"line\u2028", false, R"("line\u2028")"},
      {"caf\u00e9 \U0001F600", true, "\"caf\u00e9 \U0001F600\""},
      {"bad\xff", true, R"("bad\ufffd")"},
      {"cut\xc3", true, R"("cut\ufffd")"},
      {"\xed\xa0\x80", true, R"("\ufffd\ufffd\ufffd")"},  // an encoded surrogate is three bad bytes
      {"\xc0\xaf", true, R"("\ufffd\ufffd")"},             // over-long '/'
  };
  for (const auto& c : cases) EXPECT_EQ(Quoted(c.in, c.html), c.want) << c.in;
}

TEST(AppendFloat, GoText) {
  struct Case {
    double v;
    // The float rows are widened when stored in v, so 0.1f arrives as about 0.100000001490116.
    // Only a bit size of 32 lets the shortest digits that give back the same float, 0.1, be found.
    int bits;
    const char* want;
  } cases[] = {
      {0, 64, "0"},
      {-0.0, 64, "-0"},
      {1.5, 64, "1.5"},
      {3, 64, "3"},
      {0.1, 64, "0.1"},
      {0.000001, 64, "0.000001"},
      {1e-7, 64, "1e-7"},
      {1.2345e-7, 64, "1.2345e-7"},
      {-1e-10, 64, "-1e-10"},
      {123456789, 64, "123456789"},
      {1e20, 64, "100000000000000000000"},
      {1e21, 64, "1e+21"},
      {-1.5e300, 64, "-1.5e+300"},
      {5e-324, 64, "5e-324"},
      {0.1f, 32, "0.1"},
      {1e21f, 32, "1e+21"},
      {1e20f, 32, "100000000000000000000"},
  };
  for (const auto& c : cases) {
    std::string out;
    // An Error tests true when it holds a failure, so false here means success.
    EXPECT_FALSE(AppendFloat(out, c.v, c.bits));
    EXPECT_EQ(out, c.want) << c.v;
  }
}

TEST(AppendFloat, NotANumberIsAnError) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {std::nan(""), "json: unsupported value: NaN"},
      {std::numeric_limits<double>::infinity(), "json: unsupported value: +Inf"},
      {-std::numeric_limits<double>::infinity(), "json: unsupported value: -Inf"},
  };
  for (const auto& c : cases) {
    std::string out;
    Error err = AppendFloat(out, c.v);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), c.want);
  }
}

// {"a":[1,2],"b":{},"c":[],"d":{"e":null}} written with the given layout.
std::string Sample(WriterOptions opt) {
  std::string out;
  Writer w(out, opt);
  w.BeginObject();
  w.Key("a");
  w.BeginArray();
  w.Int(1);
  w.Int(2);
  w.EndArray();
  w.Key("b");
  w.BeginObject();
  w.EndObject();
  w.Key("c");
  w.BeginArray();
  w.EndArray();
  w.Key("d");
  w.BeginObject();
  w.Key("e");
  w.Null();
  w.EndObject();
  w.EndObject();
  // The last EndObject closes the outermost object, which completes the top-level value that
  // done() reports.
  EXPECT_TRUE(w.done());
  return out;
}

// Empty containers stay {} and [] in every layout, and an empty indent still breaks lines. In the
// last row the first line has no prefix, while the 1 at depth two gets a newline, the prefix and
// two tabs.
TEST(Writer, Layouts) {
  struct Case {
    WriterOptions opt;
    std::string want;
  } cases[] = {
      {{}, R"({"a":[1,2],"b":{},"c":[],"d":{"e":null}})"},
      {{true, "", "  "},
       "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {},\n  \"c\": [],\n  \"d\": {\n    \"e\": null\n  }\n}"},
      {{true, "", " "}, "{\n \"a\": [\n  1,\n  2\n ],\n \"b\": {},\n \"c\": [],\n \"d\": {\n  \"e\": null\n }\n}"},
      {{true, "", ""}, "{\n\"a\": [\n1,\n2\n],\n\"b\": {},\n\"c\": [],\n\"d\": {\n\"e\": null\n}\n}"},
      {{true, "> ", "\t"},
       "{\n> \t\"a\": [\n> \t\t1,\n> \t\t2\n> \t],\n> \t\"b\": {},\n> \t\"c\": [],\n> \t\"d\": {\n> \t\t\"e\": "
       "null\n> \t}\n> }"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sample(c.opt), c.want);
}

TEST(Writer, Scalars) {
  std::string out;
  Writer w(out);
  w.BeginArray();
  w.Int(std::numeric_limits<std::int64_t>::min());
  // 18446744073709551615 does not fit in int64_t and a double cannot hold it exactly, so a detour
  // through either would change the digits.
  w.Uint(std::numeric_limits<std::uint64_t>::max());
  w.Bool(true);
  w.Bool(false);
  w.String("x<y");
  w.Float(2.5);
  w.EndArray();
  EXPECT_EQ(out, R"([-9223372036854775808,18446744073709551615,true,false,"x\u003cy",2.5])");
  EXPECT_FALSE(w.error());
}

TEST(Writer, FloatErrorIsKept) {
  std::string out;
  Writer w(out);
  w.BeginArray();
  w.Float(std::nan(""));
  // A second, different failure: the message checked below shows which of the two was kept.
  w.Float(std::numeric_limits<double>::infinity());
  w.EndArray();
  ASSERT_TRUE(w.error());
  EXPECT_EQ(w.error().Message(), "json: unsupported value: NaN");
}

// Only the spacing and the required escapes may change. Key order, the number text 2.50 and
// escapes already present, such as \/, come out as they went in.
TEST(Writer, RawIsCompactedAndEscaped) {
  struct Case {
    std::string raw;
    WriterOptions opt;
    std::string want;
  } cases[] = {
      {" { \"b\" : [1, 2.50 ] , \"a\":\"<x>\" } ", {}, R"({"b":[1,2.50],"a":"\u003cx\u003e"})"},
      {"\"caf\\u00e9\\/\"", {}, R"("caf\u00e9\/")"},
      {"\"\u2028\"", {}, R"("\u2028")"},
      {"[ ]", {}, "[]"},
      {"{\"a\":{\"b\":[]}}", {true, "", "  "}, "{\n  \"a\": {\n    \"b\": []\n  }\n}"},
  };
  for (const auto& c : cases) {
    std::string out;
    Writer w(out, c.opt);
    w.Raw(c.raw);
    EXPECT_FALSE(w.error()) << c.raw;
    EXPECT_EQ(out, c.want) << c.raw;
  }
}

// Raw text counts as the value of the preceding key, so the writer itself supplies the comma
// before "n".
TEST(Writer, RawInsideObject) {
  std::string out;
  Writer w(out);
  w.BeginObject();
  w.Key("k");
  w.Raw("{\"z\": 1}");
  w.Key("n");
  w.Raw("null");
  w.EndObject();
  EXPECT_EQ(out, R"({"k":{"z":1},"n":null})");
}

TEST(Writer, InvalidRawIsAnError) {
  // In order: no value at all, an unclosed object, a trailing comma, two values in one text, and a
  // literal cut short.
  for (std::string_view raw : {"", "{", "[1,]", "1 2", "nul"}) {
    std::string out;
    Writer w(out);
    w.Raw(raw);
    EXPECT_TRUE(w.error()) << raw;
  }
}

}  // namespace
}  // namespace qv::json

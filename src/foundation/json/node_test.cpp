#include "foundation/json/node.h"

#include <gtest/gtest.h>

namespace qv::json {
namespace {

TEST(Parse, KeepsRawBytesOfEveryValue) {
  std::string text = R"( { "a" : [ 1.50 , -0, 18446744073709551616 ] , "s":"x\u0062", "o" : { } , "n":null, "t":true, "a":false } )";
  Result<Node> root = Parse(text);
  ASSERT_TRUE(root) << root.error().Message();
  ASSERT_EQ(root->kind(), Kind::kObject);
  EXPECT_EQ(root->raw(), text.substr(1, text.size() - 2));
  const auto& m = root->members();
  ASSERT_EQ(m.size(), 6u);  // the repeated key is kept, in input order
  EXPECT_EQ(m[0].key, "a");
  EXPECT_EQ(m[0].value.raw(), "[ 1.50 , -0, 18446744073709551616 ]");
  ASSERT_EQ(m[0].value.items().size(), 3u);
  EXPECT_EQ(m[0].value.items()[0].number(), "1.50");
  EXPECT_EQ(m[0].value.items()[1].number(), "-0");
  EXPECT_EQ(m[0].value.items()[2].number(), "18446744073709551616");
  EXPECT_EQ(m[1].value.string(), "xb");
  EXPECT_EQ(m[1].value.raw(), R"("x\u0062")");
  EXPECT_EQ(m[2].value.raw(), "{ }");
  EXPECT_TRUE(m[3].value.is_null());
  EXPECT_EQ(m[4].value.raw(), "true");
  EXPECT_TRUE(m[4].value.boolean());
  EXPECT_EQ(m[5].key, "a");
  EXPECT_EQ(m[5].value.kind(), Kind::kBool);
}

TEST(Parse, NestedArraysOfObjects) {
  Result<Node> root = Parse(R"([{"k":[{"x":"y\"z"}]},[],"e"])");
  ASSERT_TRUE(root);
  ASSERT_EQ(root->items().size(), 3u);
  const Node& inner = root->items()[0].members()[0].value;
  EXPECT_EQ(inner.raw(), R"([{"x":"y\"z"}])");
  EXPECT_EQ(inner.items()[0].members()[0].value.string(), "y\"z");
  EXPECT_EQ(root->items()[1].raw(), "[]");
  EXPECT_EQ(root->items()[2].raw(), "\"e\"");
}

TEST(Parse, SyntaxErrors) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {"{\"a\":", "unexpected end of JSON input"},
      {"[1,2", "unexpected end of JSON input"},
      {"{x}", "invalid character 'x' in JSON input at offset 1"},
      {"[1,]", "invalid character ']' in JSON input at offset 3"},
      {"1 2", "invalid character '2' in JSON input at offset 2"},
  };
  for (const auto& c : cases) {
    Result<Node> root = Parse(c.text);
    ASSERT_FALSE(root) << c.text;
    EXPECT_EQ(root.error().Message(), c.want) << c.text;
    EXPECT_NE(root.error().As<SyntaxError>(), nullptr);
  }
}

TEST(Parse, RefusesNestingDeeperThanTenThousand) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  Result<Node> deepest = Parse(nested(10000));
  ASSERT_TRUE(deepest) << deepest.error().Message();
  EXPECT_EQ(deepest->items().size(), 1u);
  Result<Node> deeper = Parse(nested(10001));
  ASSERT_FALSE(deeper);
  EXPECT_EQ(deeper.error().Message(), "exceeded max depth");
  // Half a megabyte of openings, which would exhaust the stack of any recursive walk, is refused too.
  Result<Node> huge = Parse(std::string(500000, '[') + "{\"a\":" + std::string(500000, '{'));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().Message(), "exceeded max depth");
}

TEST(Parse, KeepsTheBytesOfNumbersBeyondTheFloatRange) {
  Result<Node> root = Parse(R"([1e400, "1e400", -2E+999,3])");
  ASSERT_TRUE(root) << root.error().Message();
  ASSERT_EQ(root->items().size(), 4u);
  EXPECT_EQ(root->items()[0].number(), "1e400");
  EXPECT_EQ(root->items()[1].string(), "1e400");
  EXPECT_EQ(root->items()[2].number(), "-2E+999");
  EXPECT_EQ(root->items()[3].number(), "3");
  // A malformed number is still a syntax error.
  EXPECT_FALSE(Parse("[1e400e1]"));
}

// A number the grammar refuses is refused whatever its value: one beyond the float range gets the
// words its twin of the same length within the range gets, a byte order mark in front included.
TEST(Parse, RefusesMalformedNumbersBeyondTheFloatRange) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string text;
    std::string like;  // the same malformation within the float range
    std::string want;
  } cases[] = {
      {"5.e400", "5.e300", "invalid character 'e' in JSON input at offset 2"},
      {"[01e400]", "[01e300]", "invalid character '0' in JSON input at offset 6"},
      {"{\"a\":1.e999}", "{\"a\":1.e299}", "invalid character 'e' in JSON input at offset 7"},
      {"-01e400", "-01e300", "invalid character '0' in JSON input at offset 6"},
      {"[1.e400, 2]", "[1.e300, 2]", "invalid character 'e' in JSON input at offset 3"},
      {bom + "5.e400", bom + "5.e300", "invalid character 'e' in JSON input at offset 5"},
  };
  for (const Case& c : cases) {
    Result<Node> like = Parse(c.like);
    ASSERT_FALSE(like) << c.like;
    EXPECT_EQ(like.error().Message(), c.want) << c.like;
    Result<Node> root = Parse(c.text);
    if (root) {
      ADD_FAILURE() << testing::PrintToString(c.text) << " read as " << testing::PrintToString(root->raw());
      continue;
    }
    EXPECT_EQ(root.error().Message(), c.want) << c.text;
    ASSERT_NE(root.error().As<SyntaxError>(), nullptr) << c.text;
    EXPECT_EQ(root.error().As<SyntaxError>()->offset, like.error().As<SyntaxError>()->offset) << c.text;
  }
  // A well-formed one beyond the range still reads, its bytes kept, behind a byte order mark too.
  const std::string marked = bom + "[1e400]";
  Result<Node> huge = Parse(marked);
  ASSERT_TRUE(huge) << huge.error().Message();
  EXPECT_EQ(huge->items().at(0).number(), "1e400");
}

// The offsets of the errors the second reader words itself count the byte order mark, as those it
// takes from the reference reader do.
TEST(Parse, CountsTheByteOrderMarkInTheDepthErrorOffset) {
  const std::string nested(10001, '[');
  Result<Node> plain = Parse(nested);
  Result<Node> marked = Parse("\xEF\xBB\xBF" + nested);
  ASSERT_FALSE(plain);
  ASSERT_FALSE(marked);
  EXPECT_EQ(marked.error().Message(), "exceeded max depth");
  ASSERT_NE(plain.error().As<SyntaxError>(), nullptr);
  ASSERT_NE(marked.error().As<SyntaxError>(), nullptr);
  EXPECT_EQ(marked.error().As<SyntaxError>()->offset, plain.error().As<SyntaxError>()->offset + 3);
}

}  // namespace
}  // namespace qv::json

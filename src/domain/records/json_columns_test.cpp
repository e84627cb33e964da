#include "domain/records/json_columns.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/json/node.h"

#include "foundation/json/json.h"

namespace qv::records {
namespace {

template <class T>
std::string M(const T& v) {
  Result<std::string> out = json::Marshal(v);
  return out ? *out : "error: " + out.error().Message();
}

TEST(RawJSON, NormalisedWhenWritten) {
  struct Case {
    std::string_view stored, want;
  } cases[] = {
      {"{ \"b\": 1, \"a\": [true, null, \"x\"] }", "{\"a\":[true,null,\"x\"],\"b\":1}"},
      {"{\"k\":1,\"k\":2}", "{\"k\":2}"},
      {"[1.0, 1e3, 2.50, -0.0, 1E+21, 1e-7]", "[1,1000,2.5,-0,1e+21,1e-7]"},
      // Integers keep their digits past 2^53, where a float would round them.
      {"{\"exp\": 9007199254740993, \"n\": -12345678901234567890}",
       "{\"exp\":9007199254740993,\"n\":-12345678901234567890}"},
      {"\"<\\u0041>\"", "\"\\u003cA\\u003e\""},
      {"{\"z\":{\"y\":1,\"x\":2}}", "{\"z\":{\"x\":2,\"y\":1}}"},
  };
  for (const Case& c : cases) EXPECT_EQ(M(RawJSON{std::string(c.stored), true}), c.want) << c.stored;
  EXPECT_EQ(M(RawJSON{}), "null");
  EXPECT_EQ(M(RawJSON{"{", true}).substr(0, 7), "error: ");
  EXPECT_EQ(M(RawJSON{"", true}).substr(0, 7), "error: ");
  EXPECT_EQ(M(RawJSON{"1e400", true}).substr(0, 7), "error: ");
  EXPECT_EQ(M(RawJSON{"{\"a\":1e400}", true}).substr(0, 7), "error: ");
}

// Malformed numbers beyond the float range are no JSON, a byte order mark in front or not: normalising
// refuses them with the reader's syntax error, where a well-formed one fails as a type error.
TEST(JSONColumns, NormalisingRefusesMalformedHugeNumbers) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"5.e400", "invalid character 'e' in JSON input at offset 2"},
      {"[01e400]", "invalid character '0' in JSON input at offset 6"},
      {"{\"a\":1.e999}", "invalid character 'e' in JSON input at offset 7"},
      {"\xEF\xBB\xBF" "5.e400", "invalid character 'e' in JSON input at offset 5"},
  };
  for (const Case& c : cases) {
    Result<std::string> normal = NormalizeJSON(c.text);
    if (normal) {
      ADD_FAILURE() << ::testing::PrintToString(c.text) << " normalised to " << *normal;
      continue;
    }
    EXPECT_EQ(normal.error().Message(), c.want) << c.text;
    EXPECT_FALSE(json::IsTypeError(normal.error())) << c.text;
  }
  Result<std::string> huge = NormalizeJSON("\xEF\xBB\xBF" "5e400");
  ASSERT_FALSE(huge);
  EXPECT_TRUE(json::IsTypeError(huge.error())) << huge.error().Message();
}

TEST(RawJSON, ReadKeepsTheTextAsReceived) {
  RawJSON r{"old", true};
  ASSERT_FALSE(json::Unmarshal("{ \"b\" : 1 }", r));
  EXPECT_EQ(r, (RawJSON{"{ \"b\" : 1 }", true}));
  ASSERT_FALSE(json::Unmarshal("null", r));
  EXPECT_EQ(r, RawJSON{});
  EXPECT_EQ(RawJSON{}.Value(), db::Value::Null());
  EXPECT_EQ((RawJSON{"{}", true}.Value()), db::Value::OfText("{}"));
  ASSERT_FALSE(r.Scan(db::Value::OfBytes("[1]")));
  EXPECT_EQ(r, (RawJSON{"[1]", true}));
  ASSERT_FALSE(r.Scan(db::Value::Null()));
  EXPECT_EQ(r, RawJSON{});
}

TEST(JSONStringArray, Forms) {
  EXPECT_EQ(M(JSONStringArray{}), "null");
  EXPECT_EQ(M(JSONStringArray(json::List<std::string>::Empty())), "[]");
  EXPECT_EQ(M(JSONStringArray{"a", "b"}), "[\"a\",\"b\"]");
  EXPECT_EQ(JSONStringArray{}.Value(), db::Value::Null());
  EXPECT_EQ(JSONStringArray(json::List<std::string>::Empty()).Value(), db::Value::OfBytes("[]"));
  EXPECT_EQ((JSONStringArray{"a&b"}.Value()), db::Value::OfBytes("[\"a\\u0026b\"]"));

  JSONStringArray a;
  ASSERT_FALSE(json::Unmarshal("[\"x\"]", a));
  EXPECT_EQ(a, (JSONStringArray{"x"}));
  ASSERT_FALSE(json::Unmarshal("null", a));
  EXPECT_TRUE(a.is_null());

  struct Case {
    db::Value in;
    bool absent;
    std::vector<std::string> want;
    bool fails;
  } cases[] = {
      {db::Value::OfBytes("[\"p\",\"q\"]"), false, {"p", "q"}, false},
      {db::Value::OfText("[]"), false, {}, false},
      {db::Value::Null(), true, {}, false},
      {db::Value::OfBytes(""), true, {}, false},
      {db::Value::OfInt64(3), true, {}, false},
      {db::Value::OfText("[1"), true, {}, true},
      {db::Value::OfText("{}"), true, {}, true},
  };
  for (const Case& c : cases) {
    JSONStringArray v{"old"};
    Error err = v.Scan(c.in);
    EXPECT_EQ(static_cast<bool>(err), c.fails) << c.in.TypeName();
    if (c.fails) continue;
    EXPECT_EQ(v.is_null(), c.absent);
    EXPECT_EQ(v.items(), c.want);
  }
}

TEST(JSONStringMap, Forms) {
  EXPECT_EQ(M(JSONStringMap{}), "null");
  EXPECT_EQ(M(JSONStringMap(json::Map<std::string>::Empty())), "{}");
  JSONStringMap m{{"z", "1"}, {"a", "2"}};
  EXPECT_EQ(M(m), "{\"a\":\"2\",\"z\":\"1\"}");
  EXPECT_EQ(m.Value(), db::Value::OfBytes("{\"a\":\"2\",\"z\":\"1\"}"));
  EXPECT_EQ(JSONStringMap{}.Value(), db::Value::Null());

  JSONStringMap back;
  ASSERT_FALSE(back.Scan(m.Value()));
  EXPECT_EQ(back, m);
  ASSERT_FALSE(back.Scan(db::Value::OfText("")));
  EXPECT_TRUE(back.is_null());
  EXPECT_TRUE(back.Scan(db::Value::OfText("[\"a\"]")));
  ASSERT_FALSE(json::Unmarshal("{\"k\":\"v\"}", back));
  EXPECT_EQ(back, (JSONStringMap{{"k", "v"}}));
  ASSERT_FALSE(json::Unmarshal("null", back));
  EXPECT_TRUE(back.is_null());
}

TEST(VariableStringArray, ReadsThreeShapes) {
  struct Case {
    std::string_view in;
    std::vector<std::string> want;
    bool absent;
    std::string_view err;
  } cases[] = {
      {"null", {"old"}, false, ""},
      {"[\"a\",\"b\"]", {"a", "b"}, false, ""},
      {"[]", {}, false, ""},
      {"\"one\"", {"one"}, false, ""},
      {"12", {"old"}, false, ""},
      {"{\"a\":1}", {"old"}, false, ""},
      {"true", {"old"}, false, ""},
      {"[\"a\", 1.5, \"c\"]", {"a"}, false, "cannot unmarshal array element 1.5 to string"},
      {"[null]", {}, false, "cannot unmarshal array element <nil> to string"},
      {"[[1,\"x\"]]", {}, false, "cannot unmarshal array element []interface {}{1, \"x\"} to string"},
      {"[{\"b\":false,\"a\":1e6}]", {}, false,
       "cannot unmarshal array element map[string]interface {}{\"a\":1e+06, \"b\":false} to string"},
      {"[", {"old"}, false, "*"},
  };
  for (const Case& c : cases) {
    VariableStringArray v{"old"};
    Error err = json::Unmarshal(c.in, v);
    if (c.err == "*") EXPECT_TRUE(err) << c.in;
    else EXPECT_EQ(err ? err.Message() : "", c.err) << c.in;
    EXPECT_EQ(v.items(), c.want) << c.in;
  }
  VariableStringArray fresh;
  ASSERT_FALSE(json::Unmarshal("null", fresh));
  EXPECT_TRUE(fresh.is_null());
  EXPECT_EQ(M(fresh), "null");
  EXPECT_EQ(M(VariableStringArray{"x"}), "[\"x\"]");
}

TEST(JSONColumns, WalksDocumentsAsDeepAsTheReaderAllows) {
  const size_t depth = 9999;  // with the object and its inner array: 10,000 levels
  std::string doc = std::string(depth - 1, '[') + "{\"b\":1,\"a\":[2]}" + std::string(depth - 1, ']');
  Result<std::string> normal = NormalizeJSON(doc);
  ASSERT_TRUE(normal) << normal.error().Message();
  EXPECT_EQ(*normal, std::string(depth - 1, '[') + "{\"a\":[2],\"b\":1}" + std::string(depth - 1, ']'));

  Result<json::Node> root = json::Parse(doc);
  ASSERT_TRUE(root);
  std::string literal = GoSyntaxOfJSON(*root);
  std::string want;
  for (size_t i = 0; i + 1 < depth; ++i) want += "[]interface {}{";
  want += "map[string]interface {}{\"a\":[]interface {}{2}, \"b\":1}" + std::string(depth - 1, '}');
  EXPECT_EQ(literal, want);
}

}  // namespace
}  // namespace qv::records

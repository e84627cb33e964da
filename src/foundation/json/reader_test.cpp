#include "foundation/json/reader.h"

#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/json/node.h"

namespace qv::json {
namespace {

// Follows every container and keeps nothing: what ParseInto accepts then depends on the reader alone.
struct Follower : ValueSink {
  bool Enter(Kind) override { return true; }
  void Leave() override {}
  void Key(std::string) override {}
  void Value(Node) override {}
};

// The reader must accept exactly the documents nlohmann's strict reader accepts (the reference whose
// error texts are reported), for texts free of numbers beyond the float range.
void ExpectSameVerdict(const std::string& text) {
  Follower sink;
  bool ours = detail::ReadDocument(text, &sink, nullptr);
  bool reference = nlohmann::json::accept(text);
  EXPECT_EQ(ours, reference) << "text: " << testing::PrintToString(text);
  Node root;
  EXPECT_EQ(detail::ReadDocument(text, nullptr, &root), reference) << "tree, text: " << testing::PrintToString(text);
  EXPECT_EQ(detail::ReadDocument(text, nullptr, nullptr), reference) << "check, text: " << testing::PrintToString(text);
}

TEST(ReadDocument, AcceptsWhatTheReferenceAccepts) {
  for (const char* text : {
           "", " ", "null", "nul", "nullx", "true", "tru", "false ", " [ ] ", "{ }", "[1,]", "[,1]", "{\"a\"}",
           "{\"a\":}", "{\"a\":1,}", "{\"a\" : 1 , \"b\":[true,false,null]}", "{1:2}", "[1 2]", "[1,,2]",
           "0", "-0", "01", "-01", "1.", "1.5", ".5", "-", "+1", "1e", "1e+", "1e-7", "1E+21", "1.5e3x", "-1.0e-0",
           "\"\"", "\"a\\\"b\"", "\"\\/\\b\\f\\n\\r\\t\"", "\"\\x\"", "\"\\u00e9\"", "\"\\u00G9\"", "\"\\u12\"",
           "\"\\ud83d\\ude00\"", "\"\\ud83d\"", "\"\\ud83dx\"", "\"\\ude00\"", "\"\\ud83d\\u0041\"", "\"\\u0000\"",
           "\"tab\there\"", "\"\x7f\"", "\"caf\xc3\xa9\"", "\"\xc3\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"",
           "\"\xf4\x8f\xbf\xbf\"", "\"\xf4\x90\x80\x80\"", "\"\xe2\x80\xa8\"", "\"\xff\"", "\"open", "[\"a\",\"b\"",
           "\xEF\xBB\xBF[1]", "\xEF\xBB[1]", "[1]\xEF\xBB\xBF", "[1] [2]", "[1]\n", "\t{\r\n}\n", "[1]\0",
           "{\"a\":{\"b\":{\"c\":[[[]]]}}}", "[{\"k\\u0041\":1}]", "{\"\xc3\xa9\":\"\xe2\x82\xac\"}",
       }) {
    ExpectSameVerdict(text);
  }
  ExpectSameVerdict(std::string("[1]\0", 4));
  ExpectSameVerdict(std::string("[1] \0x", 6));
  ExpectSameVerdict(std::string("[1,\0]", 5));
  ExpectSameVerdict(std::string("\"a\0b\"", 5));
}

// Random edits of small documents, from a fixed seed: every byte class the grammar cares about.
TEST(ReadDocument, AcceptsWhatTheReferenceAcceptsAfterRandomEdits) {
  const std::vector<std::string> seeds = {
      R"({"id":1,"name":"a b","list":[1,-2.5,true,false,null],"o":{"k":"\u00e9\n"}})",
      R"([{"x":[]},{"y":{}},"\ud83d\ude00",0,-0.25])",
      "{\"s\":\"caf\xc3\xa9 \xe2\x82\xac\",\"n\":12.5}",
  };
  const std::string alphabet = "{}[]:,\"\\ u0123456789abcdefE.-+tnlrsx\t\n\x01\x7f\xc3\xa9\xe2\x82\xac\xff\xed\xa0";
  std::mt19937 rng(40);
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[rng() % seeds.size()];
    int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      size_t at = rng() % text.size();
      char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 4) {
        case 0: text[at] = c; break;
        case 1: text.insert(text.begin() + static_cast<long>(at), c); break;
        case 2: text.erase(at, 1); break;
        default: text.resize(at); break;
      }
    }
    ExpectSameVerdict(text);
    if (HasFailure()) return;
  }
}

// The text of strings is decoded as the reference decodes it, escapes, surrogate pairs and all.
TEST(ReadDocument, DecodesStringsAsTheReference) {
  for (const char* text : {R"("plain")", R"("a\"b\\c\/d")", R"("\b\f\n\r\t")", R"("\u0041\u00e9\u20ac\uFFFF")",
                           R"("\ud83d\ude00!")", R"("\u0000x")", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\"", R"("")"}) {
    Result<Node> root = Parse(text);
    ASSERT_TRUE(root) << text;
    EXPECT_EQ(root->string(), nlohmann::json::parse(text).get<std::string>()) << text;
    EXPECT_EQ(root->raw(), text);
  }
}

// Counting sizes a list before it is read: the elements from a given one to the closing bracket, or
// 0 wherever the structure stops making sense before that bracket.
TEST(CountArrayElements, CountsToTheClosingBracketOrGivesUp) {
  struct Case {
    std::string text;
    size_t from;
    size_t want;
  };
  for (const Case& c : std::vector<Case>{
           {"[1]", 1, 1},
           {"[1,2,3]", 1, 3},
           {"[1,2,3]", 3, 2},
           {R"([{"a":[1,2]},{"b":{"c":[]}}] ,4)", 1, 2},
           {R"(["],[", "\"]", "\\", "\\\"],"] )", 1, 4},
           {"[ 1 ,\n2\t,\r{ } ]", 2, 3},
           {R"({"x":[{"n":1},{"n":2}],"y":[3]})", 6, 2},
           {"[1,2", 1, 0},             // cut short
           {R"(["open])", 1, 0},       // unclosed string
           {R"(["a\"])", 1, 0},        // the quote is escaped
           {"[1,,2]", 1, 0},           // an empty element
           {"[1,2,]", 1, 0},           // a trailing comma
           {"[{1,2]}]", 1, 0},         // brackets that do not match
           {"[1}", 1, 0},              // the array closed by a brace
           {"[1,2]", 99, 0},           // beyond the text
       }) {
    EXPECT_EQ(detail::CountArrayElements(c.text, c.from), c.want) << c.text << " from " << c.from;
  }
}

}  // namespace
}  // namespace qv::json

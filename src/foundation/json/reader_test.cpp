#include "foundation/json/reader.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "foundation/json/json.h"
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

// The reader must accept exactly the documents nlohmann's strict reader accepts (the reference its
// error texts are held to), for texts free of numbers beyond the float range.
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

// Texts made by one to three random edits (a byte replaced, inserted or erased, or the rest cut off)
// of one of the documents, from a fixed seed: every byte class the grammar cares about.
template <class Check>
void ForRandomEdits(const std::vector<std::string>& docs, unsigned seed, int rounds, Check check) {
  const std::string alphabet = "{}[]:,\"\\ u0123456789abcdefE.-+tnlrsx\t\n\x01\x7f\xc3\xa9\xe2\x82\xac\xff\xed\xa0";
  std::mt19937 rng(seed);
  for (int round = 0; round < rounds; ++round) {
    std::string text = docs[rng() % docs.size()];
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
    check(text);
    if (testing::Test::HasFailure()) return;
  }
}

TEST(ReadDocument, AcceptsWhatTheReferenceAcceptsAfterRandomEdits) {
  const std::vector<std::string> seeds = {
      R"({"id":1,"name":"a b","list":[1,-2.5,true,false,null],"o":{"k":"\u00e9\n"}})",
      R"([{"x":[]},{"y":{}},"\ud83d\ude00",0,-0.25])",
      "{\"s\":\"caf\xc3\xa9 \xe2\x82\xac\",\"n\":12.5}",
  };
  ForRandomEdits(seeds, 40, 20000, ExpectSameVerdict);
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

// The words of a refused document, through every entry point, against a reference: nlohmann's strict
// reader, with the mapping of its errors onto Go's forms that the project has always reported. Many
// malformed texts are made from a few documents (cut at every byte, a bad byte at every byte, bad
// escapes, bad UTF-8, malformed and huge numbers, deep nesting, trailing data) and each must be refused
// with the reference's text and offset, or read wherever the reference reads it.
constexpr size_t kMaxDepth = 10000;

// The reference: nlohmann's events over the text, a cursor walking alongside to place the depth
// error (it stands after the last value or key read), and nlohmann's errors put in Go's words.
class Reference {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  explicit Reference(std::string_view text) : text_(text), pos_(text.starts_with("\xEF\xBB\xBF") ? 3 : 0) {}

  bool null() { return Scalar(4); }
  bool boolean(bool v) { return Scalar(v ? 4 : 5); }
  bool number_integer(number_integer_t) { return Number(); }
  bool number_unsigned(number_unsigned_t) { return Number(); }
  bool number_float(number_float_t, const string_t&) { return Number(); }
  bool string(string_t&) { return String(); }
  bool key(string_t&) { return String(); }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return Open(); }
  bool start_array(std::size_t) { return Open(); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

  bool parse_error(std::size_t position, const std::string& last, const nlohmann::detail::exception& ex) {
    // What nlohmann says of the error itself, not of the text it read last (a string's own words).
    std::string_view what = ex.what();
    what = what.substr(0, what.find("; last read: "));
    size_t offset = position > 0 ? position - 1 : 0;
    std::string msg;
    if (ex.id == 406) {
      msg = "json: number out of range: " + last;
    } else if (what.find("unexpected end of input") != std::string_view::npos || offset >= text_.size()) {
      msg = "unexpected end of JSON input";
    } else {
      auto c = static_cast<unsigned char>(text_[offset]);
      std::string shown = c >= 0x20 && c < 0x7f ? std::string(1, static_cast<char>(c)) : fmt::format("\\x{:02x}", c);
      msg = fmt::format("invalid character '{}' in JSON input at offset {}", shown, offset);
    }
    Refuse(std::move(msg), offset);
    return false;
  }

  // The reference's outcome: empty when it reads the text.
  static std::optional<std::pair<std::string, size_t>> Verdict(std::string_view text) {
    Reference ref(text);
    std::string masked = MaskHugeNumbers(text);
    std::string_view input = masked.empty() ? text : std::string_view(masked);
    nlohmann::json::sax_parse(input.begin(), input.end(), &ref, nlohmann::json::input_format_t::json, true);
    return ref.refusal_;
  }

 private:
  // nlohmann stops at a number beyond the float range where Go reads on (the field it lands in fails),
  // so each well-formed one is shown to it as "0" padded with blanks to the same length.
  static std::string MaskHugeNumbers(std::string_view text) {
    std::string masked;
    size_t i = 0;
    while (i < text.size()) {
      char c = text[i];
      if (c == '"') {
        for (++i; i < text.size() && text[i] != '"'; ++i)
          if (text[i] == '\\') ++i;
        ++i;
        continue;
      }
      if (c != '-' && (c < '0' || c > '9')) {
        ++i;
        continue;
      }
      size_t start = i;
      while (i < text.size() && std::string_view("+-0123456789.eE").find(text[i]) != std::string_view::npos) ++i;
      std::string token(text.substr(start, i - start));
      if (IsHugeNumber(token)) {
        if (masked.empty()) masked.assign(text);
        masked[start] = '0';
        for (size_t k = start + 1; k < i; ++k) masked[k] = ' ';
      }
    }
    return masked;
  }

  // A number literal beyond the float range: nlohmann reads all of it and refuses it only for its range.
  static bool IsHugeNumber(const std::string& token) {
    struct RangeOnly : nlohmann::json_sax<nlohmann::json> {
      bool null() override { return true; }
      bool boolean(bool) override { return true; }
      bool number_integer(number_integer_t) override { return true; }
      bool number_unsigned(number_unsigned_t) override { return true; }
      bool number_float(number_float_t, const string_t&) override { return true; }
      bool string(string_t&) override { return true; }
      bool binary(binary_t&) override { return true; }
      bool start_object(std::size_t) override { return true; }
      bool key(string_t&) override { return true; }
      bool end_object() override { return true; }
      bool start_array(std::size_t) override { return true; }
      bool end_array() override { return true; }
      explicit RangeOnly(size_t size) : size(size) {}
      bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
        out_of_range = ex.id == 406 && position == size;
        return false;
      }
      size_t size;
      bool out_of_range = false;
    } sax(token.size());
    nlohmann::json::sax_parse(token, &sax);
    return sax.out_of_range;
  }

  void Refuse(std::string msg, size_t offset) {
    if (!refusal_) refusal_.emplace(std::move(msg), offset);
  }
  void Skip() {
    while (pos_ < text_.size() && std::string_view(" \t\n\r,:").find(text_[pos_]) != std::string_view::npos) ++pos_;
  }
  bool Scalar(size_t size) {
    Skip();
    pos_ += size;
    return true;
  }
  bool Number() {
    Skip();
    const std::string_view number_bytes = "+-0123456789.eE";
    while (pos_ < text_.size() && number_bytes.find(text_[pos_]) != std::string_view::npos) ++pos_;
    return true;
  }
  bool String() {
    Skip();
    for (++pos_; pos_ < text_.size() && text_[pos_] != '"'; ++pos_)
      if (text_[pos_] == '\\') ++pos_;
    ++pos_;
    return true;
  }
  bool Open() {
    if (depth_ >= kMaxDepth) {
      Refuse("exceeded max depth", pos_);
      return false;
    }
    ++depth_;
    return Scalar(1);
  }
  bool Close() {
    --depth_;
    return Scalar(1);
  }

  std::string_view text_;
  size_t pos_;
  size_t depth_ = 0;
  std::optional<std::pair<std::string, size_t>> refusal_;
};

struct Child {
  std::int64_t N = 0;
  QV_RECORD(Child, QV_FIELD(N, "n", "-"))
};

struct Entry {
  std::uint64_t Id = 0;
  std::string Name;
  List<std::string> Tags;
  std::optional<Child> Nested;
  std::vector<Child> Children;
  double Ratio = 0;
  QV_RECORD(Entry, QV_FIELD(Id, "id", "-"), QV_FIELD(Name, "name", "-"), QV_FIELD(Tags, "tags", "-"),
            QV_FIELD(Nested, "nested", "-"), QV_FIELD(Children, "children", "-"), QV_FIELD(Ratio, "ratio", "-"))
};

// Each entry point's refusal of text must be the reference's, words and offset; where the reference
// reads the text, no entry point may call it malformed.
void ExpectWordedAsTheReference(const std::string& text) {
  const auto want = Reference::Verdict(text);
  std::vector<std::pair<const char*, Error>> got;
  Result<Node> root = Parse(text);
  got.emplace_back("Parse", root ? Error() : root.error());
  Follower follower;
  got.emplace_back("ParseInto", ParseInto(text, follower));
  std::vector<Entry> list;
  got.emplace_back("Unmarshal into a list", Unmarshal(text, list));
  Entry one;
  got.emplace_back("Unmarshal into a record", Unmarshal(text, one));
  std::string consumed = text;
  std::vector<Entry> consuming;
  got.emplace_back("UnmarshalConsuming", UnmarshalConsuming(consumed, consuming));
  for (const auto& [entry, err] : got) {
    const SyntaxError* syntax = err.As<SyntaxError>();
    if (!want) {
      EXPECT_EQ(syntax, nullptr) << entry << " refused " << testing::PrintToString(text) << ": " << err.Message();
      continue;
    }
    ASSERT_NE(syntax, nullptr) << entry << " read " << testing::PrintToString(text) << ", the reference says "
                               << want->first;
    EXPECT_EQ(err.Message(), want->first) << entry << ", text " << testing::PrintToString(text);
    EXPECT_EQ(syntax->offset, want->second) << entry << ", text " << testing::PrintToString(text);
  }
}

const std::vector<std::string>& Documents() {
  static const std::vector<std::string> docs = {
      R"({"id":12,"name":"a \"b\" \\ \/ \u00e9 \ud83d\ude00","tags":["x",""],"nested":{"n":-3},"ratio":1.5e-3})",
      "[{\"id\":1,\"children\":[{\"n\":0},{\"n\":20}]} , {\"name\":\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"}]\n",
      "\xEF\xBB\xBF [true,false,null,-0,0.25,1E+2,{},[]]",
      R"([1e400,{"ratio":-2E+999,"id":3}])",
  };
  return docs;
}

TEST(SyntaxErrors, WordedAsTheReferenceForATableOfTexts) {
  for (const char* text : {
           "", " ", "\n\t", "x", "nul", "nullx", "tru", "trUe", "falsy", "[1,]", "[,1]", "[1 2]", "[1,,2]", "{x}",
           "{\"a\"}", "{\"a\" 1}", "{\"a\":}", "{\"a\":1,}", "{\"a\":1 \"b\":2}", "{1:2}", "{\"a\":1]", "[1}", "]",
           "}", ":", ",", "[\"a\":1]", "{\"a\"::1}",
           // numbers
           "01", "-01", "00", "-", "-x", "--1", "+1", ".5", "1.", "1.x", "1.e5", "1e", "1e+", "1e-x", "1E", "1ee",
           "1.5.", "0x10", "1-", "-0.0e", "[01]", "[1.]", "[-]", "{\"a\":01}", "[1e5e5]",
           // numbers beyond the float range
           "1e999x", "1e999.", "1e999e5", "[1e999.]", "[1e999-1]", "[1 1e999]", "[1 -1e999]", "01e999", "-01e400",
           "[1.e400]", "[1e400e1]", "true1e999", "[true 1e999]", "{\"a\":1e999 1}", "[1e999 \"x\"]",
           "[\"a\"1e999]", "[0.5e999.]",
           // strings
           "\"open", "\"a\\", "\"\\x\"", "\"\\u\"", "\"\\u12\"", "\"\\u12G4\"", "\"\\ud83d\"", "\"\\ud83dx\"",
           "\"\\ud83d\\\"", "\"\\ud83d\\x\"", "\"\\ud83d\\u0041\"", "\"\\ud83d\\ud83d\"", "\"\\ude00\"",
           "\"\\ud83d\\uDE0\"", "\"tab\there\"", "\"a\x01\"", "\"\x1f\"", "\"unexpected end of input\x01\"",
           "[\"unexpected end of input\\q\"]",
           // bad UTF-8
           "\"\xc3\"", "\"\xc3x\"", "\"\xc0\xaf\"", "\"\xc1\xbf\"", "\"\x80\"", "\"\xbf\"", "\"\xe0\x80\x80\"",
           "\"\xe0\xa0\"", "\"\xe2\x82\"", "\"\xe2x\xac\"", "\"\xed\xa0\x80\"", "\"\xed\x9f\xc0\"",
           "\"\xf0\x80\x80\x80\"", "\"\xf0\x90\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xf5\x80\x80\x80\"", "\"\xff\"",
           "{\"\xc3\":1}", "\xc3\xa9",
           // the byte order mark
           "\xEF", "\xEF\xBB", "\xEF\xBB\xBF", "\xEF[1]", "\xEF\xBB[1]", "\xEF\xBB\xBE[1]", "[1]\xEF\xBB\xBF",
           "\xEF\xBB\xBF\xEF\xBB\xBF[1]",
           // trailing data
           "[1] [2]", "1 2", "{} {}", "\"a\" \"b\"", "[1] x", "null,", "[1]]", "{}}",
       }) {
    ExpectWordedAsTheReference(text);
  }
  // NUL bytes: the end of input where a token starts, a bad byte within one.
  for (std::string_view text : {std::string_view("\0", 1), std::string_view("[\0]", 3), std::string_view("[1,\0]", 5),
                                std::string_view("{\0}", 3), std::string_view("[1]\0x", 5),
                                std::string_view("[1 \0", 4), std::string_view("\"a\0b\"", 5),
                                std::string_view("tr\0e", 4), std::string_view("-\0", 2),
                                std::string_view("{\"a\"\0:1}", 8)}) {
    ExpectWordedAsTheReference(std::string(text));
  }
}

TEST(SyntaxErrors, WordedAsTheReferenceForDeepNesting) {
  const std::string deep(kMaxDepth + 1, '[');
  for (const std::string& text : {
           deep, std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']'), std::string(kMaxDepth, '[') + " [",
           "\xEF\xBB\xBF" + deep, "[1," + deep, "[1 ,\n " + deep, "[\"a\"," + deep,
           [] {
             std::string s;
             for (size_t i = 0; i < kMaxDepth + 1; ++i) s += "{\"k\" : ";
             return s;
           }(),
           [] {
             std::string s;
             for (size_t i = 0; i < kMaxDepth; ++i) s += i % 2 ? "{\"a\":" : "[true,";
             return s + "{";
           }(),
           std::string(kMaxDepth, '[') + "1e999." + std::string(kMaxDepth, ']'),
       }) {
    ExpectWordedAsTheReference(text);
  }
}

TEST(SyntaxErrors, WordedAsTheReferenceForEveryCutAndBadByte) {
  const std::string bad = "x}],:\"\\ \x01\xff\xc3\x80\xed" "0-.eE+tnu";
  for (const std::string& doc : Documents()) {
    ExpectWordedAsTheReference(doc);
    for (size_t i = 0; i < doc.size(); ++i) {
      ExpectWordedAsTheReference(doc.substr(0, i));
      for (char c : bad) {
        std::string replaced = doc;
        replaced[i] = c;
        ExpectWordedAsTheReference(replaced);
        std::string inserted = doc;
        inserted.insert(i, 1, c);
        ExpectWordedAsTheReference(inserted);
      }
      ExpectWordedAsTheReference(std::string(doc).insert(i, 1, '\0'));
      if (HasFailure()) return;
    }
  }
}

TEST(SyntaxErrors, WordedAsTheReferenceAfterRandomEdits) {
  ForRandomEdits(Documents(), 49, 20000, ExpectWordedAsTheReference);
}

}  // namespace
}  // namespace qv::json

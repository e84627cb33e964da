#include <sstream>

#include <gtest/gtest.h>

#include "foundation/csv/reader.h"
#include "foundation/csv/writer.h"

namespace qv::csv {
namespace {

struct ReadCase {
  const char* name;
  std::string input;
  std::vector<Record> want;
  std::string error;  // empty: no error
  int fields_per_record = 0;
};

TEST(CsvReader, Table) {
  const std::vector<ReadCase> cases = {
      {"simple", "a,b,c\n", {{"a", "b", "c"}}, ""},
      {"crlf", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, ""},
      {"no final newline", "a,b", {{"a", "b"}}, ""},
      {"trailing cr at end dropped", "a,b\r", {{"a", "b"}}, ""},
      {"lone cr kept", "a\rb,c\n", {{"a\rb", "c"}}, ""},
      {"empty lines skipped", "\n\na\n\r\n\nb\n", {{"a"}, {"b"}}, ""},
      {"quoted comma", "\"a,b\",c\n", {{"a,b", "c"}}, ""},
      {"doubled quote", "\"say \"\"hi\"\"\"\n", {{"say \"hi\""}}, ""},
      {"multiline field", "\"a\nb\",c\nd,e\n", {{"a\nb", "c"}, {"d", "e"}}, ""},
      {"crlf inside quotes normalised", "\"a\r\nb\"\r\n", {{"a\nb"}}, ""},
      {"empty fields", ",,\n", {{"", "", ""}}, ""},
      {"empty quoted", "\"\",x\n", {{"", "x"}}, ""},
      {"leading space kept", " a, b\n", {{" a", " b"}}, ""},
      {"bare quote", "a,b\"c\n", {}, "parse error on line 1, column 4: bare \" in non-quoted field"},
      {"bare quote second line", "x\na,\"b\"c\n", {{"x"}}, "parse error on line 2, column 5: extraneous or missing \" in quoted field"},
      {"unterminated quote", "a,\"bc\n", {}, "parse error on line 1, column 7: extraneous or missing \" in quoted field"},
      {"quote error on a later line", "a,\"b\nc\"d\n", {}, "record on line 1; parse error on line 2, column 2: extraneous or missing \" in quoted field"},
      {"unterminated quote no newline", "\"abc", {}, "parse error on line 1, column 5: extraneous or missing \" in quoted field"},
      {"field count", "a,b\nc\n", {{"a", "b"}}, "record on line 2: wrong number of fields"},
      {"field count after multiline", "a,b\n\"x\ny\"\n", {{"a", "b"}}, "record on line 2: wrong number of fields"},
      {"fixed count", "a\n", {}, "record on line 1: wrong number of fields", 2},
      {"variable count", "a,b\nc\n", {{"a", "b"}, {"c"}}, "", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.input);
    Reader r(in);
    r.fields_per_record = c.fields_per_record;
    auto got = r.ReadAll();
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().Message(), c.error);
      EXPECT_NE(got.error().As<ParseError>(), nullptr);
    }
  }
}

TEST(CsvReader, RecordsBeforeAnErrorAreReadAndFieldCountKeepsTheRecord) {
  std::istringstream in("a,b\nc\n");
  Reader r(in);
  Record rec;
  EXPECT_FALSE(r.Read(rec));
  EXPECT_EQ(rec, (Record{"a", "b"}));
  Error err = r.Read(rec);
  EXPECT_EQ(err.Message(), "record on line 2: wrong number of fields");
  EXPECT_EQ(rec, Record{"c"});
  EXPECT_TRUE(r.Read(rec).Is(EndOfInput()));
}

TEST(CsvReader, FirstFieldsOfAtMostACountOfRecords) {
  struct Case {
    std::string input;
    size_t max_records;
    std::vector<std::string> want;
    std::string error;  // empty: no error
  };
  const std::vector<Case> cases = {
      {"a,b\nc,d\n", 2, {"a", "c"}, ""},
      {"\"x,y\",z\n\"p\nq\",r\n", 0, {"x,y", "p\nq"}, ""},
      {",,,,\n\n,,,,\n", 2, {"", ""}, ""},
      {"a,b\nc,d\ne,f\n", 2, {}, "record on line 3: more than 2 records"},
      {"a\n\"b\nc\"\nd\n", 2, {}, "record on line 4: more than 2 records"},
      {"a,b\nc\n", 5, {}, "record on line 2: wrong number of fields"},
      {"a\nb,c,d\n", 5, {}, "record on line 2: wrong number of fields"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    Result<std::vector<std::string>> got = ReadFirstFields(in, c.max_records);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.error);
    }
  }
}

TEST(CsvReader, SkipByteOrderMarkTakesOneMarkAndNothingElse) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\xEF\xBB\xBF\"a\",b\n", "a|b"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" "a\n", "\xEF\xBB\xBF" "a"},  // one mark only
      {"\xEF\xBD\x81,b\n", "\xEF\xBD\x81|b"},           // the same first byte, another letter
      {"\xEF\xBB", "\xEF\xBB"},                            // too short to be a mark
      {"a,b\n", "a|b"},
  };
  for (const auto& [input, fields] : cases) {
    SCOPED_TRACE(input);
    std::istringstream in(input);
    SkipByteOrderMark(in);
    Reader r(in);
    Record rec;
    ASSERT_FALSE(r.Read(rec));
    std::string joined;
    for (const std::string& f : rec) joined += (joined.empty() ? "" : "|") + f;
    EXPECT_EQ(joined, fields);
  }
}

TEST(CsvSplitLine, ListValues) {
  EXPECT_EQ(*SplitLine(""), Record{});
  EXPECT_EQ(*SplitLine("a,b"), (Record{"a", "b"}));
  EXPECT_EQ(*SplitLine("\"a,b\",c"), (Record{"a,b", "c"}));
  EXPECT_EQ(*SplitLine("a,"), (Record{"a", ""}));
  EXPECT_EQ(SplitLine("a\"b").error().Message(), "parse error on line 1, column 2: bare \" in non-quoted field");
}

TEST(CsvWriter, Quoting) {
  struct Case {
    Record in;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{"a", "b"}, "a,b\n"},
      {{"", ""}, ",\n"},
      {{"a,b"}, "\"a,b\"\n"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\"\n"},
      {{"line\nbreak"}, "\"line\nbreak\"\n"},
      {{"cr\rhere"}, "\"cr\rhere\"\n"},
      {{" lead"}, "\" lead\"\n"},
      {{"\tlead"}, "\"\tlead\"\n"},
      {{"\xc2\xa0nbsp"}, "\"\xc2\xa0nbsp\"\n"},
      {{"trail "}, "trail \n"},
      {{"\\."}, "\"\\.\"\n"},
      {{"1.0, 1.1", "x"}, "\"1.0, 1.1\",x\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    Writer w(out);
    ASSERT_FALSE(w.Write(c.in));
    EXPECT_EQ(out.str(), c.want);
  }
}

TEST(CsvWriter, CrlfMode) {
  std::ostringstream out;
  Writer w(out);
  w.use_crlf = true;
  ASSERT_FALSE(w.Write({"a\r\nb", "c"}));
  EXPECT_EQ(out.str(), "\"a\r\nb\",c\r\n");
}

TEST(Csv, RoundTrip) {
  const std::vector<Record> records = {
      {"Name", "Version", "Action"}, {"a,b", "1.0, 1.1", "add"}, {"q\"uote", "", " x"}, {"multi\nline", "\\.", "z"}};
  std::ostringstream out;
  Writer w(out);
  ASSERT_FALSE(w.WriteAll(records));
  std::istringstream in(out.str());
  Reader r(in);
  auto got = r.ReadAll();
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_EQ(*got, records);
}

}  // namespace
}  // namespace qv::csv

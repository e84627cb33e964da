#include <gtest/gtest.h>

#include "foundation/dcf/paragraph.h"
#include "foundation/dcf/record.h"
#include "foundation/io/stream.h"

namespace qv::dcf {
namespace {

Paragraph Parse(std::string_view text) {
  Result<Paragraph> p = ParseParagraph(text);
  EXPECT_TRUE(p.ok()) << p.error().Message();
  return p.ok() ? *p : Paragraph();
}

TEST(DcfParagraph, ReadsValuesAndContinuations) {
  struct Case {
    std::string text;
    std::string name;
    std::string value;
  } cases[] = {
      {"License: MIT\n", "License", "MIT"},
      {"License:MIT", "License", "MIT"},  // no separator, no final line feed
      {"SystemRequirements:   gcc  \n", "SystemRequirements", "  gcc  "},
      {"Depends: R,\n    methods\n", "Depends", "R,\n   methods"},
      {"Depends:\n\tR\n", "Depends", "\nR"},
      {"Title: A\n .\n .\n", "Title", "A\n\n"},
      {"Url: http://x.org/a:b\n", "Url", "http://x.org/a:b"},
  };
  for (const Case& c : cases) {
    Paragraph p = Parse(c.text);
    ASSERT_EQ(p.size(), 1u) << c.text;
    EXPECT_EQ(p[0].name, c.name) << c.text;
    EXPECT_EQ(p[0].value, c.value) << c.text;
  }
}

TEST(DcfParagraph, ParagraphsEndAtBlankLines) {
  std::string text = "\n\nPackage: a\nVersion: 1\n \t\nPackage: b\n\n\n";
  io::StringReader in(text);
  ParagraphReader reader(in);
  auto first = reader.Next();
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first->has_value());
  ASSERT_EQ((*first)->size(), 2u);
  EXPECT_EQ((**first)[1].name, "Version");
  auto second = reader.Next();
  ASSERT_TRUE(second.ok() && second->has_value());
  EXPECT_EQ((**second)[0].value, "b");
  auto end = reader.Next();
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(end->has_value());
  EXPECT_TRUE(Parse("").empty());
}

// A paragraph longer than the reader's chunk, so lines straddle reads.
TEST(DcfParagraph, LongInputStreams) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "F" + std::to_string(i) + ": v" + std::to_string(i) + "\n";
  Paragraph p = Parse(text);
  ASSERT_EQ(p.size(), 2000u);
  EXPECT_EQ(p[1999].name, "F1999");
  EXPECT_EQ(p[1999].value, "v1999");
}

TEST(DcfParagraph, Errors) {
  EXPECT_EQ(ParseParagraph(" lost\n").error().Message(), "dcf: line 1: continuation line before any field");
  EXPECT_EQ(ParseParagraph("A: 1\nno colon\n").error().Message(), "dcf: line 2: missing \":\" in field line");
}

TEST(DcfParagraph, FormatReadsBack) {
  Paragraph p = {{"Title", "A\n\n"}, {"Depends", "R,\n   methods"}, {"Sys", "  gcc  "}, {"Empty", ""}};
  std::string text = FormatParagraph(p);
  EXPECT_EQ(text, "Title: A\n .\n .\nDepends: R,\n    methods\nSys:   gcc  \nEmpty: \n");
  Paragraph back = Parse(text);
  ASSERT_EQ(back.size(), p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    EXPECT_EQ(back[i].name, p[i].name);
    EXPECT_EQ(back[i].value, p[i].value);
  }
  // A blank-only line cannot be held; it must not end the paragraph.
  EXPECT_EQ(FormatParagraph({{"T", "a\n  \nb"}, {"U", "c"}}), "T: a\n .\n b\nU: c\n");
}

struct Item {
  std::string name;
  Error UnmarshalControl(std::string_view s) {
    if (s == "bad") return Error::New("bad item");
    name = std::string(s);
    return Error();
  }
};

struct Inner {
  std::string Title;
  std::vector<std::string> Tags;
  static const Fields<Inner>& DcfFields() {
    static const Fields<Inner> f = {Text("Title", &Inner::Title), List("Tags", &Inner::Tags, ",", " \n")};
    return f;
  }
};

struct Outer {
  Inner In;
  std::vector<Item> Items;
  static const Fields<Outer>& DcfFields() {
    static const Fields<Outer> f = [] {
      Fields<Outer> out = Embed(&Outer::In, Inner::DcfFields());
      out.push_back(List("Items", &Outer::Items, ",", " \t\n"));
      return out;
    }();
    return f;
  }
};

TEST(DcfRecord, MapsFieldsAndLists) {
  Outer o;
  ASSERT_TRUE(Unmarshal("Other: x\nTitle: T\nItems: a,\n  b , \nTags: x, y\n", o).ok());
  EXPECT_EQ(o.In.Title, "T");
  EXPECT_EQ(o.In.Tags, (std::vector<std::string>{"x", "y"}));
  ASSERT_EQ(o.Items.size(), 3u);
  EXPECT_EQ(o.Items[1].name, "b");
  EXPECT_EQ(o.Items[2].name, "");
  EXPECT_EQ(Unmarshal("Items: a, bad\n", o).Message(), "bad item");
  EXPECT_EQ(Marshal(o).error().Message(), "dcf: field Items cannot be written");

  Inner empty;
  ASSERT_TRUE(Unmarshal("Tags: \n", empty).ok());
  EXPECT_TRUE(empty.Tags.empty());
  Inner in{"T", {"x", "y"}};
  EXPECT_EQ(*Marshal(in), "Title: T\nTags: x,y\n");
  EXPECT_EQ(*Marshal(Inner{}), "");
}

}  // namespace
}  // namespace qv::dcf

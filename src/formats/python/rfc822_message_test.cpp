#include "formats/python/rfc822_message.h"

#include <gtest/gtest.h>

namespace qv::python {
namespace {

using Headers = std::map<std::string, std::vector<std::string>>;

TEST(Rfc822Message, ReadsHeadersAndBody) {
  struct Case {
    const char* label;
    std::string text;
    Headers headers;
    std::string body;
  } cases[] = {
      {"canonical names gather spellings", "home-page: a\nHOME-PAGE: b\nHome-page:c\n\nbody\n",
       {{"Home-Page", {"a", "b", "c"}}}, "body\n"},
      {"continuations join with one space, trimmed",
       "Summary: first  \n        second\n\tthird \nName: x\n",
       {{"Summary", {"first second third"}}, {"Name", {"x"}}},
       ""},
      {"long texts keep each continuation line as written",
       "description: Title  \n        =====\n        \n\t  code \r\nLICENSE: MIT\n  more\nName: x\n",
       {{"Description", {"Title  \n        =====\n        \n\t  code "}}, {"License", {"MIT\n  more"}}, {"Name", {"x"}}},
       ""},
      {"a blank-only continuation adds a space", "A: x\n   \nB: y\n", {{"A", {"x "}}, {"B", {"y"}}}, ""},
      {"crlf line ends", "Name: x\r\nVersion: 1\r\n\r\nbody\r\n", {{"Name", {"x"}}, {"Version", {"1"}}}, "body\r\n"},
      {"a line break takes one carriage return with it", "Name: x\r\r\nDescription: a\r\r\n b\r\r\n c\r\n",
       {{"Name", {"x\r"}}, {"Description", {"a\r\n b\r\n c"}}}, ""},
      {"value keeps trailing blanks and inner colons", "Project-Url: Home, https://x/y  \n",
       {{"Project-Url", {"Home, https://x/y  "}}}, ""},
      {"no newline at the end", "Name: x", {{"Name", {"x"}}}, ""},
      {"a blank before the colon keeps the name as written", "name : x\n", {{"name ", {"x"}}}, ""},
      {"empty names are skipped", ": x\nName: y\n", {{"Name", {"y"}}}, ""},
      {"body is everything after the first empty line", "A: 1\n\nB: 2\n\nrest", {{"A", {"1"}}}, "B: 2\n\nrest"},
  };
  for (const Case& c : cases) {
    Result<Rfc822Message> msg = ReadRfc822Message(c.text);
    ASSERT_TRUE(msg) << c.label << ": " << msg.error().Message();
    EXPECT_EQ(msg->headers, c.headers) << c.label;
    EXPECT_EQ(msg->body, c.body) << c.label;
  }
}

TEST(Rfc822Message, ReportsMalformedMessages) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"", "EOF"},
      {"  Name: x\n", "malformed MIME header initial line:   Name: x"},
      {"Name: x\nno colon here\n", "malformed MIME header: missing colon: \"no colon here\""},
      {"Na(me): x\n", "malformed MIME header line: Na(me): x"},
      {"Name: x\nBad\"Key: y\n", "malformed MIME header line: Bad\"Key: y"},
  };
  for (const Case& c : cases) {
    Result<Rfc822Message> msg = ReadRfc822Message(c.text);
    ASSERT_FALSE(msg) << c.text;
    EXPECT_EQ(msg.error().Message(), c.want);
  }
}

}  // namespace
}  // namespace qv::python

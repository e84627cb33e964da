#include "foundation/text/strings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv::text {
namespace {

using Strings = std::vector<std::string>;

TEST(Strings, SplitAndSplitN) {
  struct Case {
    std::string s, sep;
    int n;
    Strings want;
  } cases[] = {
      {"a,b,c", ",", -1, {"a", "b", "c"}},
      {"a,b,", ",", -1, {"a", "b", ""}},
      {",", ",", -1, {"", ""}},
      {"", ",", -1, {""}},
      {"abc", "abc", -1, {"", ""}},
      {"a--b----c", "--", -1, {"a", "b", "", "c"}},
      {"abc", "", -1, {"a", "b", "c"}},
      {"", "", -1, {}},
      {"日本", "", -1, {"日", "本"}},
      {"a\xff" "b", "", -1, {"a", "\xff", "b"}},  // an invalid byte is a piece of its own
      {"a,b,c", ",", 2, {"a", "b,c"}},
      {"a,b,c", ",", 1, {"a,b,c"}},
      {"a,b,c", ",", 0, {}},
      {"a,b,c", ",", 10, {"a", "b", "c"}},
      {"abc", "", 2, {"a", "bc"}},
      {"", ",", 2, {""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitN(c.s, c.sep, c.n), c.want) << c.s << " / " << c.sep << " / " << c.n;
    if (c.n < 0) {
      EXPECT_EQ(Split(c.s, c.sep), c.want) << c.s;
    }
  }
}

TEST(Strings, Fields) {
  struct Case {
    std::string s;
    Strings want;
  } cases[] = {
      {"  foo bar  baz   ", {"foo", "bar", "baz"}},
      {"", {}},
      {" \t\n ", {}},
      {"a\u00a0b\u3000c\u2028d", {"a", "b", "c", "d"}},
      {"a\u200bb", {"a\u200bb"}},  // a zero-width space is not a space
      {"\xff" "a b", {"\xff" "a", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Fields(c.s), c.want) << c.s;
}

TEST(Strings, Join) {
  EXPECT_EQ(Join({}, ","), "");
  EXPECT_EQ(Join({"a"}, ","), "a");
  EXPECT_EQ(Join({"a", "", "b", ""}, ", "), "a, , b, ");
  EXPECT_EQ(Join(Split("a,b,,c", ","), ","), "a,b,,c");
}

TEST(Strings, Trims) {
  struct Case {
    std::string s, cutset, left, right, both;
  } cases[] = {
      {"  \t x \n", " \t\n", "x \n", "  \t x", "x"},
      {"xxhixx", "x", "hixx", "xxhi", "hi"},
      {"aabbcc", "ab", "cc", "aabbcc", "cc"},
      {"¡¡¡Hello, Gophers!!!", "!¡", "Hello, Gophers!!!", "¡¡¡Hello, Gophers", "Hello, Gophers"},
      {"日本日", "日", "本日", "日本", "本"},
      {"abc", "", "abc", "abc", "abc"},
      {"", "abc", "", "", ""},
      {"aaa", "a", "", "", ""},
      {"a\xff", "\xfe", "a\xff", "a", "a"},  // any invalid byte matches any other, and U+FFFD
      {"\ufffd" "b", "\xff", "b", "\ufffd" "b", "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimLeft(c.s, c.cutset), c.left) << c.s;
    EXPECT_EQ(TrimRight(c.s, c.cutset), c.right) << c.s;
    EXPECT_EQ(Trim(c.s, c.cutset), c.both) << c.s;
  }
}

TEST(Strings, TrimSpace) {
  struct Case {
    std::string s, want;
  } cases[] = {
      {" \t\n hello world \r\n", "hello world"},
      {"\u3000\u00a0x\u2028\u0085", "x"},
      {"\u200bx", "\u200bx"},
      {"", ""},
      {" \v\f ", ""},
      {"x\xff ", "x\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.s), c.want) << c.s;
}

TEST(Strings, PrefixSuffix) {
  EXPECT_EQ(TrimPrefix("prefix-x", "prefix-"), "x");
  EXPECT_EQ(TrimPrefix("x", "prefix-"), "x");
  EXPECT_EQ(TrimPrefix("aab", "a"), "ab");  // once only
  EXPECT_EQ(TrimSuffix("a.tar.gz", ".gz"), "a.tar");
  EXPECT_EQ(TrimSuffix("gz", "a.gz"), "gz");
  EXPECT_TRUE(Contains("seafood", "foo"));
  EXPECT_TRUE(Contains("seafood", ""));
  EXPECT_FALSE(Contains("seafood", "bar"));
  EXPECT_FALSE(Contains("", "a"));
}

TEST(Strings, ReplaceAll) {
  struct Case {
    std::string s, old, repl, want;
  } cases[] = {
      {"oink oink oink", "k", "ky", "oinky oinky oinky"},
      {"oink oink oink", "oink", "moo", "moo moo moo"},
      {"aaa", "aa", "b", "ba"},
      {"abc", "x", "y", "abc"},
      {"abc", "b", "", "ac"},
      {"abc", "", "-", "-a-b-c-"},
      {"日本", "", "|", "|日|本|"},
      {"", "", "x", "x"},
      {"abc", "abc", "abc", "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceAll(c.s, c.old, c.repl), c.want) << c.s << " " << c.old;
}

}  // namespace
}  // namespace qv::text

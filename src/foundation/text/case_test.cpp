#include "foundation/text/case.h"

#include <gtest/gtest.h>

namespace qv::text {
namespace {

TEST(Case, ToLowerToUpper) {
  struct Case {
    std::string in, lower, upper;
  } cases[] = {
      {"Hello, World 42", "hello, world 42", "HELLO, WORLD 42"},
      {"ÀÉÎ", "àéî", "ÀÉÎ"},
      {"İ", "i", "İ"},  // one rune to one rune: no combining dot
      {"ıi", "ıi", "II"},
      {"Straße", "straße", "STRAßE"},  // ß has no one-rune upper case
      {"ΣΑΣ", "σασ", "ΣΑΣ"},          // no final-sigma rule
      {"ǅ", "ǆ", "Ǆ"},
      {"ﬀ", "ﬀ", "ﬀ"},                // ligatures have only multi-rune mappings
      {"\u212A", "k", "\u212A"},
      {"Ꭰꭰ", "ꭰꭰ", "ᎠᎠ"},
      {"𐐀𐐨", "𐐨𐐨", "𐐀𐐀"},
      {"a\xff" "B", "a\ufffd" "b", "A\ufffd" "B"},  // invalid bytes come out as U+FFFD
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToLower(c.in), c.lower) << c.in;
    EXPECT_EQ(ToUpper(c.in), c.upper) << c.in;
  }
}

TEST(Case, EqualFold) {
  struct Case {
    const char *a, *b;
    bool want;
  } cases[] = {
      {"Go", "GO", true},
      {"", "", true},
      {"abc", "abcd", false},
      {"abc", "abd", false},
      {"Straße", "STRASSE", false},  // simple folding only
      {"straße", "STRAẞE", true},
      {"σ", "Σ", true},
      {"ς", "Σ", true},
      {"ς", "σ", true},
      {"K", "\u212A", true},
      {"k", "\u212A", true},
      {"s", "ſ", true},
      {"µ", "Μ", true},
      {"ǅ", "ǆ", true},
      {"ǅ", "Ǆ", true},
      {"İ", "i", false},
      {"ı", "I", false},
      {"ÀÉÎ", "àéî", true},
      {"@", "`", false},  // ASCII neighbours of the letters
      {"[", "{", false},
      {"\xff", "\xfe", true},  // invalid bytes all read as U+FFFD
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualFold(c.a, c.b), c.want) << c.a << " " << c.b;
    EXPECT_EQ(EqualFold(c.b, c.a), c.want) << c.b << " " << c.a;
  }
}

}  // namespace
}  // namespace qv::text

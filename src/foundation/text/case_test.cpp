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

// The ASCII forms change only A-Z (a-z): what the Unicode forms fold (Kelvin sign, long s, accents) stays apart.
TEST(Case, AsciiLowerUpperAndEqualFoldAscii) {
  struct Change {
    std::string in, want;
  } lowers[] = {
      {"Content-Type: X", "content-type: x"},
      {"@AZ[`az{", "@az[`az{"},
      {"ÀÉÎ", "ÀÉÎ"},
      {"\u212A", "\u212A"},
      {"a\xff" "B", "a\xff" "b"},  // invalid bytes pass through
      {"", ""},
  };
  for (const auto& c : lowers) EXPECT_EQ(AsciiLower(c.in), c.want) << c.in;
  EXPECT_EQ(AsciiLower('Q'), 'q');
  EXPECT_EQ(AsciiLower('['), '[');
  Change uppers[] = {
      {"content-type: x", "CONTENT-TYPE: X"},
      {"@az[`AZ{", "@AZ[`AZ{"},
      {"àéî", "àéî"},
      {"ſ", "ſ"},
      {"A\xff" "b", "A\xff" "B"},
      {"", ""},
  };
  for (const auto& c : uppers) EXPECT_EQ(AsciiUpper(c.in), c.want) << c.in;
  EXPECT_EQ(AsciiUpper('q'), 'Q');
  EXPECT_EQ(AsciiUpper('{'), '{');

  struct Fold {
    const char *a, *b;
    bool ascii, unicode;
  } folds[] = {
      {"Go", "GO", true, true},
      {"", "", true, true},
      {"abc", "abcd", false, false},
      {"k", "\u212A", false, true},
      {"K", "\u212A", false, true},
      {"s", "ſ", false, true},
      {"ÀÉÎ", "àéî", false, true},
      {"@", "`", false, false},
      {"[", "{", false, false},
      {"\xff", "\xfe", false, true},
  };
  for (const auto& c : folds) {
    EXPECT_EQ(EqualFoldAscii(c.a, c.b), c.ascii) << c.a << " " << c.b;
    EXPECT_EQ(EqualFoldAscii(c.b, c.a), c.ascii) << c.b << " " << c.a;
    EXPECT_EQ(EqualFold(c.a, c.b), c.unicode) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace qv::text

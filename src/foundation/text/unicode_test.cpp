#include "foundation/text/unicode.h"

#include <gtest/gtest.h>

namespace qv::text {
namespace {

TEST(Unicode, IsPrint) {
  const char32_t printable[] = {' ', 'a', '~', 0xA1, 0x0301, 0x65E5, 0xFFFD, 0x1F600, 0x1E030, 0x20000};
  const char32_t not_printable[] = {0x00, 0x1F, 0x7F, 0x85, 0xA0, 0xAD, 0x0378, 0x2000, 0x2028,
                                    0x3000, 0xE000, 0xFEFF, 0xE0001, 0x10FFFF};
  for (char32_t r : printable) EXPECT_TRUE(IsPrint(r)) << std::hex << uint32_t(r);
  for (char32_t r : not_printable) EXPECT_FALSE(IsPrint(r)) << std::hex << uint32_t(r);
}

TEST(Unicode, IsSpace) {
  const char32_t spaces[] = {'\t', '\n', '\v', '\f', '\r', ' ', 0x85, 0xA0, 0x1680, 0x2000,
                             0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  const char32_t others[] = {'a', 0x1C, 0x180E, 0x200B, 0xFEFF, 0xFFFD};
  for (char32_t r : spaces) EXPECT_TRUE(IsSpace(r)) << std::hex << uint32_t(r);
  for (char32_t r : others) EXPECT_FALSE(IsSpace(r)) << std::hex << uint32_t(r);
}

TEST(Unicode, SimpleCaseMappings) {
  struct Case {
    char32_t r, lower, upper, fold;
  } cases[] = {
      {'A', 'a', 'A', 'a'},
      {'z', 'z', 'Z', 'z'},
      {0xC0, 0xE0, 0xC0, 0xE0},        // À
      {0x0130, 'i', 0x0130, 0x0130},   // İ lowers to plain i and has no simple folding
      {0x0131, 0x0131, 'I', 0x0131},   // ı
      {0x00DF, 0x00DF, 0x00DF, 0x00DF},  // ß has no one-rune upper case
      {0x1E9E, 0x00DF, 0x1E9E, 0x00DF},  // ẞ
      {0x01C5, 0x01C6, 0x01C4, 0x01C6},  // ǅ, a title-case letter
      {0x03C2, 0x03C2, 0x03A3, 0x03C3},  // final sigma
      {0x212A, 'k', 0x212A, 'k'},        // Kelvin sign
      {0x017F, 0x017F, 'S', 's'},        // long s
      {0x13A0, 0xAB70, 0x13A0, 0x13A0},  // Cherokee folds to its upper case
      {0x0101, 0x0101, 0x0100, 0x0101},  // alternating Latin pairs
      {0x0100, 0x0101, 0x0100, 0x0101},
      {0x10400, 0x10428, 0x10400, 0x10428},
      {0x65E5, 0x65E5, 0x65E5, 0x65E5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uint32_t(ToLowerRune(c.r)), uint32_t(c.lower)) << std::hex << uint32_t(c.r);
    EXPECT_EQ(uint32_t(ToUpperRune(c.r)), uint32_t(c.upper)) << std::hex << uint32_t(c.r);
    EXPECT_EQ(uint32_t(FoldRune(c.r)), uint32_t(c.fold)) << std::hex << uint32_t(c.r);
  }
}

}  // namespace
}  // namespace qv::text

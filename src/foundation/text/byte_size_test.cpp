/*
 * Table tests for the byte size parser and formatter. Accepted texts are compared by value and
 * refused ones by their whole message, so a change of wording fails here too. The tables reach the
 * edges of 64 bits in both directions.
 */
#include "foundation/text/byte_size.h"

#include <gtest/gtest.h>

namespace qv::text {
namespace {

TEST(ParseByteSize, Accepts) {
  struct Case {
    const char* in;
    uint64_t want;
  } cases[] = {
      {"0", 0},
      {"1000", 1000},
      {"1000B", 1000},
      {"1000b", 1000},
      {"1MB", 1048576},
      {"100MB", 104857600},
      {"100mb", 104857600},
      {"100mB", 104857600},
      {"1k", 1024},
      {"1K", 1024},
      {"32KB", 32768},
      {"32kb", 32768},
      {"200GB", 200ULL << 30},
      {"1TB", 1ULL << 40},
      {"1P", 1ULL << 50},
      {"15EB", 15ULL << 60},
      {"18446744073709551615", UINT64_MAX},
  };
  for (const auto& c : cases) {
    auto got = ParseByteSize(c.in);
    ASSERT_TRUE(got.ok()) << c.in << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

// Holds both kinds of error. "16EB" has a small number that passes the digit loop, but 16 times
// 1024^6 is 2^64, one more than fits, so the scaling loop refuses it; the twenty-digit case
// already overflows while its digits are read.
TEST(ParseByteSize, Refuses) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "invalid byte size \"\""},
      {"MB", "invalid byte size \"MB\""},
      {"1Mb", "invalid byte size \"1Mb\""},
      {"1Kb", "invalid byte size \"1Kb\""},
      {"1XB", "invalid byte size \"1XB\""},
      {"1MBB", "invalid byte size \"1MBB\""},
      {"1.5MB", "invalid byte size \"1.5MB\""},
      {"-1MB", "invalid byte size \"-1MB\""},
      {"1 MB", "invalid byte size \"1 MB\""},
      {"16EB", "byte size \"16EB\" out of range"},
      {"18446744073709551616", "byte size \"18446744073709551616\" out of range"},
  };
  for (const auto& c : cases) {
    auto got = ParseByteSize(c.in);
    ASSERT_FALSE(got.ok()) << c.in;
    EXPECT_EQ(got.error().Message(), c.want) << c.in;
  }
}

// 1536 is one and a half KB, so it stays in bytes, and 2^63 prints as "8EB" because E is the last
// prefix.
TEST(FormatByteSize, LargestExactUnit) {
  struct Case {
    uint64_t in;
    const char* want;
  } cases[] = {
      {0, "0B"},
      {1000, "1000B"},
      {1024, "1KB"},
      {1536, "1536B"},
      {32768, "32KB"},
      {1048576, "1MB"},
      {3145728, "3MB"},
      {200ULL << 30, "200GB"},
      {1ULL << 40, "1TB"},
      {1ULL << 50, "1PB"},
      {1ULL << 60, "1EB"},
      {1ULL << 63, "8EB"},
      {UINT64_MAX, "18446744073709551615B"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatByteSize(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace qv::text

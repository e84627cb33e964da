#include "foundation/text/number.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace qv::text {
namespace {

TEST(FormatFloat, KnownForms) {
  struct Case {
    double v;
    char fmt;
    int prec;
    int bits;
    const char* want;
  } cases[] = {
      {0, 'g', -1, 64, "0"},
      {-0.0, 'g', -1, 64, "-0"},
      {1, 'g', -1, 64, "1"},
      {0.1, 'g', -1, 64, "0.1"},
      {123456, 'g', -1, 64, "123456"},
      {1e6, 'g', -1, 64, "1e+06"},
      {1234567, 'g', -1, 64, "1.234567e+06"},
      {0.0001, 'g', -1, 64, "0.0001"},
      {0.00001, 'g', -1, 64, "1e-05"},
      {1.5e-7, 'g', -1, 64, "1.5e-07"},
      {1e21, 'g', -1, 64, "1e+21"},
      {28.999999999999996, 'g', -1, 64, "28.999999999999996"},
      {0.07 * 100, 'g', -1, 64, "7.000000000000001"},
      {0.1, 'g', -1, 32, "0.1"},
      {3.14159, 'f', 2, 64, "3.14"},
      {2.5, 'f', 0, 64, "2"},
      {1e21, 'f', -1, 64, "1000000000000000000000"},
      {0.000001, 'f', -1, 64, "0.000001"},
      {1e-7, 'e', -1, 64, "1e-07"},
      {123.456, 'e', -1, 64, "1.23456e+02"},
      {123.456, 'e', 2, 64, "1.23e+02"},
      {1e100, 'e', -1, 64, "1e+100"},
      {0, 'e', -1, 64, "0e+00"},
      {100, 'g', 2, 64, "1e+02"},
      {123.456, 'g', 4, 64, "123.5"},
      {std::numeric_limits<double>::infinity(), 'g', -1, 64, "+Inf"},
      {-std::numeric_limits<double>::infinity(), 'f', -1, 64, "-Inf"},
      {std::nan(""), 'g', -1, 64, "NaN"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFloat(c.v, c.fmt, c.prec, c.bits), c.want) << c.v << " " << c.fmt << c.prec;
}

TEST(ParseDecimalInt64, WholeTextOrNothing) {
  struct Case {
    const char* in;
    std::optional<int64_t> want;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"18446744073709551617", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"++1", std::nullopt},
      {"+-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
      {"1_000", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDecimalInt64(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace qv::text

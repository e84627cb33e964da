// Text forms of numbers as the server's peers write them: the shortest decimal that reads back to the
// same float, in the 'e', 'f' and 'g' layouts, and %v of a float; and the strict reading of a decimal
// integer that peers' answers and names are held to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::text {

// Formats v like a printf verb: fmt is 'e', 'E', 'f', 'g' or 'G'; prec < 0 means the fewest digits that
// read back to the same value (of a float when bit_size is 32). Infinities print "+Inf" and "-Inf",
// not-a-number "NaN". The exponent has at least two digits ("1e+06").
std::string FormatFloat(double v, char fmt, int prec, int bit_size = 64);

// %v of a float: the shortest 'g' form, exponent form when the decimal exponent is below -4 or at
// least 6 ("1e+06", "123456", "1.5e-05").
std::string FormatFloatV(double v, int bit_size = 64);

// A whole text read as a signed 64-bit decimal number: an optional "+" or "-", then decimal digits
// only (no blanks, no base prefix). Nothing when the text is not such a number or does not fit.
std::optional<int64_t> ParseDecimalInt64(std::string_view s);

}  // namespace qv::text

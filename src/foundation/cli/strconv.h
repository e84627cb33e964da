// Number and switch values read from option text the way Go's strconv reads them (base prefixes,
// underscores between digits), with strconv's own error texts, since scripts see these messages.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/errors.h"

namespace qv::cli {

// "1", "t", "T", "TRUE", "true", "True" and the matching false forms.
Result<bool> ParseBool(std::string_view s);
// Base 0: "0x", "0o", "0b" and a leading "0" (octal) choose the base; "_" may separate digits.
Result<int64_t> ParseInt64(std::string_view s);
Result<uint64_t> ParseUint64(std::string_view s);
// Decimal and hexadecimal floats, "inf", "infinity" and "nan" in any case.
Result<double> ParseFloat64(std::string_view s);

// The kind of a parse error whose value is well formed but does not fit the type ("value out of range").
class NumberOutOfRange : public ErrorDetail {};
// Whether err, or an error it wraps, is such an error.
bool IsOutOfRange(const Error& err);

}  // namespace qv::cli

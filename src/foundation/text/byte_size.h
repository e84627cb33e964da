// The text form of a byte count: digits with an optional unit B, KB, MB, GB, TB, PB or EB, each 1024
// times the previous ("32KB", "1MB", "1000B"); printed with the largest unit that divides exactly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/errors.h"

namespace qv::text {

// Units may be written in any case and without the B ("1k", "100mb"). A capital prefix with a
// lower-case b ("Mb") names bits and is refused. Errors: `invalid byte size "x"`, and
// `byte size "x" out of range` beyond 64 bits.
Result<uint64_t> ParseByteSize(std::string_view s);

// "0B" for zero, else the count over the largest unit dividing it exactly ("1536B", "3MB").
std::string FormatByteSize(uint64_t bytes);

}  // namespace qv::text

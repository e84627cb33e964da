// Reading the time texts of years that the four-digit layouts cannot read (before year 0, or of more
// than four digits), which both databases' time texts can hold: the layouts read the text with a
// stand-in year, and the time is then moved to the real one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "foundation/time/time.h"

namespace qv::sql {

// Reads texts of four-digit years, as the layouts do.
using FourDigitYearReader = std::function<std::optional<time::Time>(std::string_view)>;

// The time of year (astronomical: 1 BC is 0) whose text goes on with rest, from the hyphen before the
// month ("-01-02 15:04:05+00"), read by read. Date, clock and offset stay as written; the zone is
// chosen at the real instant, as the layouts choose it. Nothing when read reads nothing, when that
// year lacks the date (February 29) or when the year has more than nine digits, more than any time
// of the SQL layer (an integer of milliseconds in a time column reaches nine).
std::optional<time::Time> ReadWideYearTime(std::int64_t year, std::string_view rest, const FourDigitYearReader& read);

}  // namespace qv::sql

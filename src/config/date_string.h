// A pinned snapshot date written year-month-day ("2024-03-01") or nothing, kept exactly as written,
// and the snapshot identifier that date names for each kind of manifest reader.
#pragma once

#include <string>
#include <string_view>

#include "kinds/reader_type.h"
#include "foundation/errors.h"
#include "foundation/time/time.h"

namespace qv::config {

// A pinned date as written; ToDate and the identifiers below read it when they are asked.
struct DateString {
  std::string value;

  Error UnmarshalText(std::string_view text) {
    value = std::string(text);
    return {};
  }
  const std::string& String() const { return value; }

  // Midnight UTC of the date; the zero time for an empty text.
  Result<time::Time> ToDate() const;
  // PyPI gives the Unix second of the date's last second, CRAN and Bioconductor the date as eight
  // digits; any other kind, an empty or a bad date give the empty text.
  std::string Snapshot(kinds::ReaderType reader_type) const;

  bool operator==(const DateString&) const = default;
};

}  // namespace qv::config

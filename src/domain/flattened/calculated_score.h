// The score computed from a severity entry's CVSS vector, kept beside the vector in vulnerability
// records. The scoring version is chosen by the vector's prefix.
#pragma once

#include <optional>
#include <string_view>

#include "foundation/json/record.h"

namespace qv::flattened {

// A vector's score, computed when the vector is set; none until a vector has parsed.
struct CalculatedScore {
  std::optional<double> B;

  // Scores the vector text and stores the score. A vector that does not parse is logged at TRACE
  // through the default logger and leaves the score as it was.
  void Set(std::string_view vector);
  // The stored score; 0 when there is none.
  double Value() const { return B.value_or(0); }

  bool operator==(const CalculatedScore&) const = default;

  QV_RECORD(CalculatedScore,
            QV_FIELD(B, "base_score,omitempty", ""))
};

// The score of a calculated score that may be absent: 0 when it is.
inline double ScoreValue(const std::optional<CalculatedScore>& s) { return s ? s->Value() : 0; }

}  // namespace qv::flattened

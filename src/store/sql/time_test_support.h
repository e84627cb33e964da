// Test helper: showing and comparing the times a column reader gives, zone included, so that a fast
// path can be held against the layouts it stands in for. Header only: used by test binaries.
#pragma once

#include <optional>
#include <string>

#include "foundation/time/time.h"

namespace qv::testing {

inline std::string ShowReadTime(const std::optional<time::Time>& t) {
  if (!t) return "(none)";
  return t->String() + " [" + t->Location().Name() + " " + std::to_string(t->ZoneInfo().offset) + "]";
}

// The same instant in the same zone, or both absent.
inline bool SameReadTime(const std::optional<time::Time>& a, const std::optional<time::Time>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return a->Unix() == b->Unix() && a->Nanosecond() == b->Nanosecond() && a->Location() == b->Location();
}

}  // namespace qv::testing

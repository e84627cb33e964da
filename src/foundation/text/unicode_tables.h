// The generated Unicode tables behind unicode.h (unicode_tables.cpp is written by
// tests/oracles/unicode_tables/generate.sh). Internal to the text package.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::text::tables {

struct RuneRange {
  char32_t lo, hi;
};

// Every stride-th rune from lo to hi maps to itself plus delta.
struct CaseRange {
  char32_t lo, hi;
  int32_t stride;
  int32_t delta;
};

extern const RuneRange kPrintRanges[];
extern const size_t kPrintRangeCount;
extern const CaseRange kUpperRanges[];
extern const size_t kUpperRangesCount;
extern const CaseRange kLowerRanges[];
extern const size_t kLowerRangesCount;
extern const CaseRange kFoldRanges[];
extern const size_t kFoldRangesCount;

}  // namespace qv::text::tables

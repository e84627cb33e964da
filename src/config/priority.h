// Work priorities and the concurrency limit of each priority: the Priorities section, the Priority
// subsections named by priority numbers, and the built-in limits.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/errors.h"

namespace qv::config {

// The priority number of each kind of work.
struct Priority {
  int64_t Download = 0;
  int64_t Sync = 0;

  std::vector<int64_t> List() const { return {Download, Sync}; }
};

struct Concurrency {
  int64_t MaxConcurrency = 0;
};

using ConcurrencyMap = std::map<int64_t, int64_t>;

// Subsection name (a priority number as text) to its limit.
struct ConcurrencyStringMap : std::map<std::string, Concurrency> {
  // Every name must be a decimal integer with an optional sign.
  Error Verify() const;
  // Priority to MaxConcurrency for every name that converts; the others are skipped.
  ConcurrencyMap Int64Map() const;
};

// Priority 0: 20, priority 1: 10. Not merged into the configured map.
const ConcurrencyMap& BuiltinConcurrencyLimits();

}  // namespace qv::config

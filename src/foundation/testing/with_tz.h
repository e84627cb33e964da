// Sets TZ for one test and restores it after, reloading the process's local zone both times.
// Header only: used by test binaries, linked into nothing else.
#pragma once

#include <optional>
#include <string>

#include "foundation/testing/env.h"
#include "foundation/time/zone.h"

namespace qv::testing {

// POSIX rules for central Europe, so tests need no tz database.
constexpr const char* kBerlinTZ = "CET-1CEST,M3.5.0,M10.5.0/3";

// Sets TZ for one scope and reloads the local zone; the earlier TZ comes back when it ends.
class WithTZ {
 public:
  explicit WithTZ(const char* tz) {
    old_ = platform::EnvironmentValue("TZ");
    SetEnv("TZ", tz);
    time::Zone::ReloadLocal();
  }
  ~WithTZ() {
    if (old_) {
      SetEnv("TZ", old_->c_str());
    } else {
      UnsetEnv("TZ");
    }
    time::Zone::ReloadLocal();
  }
  WithTZ(const WithTZ&) = delete;
  WithTZ& operator=(const WithTZ&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace qv::testing

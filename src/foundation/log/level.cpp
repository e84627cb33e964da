#include "foundation/log/level.h"

#include <fmt/format.h>

namespace qv::log {

std::string LevelString(Level l) {
  auto named = [](const char* base, int offset) {
    return offset == 0 ? std::string(base) : fmt::format("{}{:+d}", base, offset);
  };
  int v = LevelValue(l);
  if (v < LevelValue(Level::kInfo)) return named("DEBUG", v - LevelValue(Level::kDebug));
  if (v < LevelValue(Level::kWarn)) return named("INFO", v - LevelValue(Level::kInfo));
  if (v < LevelValue(Level::kError)) return named("WARN", v - LevelValue(Level::kWarn));
  return named("ERROR", v - LevelValue(Level::kError));
}

}  // namespace qv::log

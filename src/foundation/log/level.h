// Severity levels of log records: signed integers where a larger value is more severe, so a handler
// keeps a record when its level is at or above the handler's minimum.
#pragma once

#include <string>

namespace qv::log {

enum class Level : int {
  kDebug = -4,
  kInfo = 0,
  kWarn = 4,
  kError = 8,
};

constexpr int LevelValue(Level l) { return static_cast<int>(l); }
constexpr Level MakeLevel(int v) { return static_cast<Level>(v); }
constexpr bool operator<(Level a, Level b) { return LevelValue(a) < LevelValue(b); }
constexpr bool operator<=(Level a, Level b) { return LevelValue(a) <= LevelValue(b); }
constexpr bool operator>(Level a, Level b) { return LevelValue(a) > LevelValue(b); }
constexpr bool operator>=(Level a, Level b) { return LevelValue(a) >= LevelValue(b); }

// DEBUG, INFO, WARN or ERROR for those values; any other value is the nearest of them at or below it
// with the signed offset ("INFO+2", "ERROR+5"); everything below INFO counts from DEBUG ("DEBUG-4").
std::string LevelString(Level l);

}  // namespace qv::log

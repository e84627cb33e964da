// Where the shutdown broadcaster and the runtime diagnostics send their log lines: by default the
// process-wide loggers; tests pass a sink of their own. An empty member drops what it would carry.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::log {

inline constexpr int kLogDebug = -4;

using LogAttrs = std::vector<std::pair<std::string, std::string>>;

// The two kinds of line a sink carries: levelled records and standard logger lines.
struct LogSink {
  // A record of the process-wide levelled logger: level, message, attributes as key and value.
  std::function<void(int level, std::string_view message, const LogAttrs& attrs)> record;
  // A message of the standard line logger, which adds the date and time prefix.
  std::function<void(std::string_view message)> line;

  void Record(int level, std::string_view message, const LogAttrs& attrs = {}) const {
    if (record) record(level, message, attrs);
  }
  void Line(std::string_view message) const {
    if (line) line(message);
  }
};

// The sink that writes through the process-wide levelled logger and the standard line logger.
LogSink ProcessLogSink();

}  // namespace qv::log

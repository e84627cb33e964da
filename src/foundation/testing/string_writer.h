// A log writer that keeps everything written to it, for tests of log output. Header only: used by
// test binaries, linked into nothing else.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/log/common_handler.h"
#include "foundation/log/handler.h"
#include "foundation/log/logger.h"
#include "foundation/log/writer.h"

namespace qv::testing {

// The writer; it counts its writes as well, for tests of buffering.
class StringWriter : public log::Writer {
 public:
  Error Write(std::string_view data) override {
    std::lock_guard lock(mu);
    out.append(data);
    ++writes;
    return Error();
  }
  std::string Text() {
    std::lock_guard lock(mu);
    return out;
  }

  std::mutex mu;
  std::string out;
  int writes = 0;
};

// A key=value logger at DEBUG without times, writing into out: log lines tests can compare whole.
inline std::shared_ptr<const log::Logger> CaptureLogger(const std::shared_ptr<StringWriter>& out) {
  log::HandlerOptions opts;
  opts.level = log::Level::kDebug;
  opts.replace_attr = [](const std::vector<std::string>& groups, const log::Attr& a) {
    return groups.empty() && a.key == log::kTimeKey ? log::Attr{} : a;
  };
  return std::make_shared<const log::Logger>(log::NewTextHandler(out, opts));
}

// Installs a logger as the process's default for its lifetime and puts the earlier one back.
class ScopedDefaultLogger {
 public:
  explicit ScopedDefaultLogger(std::shared_ptr<const log::Logger> logger) : before_(log::Default()) {
    log::SetDefault(std::move(logger));
  }
  ~ScopedDefaultLogger() { log::SetDefault(before_); }
  ScopedDefaultLogger(const ScopedDefaultLogger&) = delete;
  ScopedDefaultLogger& operator=(const ScopedDefaultLogger&) = delete;

 private:
  std::shared_ptr<const log::Logger> before_;
};

}  // namespace qv::testing

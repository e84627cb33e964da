// The standard line logger: each call writes one line beginning with the local date and time
// ("2006/01/02 15:04:05 "), the way progress and warnings of the database copier are printed.
// Lines from concurrent threads never interleave.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "foundation/errors.h"
#include "foundation/log/writer.h"
#include "foundation/time/clock.h"

namespace qv::log {

// The line logger: each message on a line of its own behind the date and time prefix.
class LineLogger {
 public:
  explicit LineLogger(std::shared_ptr<Writer> w, time::Clock clock = time::SystemClock());

  // Writes the prefix, the text and a line break unless the text ends with one.
  Error Output(std::string_view text);

  template <class... A>
  void Printf(fmt::format_string<A...> f, A&&... args) {
    IgnoreError(Output(fmt::format(f, std::forward<A>(args)...)), kUnwritableLog);
  }
  void Print(std::string_view text) { IgnoreError(Output(text), kUnwritableLog); }
  // Writes the line, then ends the process with status 1 (no static destructors run).
  template <class... A>
  [[noreturn]] void Fatalf(fmt::format_string<A...> f, A&&... args) {
    Fatal(fmt::format(f, std::forward<A>(args)...));
  }
  [[noreturn]] void Fatal(std::string_view text);

  void SetOutput(std::shared_ptr<Writer> w);

 private:
  std::mutex mu_;
  std::shared_ptr<Writer> w_;
  time::Clock clock_;
};

// The process's standard line logger; it writes to standard error until SetOutput says otherwise.
LineLogger& StdLogger();

}  // namespace qv::log

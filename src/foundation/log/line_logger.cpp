#include "foundation/log/line_logger.h"

#include <cstdlib>

#include "foundation/text/time_layout.h"

namespace qv::log {

LineLogger::LineLogger(std::shared_ptr<Writer> w, time::Clock clock) : w_(std::move(w)), clock_(std::move(clock)) {}

Error LineLogger::Output(std::string_view text) {
  std::string line = text::FormatTime(clock_().Local(), text::kLogLineLayout);
  line += ' ';
  line += text;
  if (text.empty() || text.back() != '\n') line += '\n';
  std::lock_guard lock(mu_);
  return w_->Write(line);
}

void LineLogger::Fatal(std::string_view text) {
  IgnoreError(Output(text), kUnwritableLog);
  std::_Exit(1);
}

void LineLogger::SetOutput(std::shared_ptr<Writer> w) {
  std::lock_guard lock(mu_);
  w_ = std::move(w);
}

LineLogger& StdLogger() {
  // Never destroyed, so threads still logging while the process ends find it intact.
  static LineLogger* const logger = new LineLogger(Stderr());
  return *logger;
}

}  // namespace qv::log

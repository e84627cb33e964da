// A log handler that keeps every record it is handed, whatever its level, for tests that check
// what was logged. Header only: used by test binaries, linked into nothing else.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/log/handler.h"

namespace qv::testing {

// The recording handler; Records gives a copy of what it holds.
class RecordingHandler : public log::Handler {
 public:
  bool Enabled(const log::Context&, log::Level) const override { return true; }
  Error Handle(const log::Context&, const log::Record& r) override {
    std::lock_guard lock(mu_);
    records_.push_back(r);
    return {};
  }
  std::shared_ptr<log::Handler> WithAttrs(const std::vector<log::Attr>&) const override { return nullptr; }
  std::shared_ptr<log::Handler> WithGroup(std::string_view) const override { return nullptr; }

  std::vector<log::Record> Records() {
    std::lock_guard lock(mu_);
    return records_;
  }

 private:
  std::mutex mu_;
  std::vector<log::Record> records_;
};

}  // namespace qv::testing

// A log writer that keeps everything written to it, for tests of log output. Header only: used by
// test binaries, linked into nothing else.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "foundation/log/writer.h"

namespace qv::testing {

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

}  // namespace qv::testing

/*
 * Names the calling thread's frames with the C library's backtrace functions.
 */
#include "platform/stack_dump.h"

#include <execinfo.h>
#include <signal.h>

#include <cstdlib>

namespace qv::platform {

const int kDumpSignal = SIGUSR1;

std::vector<std::string> CallingStack() {
  // buffer until the whole stack fits.
  std::vector<void*> frames(64);
  int n;
  for (;;) {
    n = backtrace(frames.data(), static_cast<int>(frames.size()));
    // A completely filled buffer may have cut the stack short, so only a smaller count ends the
    // loop: 100 frames fill 64, then fit in 128.
    if (n < static_cast<int>(frames.size())) break;
    frames.resize(frames.size() * 2);
  }
  std::vector<std::string> out;
  if (char** names = backtrace_symbols(frames.data(), n)) {
    for (int i = 0; i < n; ++i) out.emplace_back(names[i]);
    // The names share one allocation, so a single free releases them.
    std::free(names);
  }
  return out;
}

}  // namespace qv::platform

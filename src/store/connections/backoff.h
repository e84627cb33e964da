// The exponential back-off of the first PostgreSQL connection: 500 ms first, each wait 1.5 times the
// one before with a spread of plus or minus half, no wait above 60 s, no retry once 15 minutes have
// passed, and at most a given number of retries. A cancelled context ends the waiting at once.
#pragma once

#include <chrono>
#include <functional>

#include "foundation/errors.h"
#include "foundation/sync/context.h"

namespace qv::connections {

// The back-off's settings and its sleeper, which tests replace so that no test waits.
struct Backoff {
  std::chrono::nanoseconds initial = std::chrono::milliseconds(500);
  double multiplier = 1.5;
  double spread = 0.5;
  std::chrono::nanoseconds max_wait = std::chrono::seconds(60);
  std::chrono::nanoseconds max_elapsed = std::chrono::minutes(15);
  long long max_retries = -1;  // negative: no count, only the elapsed bound

  // Waits the duration unless ctx is cancelled first; true when it was cancelled.
  std::function<bool(const sync::Context&, std::chrono::nanoseconds)> sleep = [](const sync::Context& ctx,
                                                                                 std::chrono::nanoseconds d) {
    return ctx.WaitFor(d);
  };
  std::function<sync::Clock::time_point()> now = [] { return sync::Clock::now(); };
  // Uniform in [0, 1).
  std::function<double()> random;
};

// Runs attempt until it succeeds or the back-off gives up; the result is the last attempt's error, or
// the context's error when the context was cancelled during a wait.
Error Retry(const sync::Context& ctx, const Backoff& b, const std::function<Error()>& attempt);

}  // namespace qv::connections

#include "foundation/io/wait_ready.h"
#include "platform/readiness.h"

#include <cerrno>

namespace qv::io {

namespace {

// How often a wait looks at the context.
constexpr int kPollMillis = 100;

}  // namespace

Error WaitReady(const sync::Context& ctx, int fd, short events) {
  for (;;) {
    if (Error err = ctx.Err()) return err;
    platform::PollEntry p{fd, events, 0};
    const Result<int> ready = platform::Poll(&p, 1, kPollMillis);
    if (!ready && ErrnoOf(ready.error()) != EINTR) return ready.error();
    if (ready && *ready > 0) return {};
  }
}

}  // namespace qv::io

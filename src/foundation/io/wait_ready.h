// Waiting for a descriptor (a pipe, a terminal) to become readable or writable while watching a
// cancellation context: the signals that cancel the context are taken by a thread of their own, so
// they never interrupt a blocked read or write of the command's thread.
#pragma once

#include "foundation/errors.h"
#include "foundation/sync/context.h"

namespace qv::io {

// Waits until fd has the poll events asked for (POLLIN, POLLOUT), or an error or hang-up to report,
// or ctx is cancelled (its error then).
Error WaitReady(const sync::Context& ctx, int fd, short events);

}  // namespace qv::io

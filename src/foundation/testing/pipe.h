// A pipe for tests that feed a reader through a file descriptor, the same on every system (the
// Windows C runtime names it _pipe and wants a buffer size and a mode). Header only, for test binaries.
#pragma once

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qv::testing {

// 0, or -1 with errno set.
inline int MakePipe(int fds[2]) {
#ifdef _WIN32
  return ::_pipe(fds, 1 << 16, _O_BINARY);
#else
  return ::pipe(fds);
#endif
}

}  // namespace qv::testing

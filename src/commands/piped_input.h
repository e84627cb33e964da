// Input piped to a bulk command: standard input is read on a task of its own. Input that waits at the
// start, or whose first bytes arrive within a short wait, is read to its end however long that takes;
// input that stays silent (a terminal, a writer that never starts) counts as none, and the task is
// stopped and joined then.
#pragma once

#include <chrono>
#include <string>

#include "foundation/cli/command.h"
#include "foundation/errors.h"
#include "foundation/io/read_file.h"
#include "foundation/sync/context.h"

namespace qv::commands {

// What the reader task brought within the wait.
struct PipedInput {
  std::string bytes;  // empty: nothing was piped (or nothing arrived in time)
  Error read_error;   // reading failed ("read /dev/stdin: ..."); bytes is empty then
};

// Reads fd (standard input in the program) in chunks until its end when its first bytes wait already
// or come within `wait`; a slow writer that has started is waited for to its end. More than limit bytes are a read
// error ("read /dev/stdin: larger than 256MB"), the bound of an input file named by a path. The error
// is ctx's when ctx is cancelled first; the task has stopped in every case on return.
Result<PipedInput> ReadPipedInput(const sync::Context& ctx, int fd, std::chrono::milliseconds wait,
                                  size_t limit = io::kInputFileLimit);

// The bulk commands' standard input: at most 200 ms for its first bytes. A failed read writes
// "Failed to read STDIN: '%s'" on the command's error output and ends the run with status 1 without
// a further error line.
Result<std::string> BulkStandardInput(cli::Command& cmd);

}  // namespace qv::commands

// Starting another program without a shell: the program is found on the search path and gets the
// arguments exactly as given. On Windows a child receives one command line, not a list, so the list
// is quoted by the rules its C runtime parses back (CommandLineToArgvW's).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/errors.h"

namespace qv::platform {

struct ProgramExit {
  bool signalled = false;
  int code = 0;  // the exit status, or the signal that ended it
};

// Starts program with args: standard input and error on the null device, standard output on out_fd
// (or the null device when it is -1). The signals the program blocks or handles are back at their
// defaults in the child. The child, to be waited for or released ("posix_spawnp PROGRAM: reason" on
// every system, carrying the POSIX code: ENOENT for a program not found).
Result<std::intptr_t> StartProgram(const std::string& program, const std::vector<std::string>& args, int out_fd);

struct ProgramStreams {
  int out_fd = -1;  // standard output; the null device when -1
  int err_fd = -1;  // standard error; the null device when -1
  // When given, the child's whole environment, NAME=VALUE each; else this process's.
  const std::vector<std::string>* environment = nullptr;
};
// As StartProgram, with standard output and error and the environment as streams says.
Result<std::intptr_t> StartProgramWith(const std::string& program, const std::vector<std::string>& args,
                                       const ProgramStreams& streams);
// Waits for the child's end: how it ended ("waitpid: reason"; the child is released either way).
Result<ProgramExit> WaitProgram(std::intptr_t child);
// Lets the child run on without anyone waiting for it.
void ReleaseProgram(std::intptr_t child);
// The system's name of a signal ("Terminated").
std::string SignalName(int signo);

// The Windows command line that gives a child exactly these arguments.
std::string QuoteCommandLine(const std::vector<std::string>& argv);

}  // namespace qv::platform

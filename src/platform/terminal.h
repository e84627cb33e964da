// A terminal without echo, for typed secrets. On POSIX the terminal's attributes; on Windows the
// console's input mode. Where standard input is not a terminal (a pipe, a file, no console) the
// switch is refused with ENOTTY, and the caller decides whether that matters.
#pragma once

#include <memory>

#include "foundation/errors.h"

namespace qv::platform {

struct EchoOffOptions {
  bool line_input = false;     // whole lines, with erase (canonical input)
  bool signals = false;        // interrupt keys still send their signal
  bool cr_as_newline = false;  // a carriage return reads as a line feed
  bool flush_pending = false;  // input typed before the switch is dropped
};

// Holds echo off on a terminal until destroyed (or Restore), then puts back what was there.
class EchoOff {
 public:
  EchoOff();
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  // A failure names the call that failed, in POSIX terms on every system: "tcgetattr: reason" reading
  // the state (ENOTTY for no terminal), "tcsetattr: reason" changing it.
  Error Start(int fd, const EchoOffOptions& options);
  void Restore();

 private:
  struct Saved;
  int fd_ = -1;
  std::unique_ptr<Saved> saved_;
};

bool IsTerminal(int fd);

}  // namespace qv::platform

// Asynchronous signals taken by an ordinary thread. On POSIX the signals are blocked in every thread
// and read from a signalfd. Windows has no such signals for a console program: its console control
// events stand in, Ctrl-C and Ctrl-Break as the interrupt signal, closing the console, logging off
// and shutting down as the terminate signal; other signals are never delivered there.
#pragma once

#include <initializer_list>

#include "foundation/errors.h"

namespace qv::platform {

// Blocks the signals in the calling thread (nothing on Windows, where none interrupts a thread).
void BlockSignals(std::initializer_list<int> signals);

// One source for the process. Add widens what it delivers; Next blocks until a signal arrives.
class SignalSource {
 public:
  // An error carrying EINVAL for a signal this system cannot deliver.
  static Error Add(int signo);
  // The next signal, or -1 when the source failed or was woken.
  static int Next();
  // Ends the reading: Next returns -1 from then on, also in a call that is waiting.
  static void Wake();
  // Blocks in the calling thread every signal the process may yet register (a reader thread's mask).
  static void BlockAllButFaults();
};

// Calls handler from a signal handler when the hang-up signal arrives ("sigaction: reason"; an error
// carrying ENOSYS where there is no such signal).
Error HandleHangup(void (*handler)(int));

}  // namespace qv::platform

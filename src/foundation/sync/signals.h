// Signals handled by an ordinary thread instead of inside a signal handler. The signals are blocked
// in every thread and one thread reads them from a signalfd (on Windows: takes the console's control
// events, platform/signal_source.h) and runs the registered callbacks, so a callback may lock,
// allocate and log. A process context is cancelled by interrupt or terminate.
#pragma once

#include <functional>
#include <initializer_list>
#include <utility>

#include "foundation/sync/context.h"

namespace qv::sync {

// Blocks the signals in the calling thread; threads started later inherit the mask. main must call it
// before any thread starts: a thread that does not block a signal would take it with the default
// action (for interrupt, terminate and user signal 1, ending the process).
void BlockSignals(std::initializer_list<int> signals);

// Runs f on the signal thread every time signo arrives. The signal is also blocked in the calling
// thread. The returned function unregisters f; the signal stays blocked and is then dropped.
std::function<void()> OnSignal(int signo, std::function<void(int)> f);

// A child of parent that is cancelled when one of the signals arrives (Go's signal.NotifyContext).
// The signals must have been blocked with BlockSignals first.
std::pair<Context, CancelFunc> NotifyContext(const Context& parent, std::initializer_list<int> signals);

}  // namespace qv::sync

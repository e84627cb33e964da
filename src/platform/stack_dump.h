// What a stack dump on request needs from the system: the signal that asks for it, and the calling
// thread's frames. Windows has no user signal; there the dump is never asked for.
#pragma once

#include <string>
#include <vector>

namespace qv::platform {

// The user signal 1 on POSIX; 0 where there is none.
extern const int kDumpSignal;

// The calling thread's frames, innermost first, as the system names them (empty where it cannot).
std::vector<std::string> CallingStack();

}  // namespace qv::platform

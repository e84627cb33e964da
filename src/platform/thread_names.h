// Names of the process's own threads, as the system's tools (ps, top, a debugger, a stack dump) show
// them, so that a thread of ours is told apart from the libraries' threads.
#pragma once

namespace qv::platform {

// Names the calling thread. Only a hint: a name longer than the system keeps (15 bytes on Linux) is
// refused there and the thread keeps the name it had, as it does where the system names no threads.
void NameThisThread(const char* name);

}  // namespace qv::platform

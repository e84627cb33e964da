#include "platform/thread_names.h"

#include <pthread.h>

namespace qv::platform {

// MinGW's thread library names the thread for a debugger that is attached; the headers of this tool
// chain declare no call of the system's own that would name it for other tools.
void NameThisThread(const char* name) {
  // A failure leaves the thread unnamed, which changes nothing but what a debugger shows.
  static_cast<void>(pthread_setname_np(pthread_self(), name));
}

}  // namespace qv::platform

#include "platform/thread_names.h"

#include <pthread.h>

namespace qv::platform {

void NameThisThread(const char* name) {
  // Fails only for a name that is too long, which leaves the thread's name as it was.
  static_cast<void>(pthread_setname_np(pthread_self(), name));
}

}  // namespace qv::platform

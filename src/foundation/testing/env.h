// Setting and removing the process's environment variables from tests, the same on every system:
// the Windows C runtime has no unsetenv (an empty value removes a variable there, so a variable set
// empty is removed too). Header only: used by test binaries, linked into nothing else.
#pragma once

#include <cstdlib>

#include "platform/files.h"

namespace qv::testing {

inline void SetEnv(const char* name, const char* value) { (void)platform::SetEnvironment(name, value); }

inline void UnsetEnv(const char* name) {
#ifdef _WIN32
  ::_putenv_s(name, "");
#else
  ::unsetenv(name);
#endif
}

}  // namespace qv::testing

// Setting and removing the process's environment variables from tests, the same on every system:
// the Windows C runtime has neither setenv nor unsetenv (an empty value removes a variable there).
// Header only: used by test binaries, linked into nothing else.
#pragma once

#include <cstdlib>

namespace qv::testing {

inline void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
  ::_putenv_s(name, value);
#else
  ::setenv(name, value, 1);
#endif
}

inline void UnsetEnv(const char* name) {
#ifdef _WIN32
  ::_putenv_s(name, "");
#else
  ::unsetenv(name);
#endif
}

}  // namespace qv::testing

// A child for the tests of program starting: writes each argument it was given to standard output,
// each followed by a NUL byte, so a test sees exactly what arrived (line feeds included). Given "env"
// and names, it writes the values of those environment variables instead ("(unset)" for one it lacks),
// and the names to standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  qv::platform::UseBinaryStandardStreams();
  if (argc > 1 && std::strcmp(argv[1], "env") == 0) {
    for (int i = 2; i < argc; ++i) {
      const char* value = std::getenv(argv[i]);
      std::fputs(value != nullptr ? value : "(unset)", stdout);
      std::fputc('\0', stdout);
      std::fputs(argv[i], stderr);
      std::fputc(' ', stderr);
    }
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    std::fwrite(argv[i], 1, std::strlen(argv[i]), stdout);
    std::fputc('\0', stdout);
  }
  return argc > 1 && std::strcmp(argv[1], "fail") == 0 ? 3 : 0;
}

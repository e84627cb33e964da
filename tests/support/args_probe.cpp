// A child for the tests of program starting: writes each argument it was given to standard output,
// each followed by a NUL byte, so a test sees exactly what arrived (line feeds included).
#include <cstdio>
#include <cstring>

#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  qv::platform::UseBinaryStandardStreams();
  for (int i = 1; i < argc; ++i) {
    std::fwrite(argv[i], 1, std::strlen(argv[i]), stdout);
    std::fputc('\0', stdout);
  }
  return argc > 1 && std::strcmp(argv[1], "fail") == 0 ? 3 : 0;
}

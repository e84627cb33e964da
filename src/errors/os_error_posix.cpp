#include "errors/os_error.h"

#include <string.h>
#include <unistd.h>

namespace qv::platform {

std::string ErrorCodeText(int code) {
  char buf[256];
  // GNU strerror_r returns the text, which may not be buf.
  const char* s = strerror_r(code, buf, sizeof buf);
  return s ? s : "unknown error";
}

void WriteStandardErrorRaw(std::string_view text) {
  const ssize_t ignored = ::write(2, text.data(), text.size());
  static_cast<void>(ignored);
}

}  // namespace qv::platform

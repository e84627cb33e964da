#include "platform/os_error.h"

#include <string.h>

namespace qv::platform {

std::string ErrorCodeText(int code) {
  char buf[256];
  // GNU strerror_r returns the text, which may not be buf.
  const char* s = strerror_r(code, buf, sizeof buf);
  return s ? s : "unknown error";
}

}  // namespace qv::platform

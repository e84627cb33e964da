/*
 * Words an error code through strerror_s, with a fixed text on failure.
 */
#include "platform/os_error.h"

#include <string.h>

namespace qv::platform {

std::string ErrorCodeText(int code) {
  char buf[256];
  if (strerror_s(buf, sizeof buf, code) != 0) return "unknown error";
  return buf;
}

}  // namespace qv::platform

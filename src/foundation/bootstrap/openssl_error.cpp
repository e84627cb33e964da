#include "foundation/bootstrap/openssl_error.h"

#include <string>

#include <openssl/err.h>

namespace qv::bootstrap {

Error OpenSslError(std::string_view what) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return Error::New(std::string(what));
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return Error::New(std::string(what) + ": " + text);
}

}  // namespace qv::bootstrap

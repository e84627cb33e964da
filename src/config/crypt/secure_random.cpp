#include "config/crypt/secure_random.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>

namespace qv::crypt {

Error FillSecureRandom(uint8_t* out, size_t n) {
  if (n > INT_MAX || RAND_bytes(out, static_cast<int>(n)) != 1) {
    ERR_clear_error();
    return Error::New("the secure random source failed");
  }
  return {};
}

}  // namespace qv::crypt

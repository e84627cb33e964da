// The system's secure random source for nonces and keys. Every draw is checked: a failing source
// is an error for the caller, never a weak nonce.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/errors.h"

namespace qv::crypt {

Error FillSecureRandom(uint8_t* out, size_t n);

}  // namespace qv::crypt

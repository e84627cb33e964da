// The server's bootstrap public key as configured: base64 of a PEM text whose first block holds
// an RSA public key in PKCS#1 form.
#pragma once

#include <string_view>

#include "foundation/bootstrap/pkcs1.h"
#include "foundation/errors.h"

namespace qv::bootstrap {

// Line breaks anywhere in the base64 text are skipped. A PKCS#1 private key in place of the
// public one is refused with "private key supplied instead of public key".
Result<RsaPublicKey> DecodePublicKey(std::string_view text);

}  // namespace qv::bootstrap

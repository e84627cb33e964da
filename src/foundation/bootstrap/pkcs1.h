// RSA keys in PKCS#1 DER form, read with the checks and error texts of Go's x509 PKCS#1 readers,
// including their hints when the bytes hold a key of another format (PKIX, PKCS#8, EC).
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string_view>

#include "foundation/errors.h"

namespace qv::bootstrap {

struct PkeyFree {
  void operator()(EVP_PKEY* pkey) const;
};

// An RSA public key; copies share the one OpenSSL key.
struct RsaPublicKey {
  std::shared_ptr<EVP_PKEY> pkey;
  int Bits() const;
};

// An RSA private key. OpenSSL clears its private numbers when it is freed.
struct RsaPrivateKey {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey;
  int Bits() const;
};

Result<RsaPublicKey> ParsePKCS1PublicKey(std::string_view der);
Result<RsaPrivateKey> ParsePKCS1PrivateKey(std::string_view der);

}  // namespace qv::bootstrap

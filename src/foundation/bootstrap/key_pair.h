// A new bootstrap key pair as the PEM texts of its key files: the private key in PKCS#1 form under the
// label "PRIVATE KEY" and the public key in PKCS#1 form under "PUBLIC KEY", the forms that
// GenerateSignature and DecodePublicKey read.
#pragma once

#include <string>

#include "foundation/errors.h"

namespace qv::bootstrap {

// The two PEM texts of one generated pair; move-only, so the private key is held once and wiped once.
struct KeyPair {
  std::string private_pem;  // secret: cleared when the pair is destroyed
  std::string public_pem;

  KeyPair() = default;
  KeyPair(KeyPair&&) = default;
  KeyPair& operator=(KeyPair&&) = default;
  // Not copyable, so that the private key exists once.
  KeyPair(const KeyPair&) = delete;
  KeyPair& operator=(const KeyPair&) = delete;
  ~KeyPair();
};

// An RSA key of this many bits (public exponent 65537) from the secure random source.
Result<KeyPair> GenerateKeyPair(int bits);

// The PEM labels of the two key files.
inline constexpr std::string_view kPrivateKeyLabel = "PRIVATE KEY";
inline constexpr std::string_view kPublicKeyLabel = "PUBLIC KEY";

}  // namespace qv::bootstrap

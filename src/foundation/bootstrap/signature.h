// The signed, time-stamped message with which an administrator proves holding the bootstrap
// private key: RSA-PSS over SHA-256 with the largest salt the key allows.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "foundation/errors.h"
#include "foundation/sync/context.h"

namespace qv::bootstrap {

struct SignatureDetails {
  std::string Message;    // "Brenn Vantor | <unix seconds>"
  std::string Signature;  // RSA-PSS signature over Hash
  std::array<uint8_t, 32> Hash{};  // SHA-256 of Message
};

// Signs the message for the current time with the PKCS#1 private key in the first PEM block of
// the file at key_path. The key is read (at most 4 MiB; a pipe is waited on until ctx is cancelled),
// used and wiped; nothing is written.
Result<SignatureDetails> GenerateSignature(const std::string& key_path, const sync::Context& ctx = sync::Background());
// The same for a given time, in whole seconds since the Unix epoch.
Result<SignatureDetails> GenerateSignature(const std::string& key_path, int64_t unix_seconds,
                                           const sync::Context& ctx = sync::Background());

// The largest PSS salt for a modulus of this many bits with SHA-256 (RFC 8017, 9.1.1).
int MaxPssSaltLength(int modulus_bits);

}  // namespace qv::bootstrap

// A streamed BLAKE2b digest of 32 bytes without a key, as lower-case hex: the second digest a Python
// distribution's upload form carries, taken when the file is parsed and again while it is sent.
#pragma once

#include <sodium.h>

#include <span>
#include <string>

namespace qv::util {

class Blake2b256 {
 public:
  Blake2b256();
  void Update(std::span<const char> bytes);
  // Finishes the digest; the hasher takes no more bytes afterwards.
  std::string HexDigest();

 private:
  crypto_generichash_state state_;
};

}  // namespace qv::util

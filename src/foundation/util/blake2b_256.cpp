#include "foundation/util/blake2b_256.h"

#include <cstdlib>

#include "foundation/text/hex.h"

namespace qv::util {

Blake2b256::Blake2b256() {
  // Until libsodium is set up it hashes with its portable code; set up, it picks the fastest code
  // this processor runs. A failed set-up leaves the portable code, which gives the same digests.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  // Only a digest length outside libsodium's bounds fails, and this one is fixed.
  if (crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES) != 0) std::abort();
}

void Blake2b256::Update(std::span<const char> bytes) {
  crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string Blake2b256::HexDigest() {
  unsigned char out[crypto_generichash_BYTES];
  if (crypto_generichash_final(&state_, out, sizeof out) != 0) std::abort();
  return text::HexEncode(std::string_view(reinterpret_cast<const char*>(out), sizeof out));
}

}  // namespace qv::util

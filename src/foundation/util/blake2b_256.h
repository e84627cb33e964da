// A streamed BLAKE2b digest of 32 bytes without a key, as lower-case hex: the second digest a Python
// distribution's upload form carries, taken when the file is parsed. Our own plain 64-bit code with
// every round spelled out: on processors with fast 64-bit rotations it runs about twice as fast as
// the vector code of libsodium and of libb2 (which lose to the rounds' long chains of dependent
// steps), and a little faster than OpenSSL's BLAKE2b-512, whose 32-byte form OpenSSL 3.0 lacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qv::util {

// An incremental BLAKE2b hasher with a 32-byte digest and no key.
class Blake2b256 {
 public:
  Blake2b256();
  void Update(std::span<const char> bytes);
  // Finishes the digest; the hasher takes no more bytes afterwards.
  std::string HexDigest();

 private:
  void Compress(const unsigned char* block, bool last);

  uint64_t h_[8];
  uint64_t t_[2] = {0, 0};  // bytes hashed so far, 128 bits
  unsigned char buf_[128];
  size_t buffered_ = 0;
};

}  // namespace qv::util

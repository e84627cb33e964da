// The two digests the upload form carries for a distribution file, SHA-256 and BLAKE2b-256, taken
// in one streamed pass over the file, each on its own thread.
#pragma once

#include <string>

#include "foundation/errors.h"
#include "foundation/io/stream.h"

namespace qv::python {

struct Hexdigest {
  std::string SHA2;     // 64 lower-case hexadecimal characters
  std::string Blake2;   // BLAKE2b with a 32-byte digest and no key, likewise
};

// Takes both digests of the file at path.
class HashManager {
 public:
  explicit HashManager(std::string path) : path_(std::move(path)) {}

  // Reads the file in blocks of 64 KiB into both hashers; the operating system's error on failure.
  Error Hash();
  // The digests of the last successful Hash.
  const Hexdigest& HexDigest() const { return digest_; }

 private:
  std::string path_;
  Hexdigest digest_;
};

inline HashManager NewHashManager(std::string path) { return HashManager(std::move(path)); }

// The digests of everything src yields up to its end, read in blocks of 64 KiB; src's first error
// other than the end otherwise. The reading thread takes the SHA-256 while a second thread takes the
// BLAKE2b of the same blocks, so the pass costs about the slower digest rather than both together.
Result<Hexdigest> DigestBlocks(io::Reader& src);

}  // namespace qv::python

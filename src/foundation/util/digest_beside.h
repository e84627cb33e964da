// A streamed digest taken on a thread of its own while the caller goes on with the same bytes: the
// caller fills blocks of a small ring, hands each one over and may go on reading it (never writing
// it) until it asks for the next block, so hashing runs beside the caller's work instead of in line.
// Either digest that a Python distribution's upload form carries can be taken so.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace qv::util {

enum class DigestKind { kSha256, kBlake2b256 };

// SHA-256 where the processor has its SHA instructions (OpenSSL uses them, several times faster
// than BLAKE2b in software), otherwise BLAKE2b-256.
DigestKind FastestDigest();

// The ring and the hashing thread behind it, which lives as long as the object.
class DigestBeside {
 public:
  // A ring of `blocks` blocks of block_size bytes each: what is in flight between the two threads.
  DigestBeside(DigestKind kind, size_t block_size, size_t blocks);
  ~DigestBeside();
  DigestBeside(const DigestBeside&) = delete;
  DigestBeside& operator=(const DigestBeside&) = delete;

  // A free block to fill; waits while the hashing thread still holds every block. The block handed
  // over before is the caller's no more.
  std::span<char> Next();
  // Hands the first n bytes of the block Next gave to the hashing thread (n = 0 gives it back).
  void Hand(size_t n);
  // Waits for every block handed over and finishes the digest, as lower-case hex; only once.
  std::string HexDigest();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace qv::util

#include "foundation/util/digest_beside.h"

#include <openssl/evp.h>

#include <cpuid.h>

#include <cstdlib>
#include <optional>
#include <thread>
#include <variant>

#include "foundation/sync/channel.h"
#include "foundation/text/hex.h"
#include "foundation/util/blake2b_256.h"

namespace qv::util {
namespace {

// SHA-256 through OpenSSL's EVP interface, which picks the processor's own instructions.
class Sha256Stream {
 public:
  Sha256Stream() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    // SHA-256 is built into every OpenSSL: a failure here means a broken library, never bad input.
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) std::abort();
  }
  void Update(std::span<const char> bytes) { EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()); }
  std::string HexDigest() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), out, &len) != 1) std::abort();
    return text::HexEncode(std::string_view(reinterpret_cast<const char*>(out), len));
  }

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx_;
};

struct Filled {
  size_t slot;
  size_t n;
};

}  // namespace

DigestKind FastestDigest() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Leaf 7, EBX bit 29: the SHA extensions.
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & (1u << 29))) return DigestKind::kSha256;
  return DigestKind::kBlake2b256;
#else
  return DigestKind::kBlake2b256;
#endif
}

struct DigestBeside::State {
  size_t block_size;
  std::unique_ptr<char[]> ring;
  std::variant<Sha256Stream, Blake2b256> hasher;
  // A slot is free (the caller may fill it) or handed over (the hashing thread holds it until it gives
  // it back); the caller's current slot is neither until it is handed over.
  sync::Channel<size_t> free_slots;
  sync::Channel<Filled> filled;
  std::optional<size_t> current;
  std::thread side;
  bool finished = false;

  State(DigestKind kind, size_t block, size_t blocks)
      : block_size(block),
        ring(std::make_unique_for_overwrite<char[]>(block * blocks)),
        hasher(kind == DigestKind::kSha256 ? decltype(hasher)(std::in_place_type<Sha256Stream>)
                                           : decltype(hasher)(std::in_place_type<Blake2b256>)),
        free_slots(blocks),
        filled(blocks) {
    for (size_t i = 0; i < blocks; ++i) (void)free_slots.TrySend(i);  // room for all: never refused
    // A consumer of the caller's ring, not a producer into a pipe: it ends when the ring is closed.
    side = std::thread([this] {
      while (std::optional<Filled> f = filled.Recv()) {
        std::span<const char> bytes(ring.get() + f->slot * block_size, f->n);
        std::visit([&](auto& h) { h.Update(bytes); }, hasher);
        (void)free_slots.TrySend(f->slot);  // the channel has room for every slot
      }
    });
  }
  void Finish() {
    if (finished) return;
    finished = true;
    filled.Close();
    side.join();
  }
};

DigestBeside::DigestBeside(DigestKind kind, size_t block_size, size_t blocks)
    : s_(std::make_unique<State>(kind, block_size, blocks)) {}

DigestBeside::~DigestBeside() { s_->Finish(); }

std::span<char> DigestBeside::Next() {
  // A block taken and never handed over goes back first.
  if (s_->current) (void)s_->free_slots.TrySend(*s_->current);
  s_->current = *s_->free_slots.Recv();  // never closed
  return std::span<char>(s_->ring.get() + *s_->current * s_->block_size, s_->block_size);
}

void DigestBeside::Hand(size_t n) {
  if (!s_->current) return;
  size_t slot = *s_->current;
  s_->current.reset();
  if (n == 0) {
    (void)s_->free_slots.TrySend(slot);
    return;
  }
  // The caller reads it on: it is filled again only once the hashing thread gave it back and the
  // caller's next Next took it.
  (void)s_->filled.Send(Filled{slot, n});  // closed only by Finish
}

std::string DigestBeside::HexDigest() {
  s_->Finish();
  return std::visit([](auto& h) { return h.HexDigest(); }, s_->hasher);
}

}  // namespace qv::util

#include "formats/python/hash_manager.h"

#include <openssl/evp.h>

#include <memory>
#include <thread>

#include "foundation/io/file_reader.h"
#include "foundation/log/logger.h"
#include "foundation/sync/channel.h"
#include "foundation/text/hex.h"
#include "foundation/util/blake2b_256.h"

namespace qv::python {
namespace {

constexpr size_t kBlock = 65536;
// Blocks in flight between the two hashers: enough that neither waits on the other's pace from one
// block to the next, few enough that the pass holds half a megabyte whatever the file's size.
constexpr size_t kRing = 8;

// A block of the ring, read and waiting for the BLAKE2b side.
struct Filled {
  size_t slot;
  size_t n;
};

}  // namespace

Result<Hexdigest> DigestBlocks(io::Reader& src) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> sha(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!sha || EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1) return Error::New("sha256: cannot start");
  util::Blake2b256 blake;

  auto ring = std::make_unique<char[]>(kRing * kBlock);
  auto block = [&ring](size_t slot, size_t n) { return std::span<char>(ring.get() + slot * kBlock, n); };
  // A slot is either free (the reader may fill it) or filled (the BLAKE2b side owns it until it gives
  // it back); the reader hashes a block it filled before it takes another slot, so the SHA-256 never
  // races the refilling of a block.
  sync::Channel<size_t> free_slots(kRing);
  sync::Channel<Filled> filled(kRing);
  for (size_t i = 0; i < kRing; ++i) (void)free_slots.TrySend(i);  // room for all: never refused
  std::thread blake_side([&] {
    while (std::optional<Filled> f = filled.Recv()) {
      blake.Update(block(f->slot, f->n));
      (void)free_slots.TrySend(f->slot);  // the channel has room for every slot
    }
  });

  Error failed;
  while (true) {
    size_t slot = *free_slots.Recv();
    io::IoResult r = src.Read(block(slot, kBlock));
    if (r.n > 0) {
      (void)filled.Send(Filled{slot, r.n});  // closed only below, after the last send
      EVP_DigestUpdate(sha.get(), block(slot, r.n).data(), r.n);
    } else {
      (void)free_slots.TrySend(slot);
    }
    if (r.err) {
      if (!r.err.Is(io::Eof())) failed = r.err;
      break;
    }
  }
  filled.Close();
  blake_side.join();
  if (failed) return failed;

  unsigned char sha_out[EVP_MAX_MD_SIZE];
  unsigned int sha_len = 0;
  if (EVP_DigestFinal_ex(sha.get(), sha_out, &sha_len) != 1) return Error::New("sha256: cannot finish");
  return Hexdigest{text::HexEncode(std::string_view(reinterpret_cast<const char*>(sha_out), sha_len)),
                   blake.HexDigest()};
}

Error HashManager::Hash() {
  Result<std::unique_ptr<io::FileReader>> file = io::FileReader::Open(path_);
  if (!file) return file.error();
  Result<Hexdigest> digest = DigestBlocks(**file);
  // Closed on every way out; a failed close is worth a note, never a different result.
  if (Error err = (*file)->Close()) log::Default()->Info("error closing file: " + err.Message());
  if (!digest) return digest.error();
  digest_ = std::move(*digest);
  return Error();
}

}  // namespace qv::python

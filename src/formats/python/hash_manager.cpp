#include "formats/python/hash_manager.h"

#include <openssl/evp.h>

#include <memory>

#include "foundation/io/file_reader.h"
#include "foundation/log/logger.h"
#include "foundation/text/hex.h"
#include "foundation/util/digest_beside.h"

namespace qv::python {
namespace {

constexpr size_t kBlock = 65536;
// Blocks in flight between the two hashers: two megabytes, whatever the file's size. The reading
// thread (read and SHA-256) is the faster one; on a busy machine it loses its core for a time slice
// of a few milliseconds now and then, and the BLAKE2b thread, which sets the pass's pace, must not
// run dry meanwhile (half a megabyte lasted half a millisecond).
constexpr size_t kRing = 32;

}  // namespace

Result<Hexdigest> DigestBlocks(io::Reader& src) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> sha(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!sha || EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1) return Error::New("sha256: cannot start");
  util::DigestBeside blake(util::DigestKind::kBlake2b256, kBlock, kRing);
  while (true) {
    std::span<char> block = blake.Next();
    io::IoResult r = src.Read(block);
    blake.Hand(r.n);
    // The BLAKE2b side reads the block too; neither writes it until the next Next.
    if (r.n > 0) EVP_DigestUpdate(sha.get(), block.data(), r.n);
    if (r.err) {
      if (!r.err.Is(io::Eof())) return r.err;
      break;
    }
  }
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

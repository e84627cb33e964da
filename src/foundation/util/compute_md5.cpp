#include "foundation/util/compute_md5.h"

#include <openssl/evp.h>

#include <cerrno>
#include <memory>

#include "foundation/io/fd_closer.h"
#include "platform/files.h"

namespace qv::util {

namespace {

constexpr size_t kBlockSize = 64 * 1024;

}  // namespace

Result<Md5Digest> ComputeMd5(const std::string& path) {
  Result<int> opened = platform::OpenFile(path, platform::OpenFlags::kRead);
  if (!opened) return opened.error();
  const int fd = *opened;
  io::FdCloser closer(fd);

  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
    return Error::New("md5: the digest is not available");

  auto block = std::make_unique<unsigned char[]>(kBlockSize);
  for (;;) {
    const Result<std::size_t> n = platform::Read(fd, block.get(), kBlockSize, path);
    if (!n) {
      if (ErrnoOf(n.error()) == EINTR) continue;
      return n.error();
    }
    if (*n == 0) break;
    if (EVP_DigestUpdate(ctx.get(), block.get(), *n) != 1)
      return Error::New("md5: the digest failed");
  }
  Md5Digest digest{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &len) != 1 || len != digest.size())
    return Error::New("md5: the digest failed");
  return digest;
}

}  // namespace qv::util

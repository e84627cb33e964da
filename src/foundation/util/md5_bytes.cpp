#include "foundation/util/md5_bytes.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <memory>

namespace qv::util {

Md5Digest Md5Of(std::initializer_list<std::string_view> pieces) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // MD5 over memory only fails when the library itself is broken.
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) std::abort();
  for (auto p : pieces)
    if (EVP_DigestUpdate(ctx.get(), p.data(), p.size()) != 1) std::abort();
  Md5Digest d{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), d.data(), &len) != 1 || len != d.size()) std::abort();
  return d;
}

}  // namespace qv::util

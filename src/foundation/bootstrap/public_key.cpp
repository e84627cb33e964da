#include "foundation/bootstrap/public_key.h"

#include <openssl/crypto.h>

#include "foundation/bootstrap/pem_block.h"
#include "foundation/text/base64.h"

namespace qv::bootstrap {

Result<RsaPublicKey> DecodePublicKey(std::string_view text) {
  auto pem = text::kStdEncoding.Decode(text);
  if (!pem) return WrapMessage(pem.error(), "unable to base64 decode public key: " + pem.error().Message());
  auto block = DecodePem(*pem);
  if (!block) return Error::New("unable to decode public key");
  auto pub = ParsePKCS1PublicKey(block->bytes);
  if (!pub) {
    // Someone who pastes the wrong half of the pair gets told so; the key itself is wiped.
    bool is_private = ParsePKCS1PrivateKey(block->bytes).ok();
    OPENSSL_cleanse(block->bytes.data(), block->bytes.size());
    OPENSSL_cleanse(pem->data(), pem->size());
    if (is_private) return Error::New("private key supplied instead of public key");
  }
  return pub;
}

}  // namespace qv::bootstrap

// What the key-pair and signature tests share: OpenSSL's own check of a signature this unit made, so
// that a fault shared by signing and decoding cannot pass. Header only, for test binaries.
#pragma once

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>

#include "foundation/bootstrap/signature.h"

namespace qv::bootstrap {

// Whether OpenSSL accepts sig as an RSA-PSS signature (SHA-256, salt length read from the signature)
// of its hash under key.
inline bool PssVerifies(EVP_PKEY* key, const SignatureDetails& sig) {
  std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr),
                                                             EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1) return false;
  EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING);
  EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256());
  EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), RSA_PSS_SALTLEN_AUTO);
  return EVP_PKEY_verify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.Signature.data()), sig.Signature.size(),
                         sig.Hash.data(), sig.Hash.size()) == 1;
}

}  // namespace qv::bootstrap

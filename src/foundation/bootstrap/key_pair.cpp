#include "foundation/bootstrap/key_pair.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

#include "foundation/bootstrap/pem_block.h"
#include "foundation/bootstrap/pkcs1.h"
#include "foundation/bootstrap/openssl_error.h"

namespace qv::bootstrap {

namespace {

// The DER of an RSA key in its own (PKCS#1) form, private or public, as PEM text; the DER buffer is
// cleared before it is freed.
Result<std::string> Pkcs1Pem(EVP_PKEY* pkey, bool private_part) {
  unsigned char* der = nullptr;
  const int len = private_part ? i2d_PrivateKey(pkey, &der) : i2d_PublicKey(pkey, &der);
  if (len <= 0) return OpenSslError(private_part ? "encoding the private key" : "encoding the public key");
  std::string pem = EncodePem(private_part ? kPrivateKeyLabel : kPublicKeyLabel,
                              std::string_view(reinterpret_cast<const char*>(der), static_cast<size_t>(len)));
  OPENSSL_clear_free(der, static_cast<size_t>(len));
  return pem;
}

}  // namespace

KeyPair::~KeyPair() { OPENSSL_cleanse(private_pem.data(), private_pem.size()); }

Result<KeyPair> GenerateKeyPair(int bits) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_RSA_gen(static_cast<unsigned int>(bits)));
  if (!pkey) return OpenSslError("generating an RSA key");
  KeyPair pair;
  Result<std::string> private_pem = Pkcs1Pem(pkey.get(), true);
  if (!private_pem) return private_pem.error();
  pair.private_pem = std::move(*private_pem);
  Result<std::string> public_pem = Pkcs1Pem(pkey.get(), false);
  if (!public_pem) return public_pem.error();
  pair.public_pem = std::move(*public_pem);
  return pair;
}

}  // namespace qv::bootstrap

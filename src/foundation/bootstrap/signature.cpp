#include "foundation/bootstrap/signature.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <chrono>
#include <memory>
#include <utility>

#include "foundation/bootstrap/pem_block.h"
#include "foundation/bootstrap/pkcs1.h"
#include "foundation/bootstrap/openssl_error.h"
#include "foundation/io/read_file.h"

namespace qv::bootstrap {

namespace {

constexpr std::string_view kProductName = "Brenn Vantor";
constexpr int kSha256Size = 32;

// Bytes of a secret file, cleared when released.
class SecretBytes {
 public:
  explicit SecretBytes(std::string data) : data_(std::move(data)) {}
  ~SecretBytes() { OPENSSL_cleanse(data_.data(), data_.size()); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  const std::string& data() const { return data_; }

 private:
  std::string data_;
};

}  // namespace

int MaxPssSaltLength(int modulus_bits) {
  int em_len = (modulus_bits - 1 + 7) / 8;
  return em_len - kSha256Size - 2;
}

Result<SignatureDetails> GenerateSignature(const std::string& key_path, const sync::Context& ctx) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return GenerateSignature(key_path, std::chrono::duration_cast<std::chrono::seconds>(now).count(), ctx);
}

Result<SignatureDetails> GenerateSignature(const std::string& key_path, int64_t unix_seconds,
                                           const sync::Context& read_ctx) {
  Result<std::string> read = io::ReadSmallFile(read_ctx, key_path);
  if (!read) return WrapMessage(read.error(), "failed to read private key file: " + read.error().Message());
  const SecretBytes file(std::move(*read));
  auto block = DecodePem(file.data());
  if (!block) return Error::New("failed to decode PEM block containing private key");
  auto key = ParsePKCS1PrivateKey(block->bytes);
  OPENSSL_cleanse(block->bytes.data(), block->bytes.size());
  if (!key) return WrapMessage(key.error(), "failed to parse private key: " + key.error().Message());

  SignatureDetails out;
  out.Message = fmt::format("{} | {}", kProductName, unix_seconds);
  unsigned int hash_len = 0;
  if (EVP_Digest(out.Message.data(), out.Message.size(), out.Hash.data(), &hash_len, EVP_sha256(), nullptr) != 1)
    return OpenSslError("failed to sign message: sha256");

  std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key->pkey.get(), nullptr),
                                                             EVP_PKEY_CTX_free);
  // The salt length is set as a number, not left to a library default, since the verifier
  // expects exactly this length.
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), MaxPssSaltLength(key->Bits())) != 1)
    return OpenSslError("failed to sign message");
  size_t sig_len = 0;
  if (EVP_PKEY_sign(ctx.get(), nullptr, &sig_len, out.Hash.data(), out.Hash.size()) != 1)
    return OpenSslError("failed to sign message");
  out.Signature.resize(sig_len);
  if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(out.Signature.data()), &sig_len, out.Hash.data(),
                    out.Hash.size()) != 1)
    return OpenSslError("failed to sign message");
  out.Signature.resize(sig_len);
  return out;
}

}  // namespace qv::bootstrap

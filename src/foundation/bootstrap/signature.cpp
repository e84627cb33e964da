#include "foundation/bootstrap/signature.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "foundation/bootstrap/pem_block.h"
#include "foundation/bootstrap/pkcs1.h"
#include "foundation/bootstrap/openssl_error.h"

namespace qv::bootstrap {

namespace {

constexpr std::string_view kProductName = "Brenn Vantor";
constexpr int kSha256Size = 32;

// Bytes of a secret file, cleared when released. Read in place, so no copy is left behind by a
// growing buffer.
class SecretBytes {
 public:
  ~SecretBytes() { OPENSSL_cleanse(data_.data(), data_.size()); }
  std::string& data() { return data_; }

 private:
  std::string data_;
};

Error ReadSecretFile(const std::string& path, SecretBytes& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return NewPathError("open", path, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return NewPathError("read", path, errno);
  std::string& buf = out.data();
  // One spare byte tells a file that grew while it was read.
  buf.assign(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + 1, '\0');
  size_t used = 0;
  for (;;) {
    if (used == buf.size()) return Error::New("read " + path + ": file changed while it was read");
    ssize_t n = ::read(fd, buf.data() + used, buf.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return NewPathError("read", path, errno);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  OPENSSL_cleanse(buf.data() + used, buf.size() - used);
  buf.resize(used);
  return {};
}

}  // namespace

int MaxPssSaltLength(int modulus_bits) {
  int em_len = (modulus_bits - 1 + 7) / 8;
  return em_len - kSha256Size - 2;
}

Result<SignatureDetails> GenerateSignature(const std::string& key_path) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return GenerateSignature(key_path, std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

Result<SignatureDetails> GenerateSignature(const std::string& key_path, int64_t unix_seconds) {
  SecretBytes file;
  if (Error err = ReadSecretFile(key_path, file))
    return WrapMessage(err, "failed to read private key file: " + err.Message());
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

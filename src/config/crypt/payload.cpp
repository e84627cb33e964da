// The three payload forms of a Key: sealing in the default and FIPS forms, and opening any form.
#include <openssl/evp.h>
#include <sodium.h>

#include <memory>

#include "config/crypt/key.h"
#include "config/crypt/secure_random.h"
#include "foundation/text/base64.h"

namespace qv::crypt {

namespace {

constexpr uint8_t kVersion1 = 0x01;
constexpr uint8_t kVersionFIPS = 0x02;

constexpr size_t kSecretboxNonce = crypto_secretbox_NONCEBYTES;  // 24
constexpr size_t kSecretboxTag = crypto_secretbox_MACBYTES;      // 16
constexpr size_t kGcmNonce = 12;
constexpr size_t kGcmTag = 16;
constexpr size_t kShortestDefault = kSecretboxNonce + kSecretboxTag;  // 40
constexpr size_t kShortestFIPS = 1 + kGcmNonce + kGcmTag;            // 29

static_assert(crypto_secretbox_KEYBYTES == 32);

Error TooShort() { return Error::New("Payload is too short to be encrypted"); }
Error Failed() { return Error::New("Decryption failed"); }

const unsigned char* U(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* U(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)>;
CipherCtx NewCipherCtx() { return CipherCtx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free); }

// libsodium must be set up once before use; a failure there leaves it unusable.
Error SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready ? Error() : Error::New("libsodium could not be initialised");
}

Result<std::string> OpenDefault(std::string_view payload, const uint8_t* key) {
  if (payload.size() < kShortestDefault) return TooShort();
  if (Error err = SodiumReady()) return err;
  std::string_view nonce = payload.substr(0, kSecretboxNonce), sealed = payload.substr(kSecretboxNonce);
  std::string plain(sealed.size() - kSecretboxTag, '\0');
  if (crypto_secretbox_open_easy(U(plain), U(sealed), sealed.size(), U(nonce), key) != 0) return Failed();
  return plain;
}

Result<std::string> OpenFIPS(std::string_view payload, const uint8_t* key) {
  if (payload.size() < kShortestFIPS) return TooShort();
  std::string_view nonce = payload.substr(1, kGcmNonce), sealed = payload.substr(1 + kGcmNonce);
  std::string_view cipher = sealed.substr(0, sealed.size() - kGcmTag), tag = sealed.substr(cipher.size());
  std::string plain(cipher.size(), '\0');
  auto ctx = NewCipherCtx();
  int len = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kGcmNonce, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key, U(nonce)) == 1 &&
            EVP_DecryptUpdate(ctx.get(), U(plain), &len, U(cipher), static_cast<int>(cipher.size())) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTag, const_cast<char*>(tag.data())) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), U(plain) + len, &len) == 1;
  if (!ok) {
    // GCM hands out plain text before the tag is checked; none of it may leave here.
    sodium_memzero(plain.data(), plain.size());
    return Failed();
  }
  return plain;
}

}  // namespace

Result<std::string> Key::EncryptBytes(std::string_view plain) const {
  if (Error err = SodiumReady()) return err;
  std::string payload(kSecretboxNonce + kSecretboxTag + plain.size(), '\0');
  if (Error err = FillSecureRandom(U(payload), kSecretboxNonce)) return err;
  crypto_secretbox_easy(U(payload) + kSecretboxNonce, U(plain), plain.size(), U(payload), cipher_key());
  return text::kStdEncoding.Encode(payload);
}

Result<std::string> Key::EncryptBytesFIPS(std::string_view plain) const {
  std::string payload(1 + kGcmNonce + plain.size() + kGcmTag, '\0');
  payload[0] = static_cast<char>(kVersionFIPS);
  unsigned char* nonce = U(payload) + 1;
  unsigned char* out = nonce + kGcmNonce;
  if (Error err = FillSecureRandom(nonce, kGcmNonce)) return err;
  auto ctx = NewCipherCtx();
  int len = 0, tail = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kGcmNonce, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, cipher_key(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out, &len, U(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out + len, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTag, out + plain.size()) != 1)
    return Error::New("AES-256-GCM encryption failed");
  return text::kStdEncoding.Encode(payload);
}

Result<std::string> Key::DecryptBytes(std::string_view text) const {
  auto decoded = text::kStdEncoding.Decode(text);
  if (!decoded) return Errorf("invalid decryption payload: {}", decoded.error());
  std::string_view payload = *decoded;
  if (payload.empty()) return TooShort();
  // A versioned try that fails falls through: a default-form payload may start with either byte.
  if (static_cast<uint8_t>(payload[0]) == kVersion1) {
    if (auto plain = OpenDefault(payload.substr(1), cipher_key())) return plain;
  } else if (static_cast<uint8_t>(payload[0]) == kVersionFIPS) {
    if (auto plain = OpenFIPS(payload, cipher_key())) return plain;
  }
  return OpenDefault(payload, cipher_key());
}

}  // namespace qv::crypt

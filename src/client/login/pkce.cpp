#include "client/login/pkce.h"

#include <openssl/sha.h>

#include <vector>

#include "config/crypt/secure_random.h"
#include "foundation/text/base64.h"
#include "foundation/text/hex.h"

namespace qv::login {

Error SecureRandomFill(std::uint8_t* out, std::size_t n) { return crypt::FillSecureRandom(out, n); }

Result<std::string> randomBytesInHex(std::size_t count, const RandomFill& fill) {
  std::vector<std::uint8_t> bytes(count);
  if (Error err = fill(bytes.data(), bytes.size()))
    return WrapMessage(err, fmt::format("Could not generate {} random bytes: {}", count, err.Message()));
  return text::HexEncode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::array<std::uint8_t, 32> sha256Hash(std::string_view text) {
  std::array<std::uint8_t, 32> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return digest;
}

Result<std::string> NewPKCEVerifierFrom(const RandomFill& fill) { return randomBytesInHex(kVerifierBytes, fill); }

std::string NewPKCEChallenge(std::string_view verifier) {
  std::array<std::uint8_t, 32> digest = sha256Hash(verifier);
  return text::kRawURLEncoding.Encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace qv::login

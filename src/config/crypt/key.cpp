#include "config/crypt/key.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <cstdlib>
#include <cstring>

#include "foundation/util/sha256_hex.h"
#include "foundation/text/base64.h"
#include "foundation/text/hex.h"

namespace qv::crypt {

namespace {

// Shorter texts cannot hold 512 bytes in either form; they are refused before any decoding.
constexpr size_t kShortestKeyText = 384;
// Far beyond any text of a key: a longer stored key (a huge or endless file) is refused unread.
constexpr size_t kLongestKeyText = size_t{4} << 20;

Error WrongSize() { return Error::New("Encryption keys must be 512 bytes when decoded"); }

void ApplyMask(uint8_t* bytes) {
  for (size_t i = 0; i < kKeySize; ++i) bytes[i] ^= kKeyMemoryMask[i % kKeyMemoryMask.size()];
}

// Decoded key bytes, wiped when released.
struct Wiped {
  std::string bytes;
  ~Wiped() { sodium_memzero(bytes.data(), bytes.size()); }
};

}  // namespace

Key::~Key() { sodium_memzero(masked_.data(), masked_.size()); }

Result<std::shared_ptr<const Key>> NewKeyFromBytes(std::string_view text) {
  if (text.size() < kShortestKeyText) return WrongSize();
  Wiped decoded;
  auto hex = text::HexDecode(text);
  if (hex) {
    decoded.bytes = std::move(*hex);
  } else {
    // The hex error is the one reported: a mistyped hex key is the likelier mistake.
    auto b64 = text::kStdEncoding.Decode(text);
    if (!b64) return Errorf("failed to decode secret: {}", hex.error());
    decoded.bytes = std::move(*b64);
  }
  if (decoded.bytes.size() != kKeySize) return WrongSize();
  std::shared_ptr<Key> key(new Key());
  std::memcpy(key->masked_.data(), decoded.bytes.data(), kKeySize);
  ApplyMask(key->masked_.data());
  return std::shared_ptr<const Key>(std::move(key));
}

Result<std::shared_ptr<const Key>> NewKeyFromReader(io::Reader& reader) {
  Wiped text;
  // Room for a hex key and its line break; a longer text moves to a larger buffer and the old one
  // is wiped, so no copy of the key is left behind.
  text.bytes.resize(kKeySize * 2 + 2);
  size_t used = 0;
  for (;;) {
    if (used > kLongestKeyText) return WrongSize();
    if (used == text.bytes.size()) {
      Wiped larger;
      larger.bytes.resize(text.bytes.size() * 2);
      std::memcpy(larger.bytes.data(), text.bytes.data(), used);
      std::swap(text.bytes, larger.bytes);
    }
    io::IoResult r = reader.Read(std::span<char>(text.bytes.data() + used, text.bytes.size() - used));
    used += r.n;
    if (r.err) {
      if (r.err.Is(io::Eof())) break;
      return r.err;
    }
  }
  return NewKeyFromBytes(std::string_view(text.bytes.data(), used));
}

std::string Key::HexString() const {
  Wiped plain;
  plain.bytes.assign(reinterpret_cast<const char*>(masked_.data()), kKeySize);
  ApplyMask(reinterpret_cast<uint8_t*>(plain.bytes.data()));
  return text::HexEncode(plain.bytes);
}

std::string Key::Fingerprint() const {
  return util::Sha256Hex(std::string_view(reinterpret_cast<const char*>(masked_.data()), masked_.size()));
}

}  // namespace qv::crypt

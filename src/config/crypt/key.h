// The symmetric key that protects secrets at rest (setting values, git credentials): built from
// its text form, written back as hex, and used to encrypt and decrypt short values into base64
// payloads in the default form (NaCl secretbox) or the FIPS form (AES-256-GCM).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "foundation/errors.h"
#include "foundation/io/stream.h"

namespace qv::crypt {

inline constexpr size_t kKeySize = 512;

// The key is held in memory combined (XOR, byte i with byte i mod 10) with this mask, and the
// ciphers are keyed with the masked bytes, so the value is part of the stored-payload format:
// every program that reads or writes key texts or payloads must use this same constant.
inline constexpr std::array<uint8_t, 10> kKeyMemoryMask = {0x5b, 0xc2, 0x19, 0x8e, 0x73,
                                                           0xd4, 0x0a, 0xe6, 0x31, 0x9f};

// Never changed after it is built, so any number of threads may use one key at once. Its bytes
// are wiped when it is released.
class Key {
 public:
  ~Key();
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  // The 1024-character lower-case hexadecimal text form (mask removed).
  std::string HexString() const;
  // SHA-256 of the 512 in-memory (masked) bytes, as 64 lower-case hexadecimal characters.
  std::string Fingerprint() const;

  // The default form: base64 of a 24-byte nonce and the secretbox output.
  Result<std::string> EncryptBytes(std::string_view plain) const;
  Result<std::string> Encrypt(std::string_view text) const { return EncryptBytes(text); }
  // The FIPS form: base64 of the byte 2, a 12-byte nonce and the AES-256-GCM output.
  Result<std::string> EncryptBytesFIPS(std::string_view plain) const;
  Result<std::string> EncryptFIPS(std::string_view text) const { return EncryptBytesFIPS(text); }

  // Any form: the version-1 and FIPS forms are tried by their first byte, and the default form
  // on the whole payload last, whose error is the one reported.
  Result<std::string> DecryptBytes(std::string_view payload) const;
  Result<std::string> Decrypt(std::string_view payload) const { return DecryptBytes(payload); }

 private:
  friend Result<std::shared_ptr<const Key>> NewKeyFromBytes(std::string_view text);
  Key() = default;

  // The first bytes of the masked form, which key both ciphers.
  const uint8_t* cipher_key() const { return masked_.data(); }

  std::array<uint8_t, kKeySize> masked_{};
};

// A key from its text: 1024 hexadecimal characters (either case) or 684 characters of padded
// standard base64, decoding to exactly 512 bytes.
Result<std::shared_ptr<const Key>> NewKeyFromBytes(std::string_view text);

// Reads up to buf.size() bytes; io::Eof() ends the data.
// A key from the whole of a reader's data (its text form, as for NewKeyFromBytes); a read error
// is returned unchanged. What was read is wiped. A text longer than any key (4MB) is refused, as of the
// wrong size, without reading the rest.
Result<std::shared_ptr<const Key>> NewKeyFromReader(io::Reader& reader);

}  // namespace qv::crypt

// A secret setting (a password or client secret) as read from the file or the environment: plain
// text or an encrypted payload, kept exactly as written until a key decrypts it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "config/crypt/key.h"
#include "foundation/errors.h"

namespace qv::config {

// The outcome of re-encrypting a secret: rotated is false (and payload empty) for a plain-text or
// empty value, which is left alone.
struct Rotation {
  bool rotated = false;
  std::string payload;
};

// A secret setting as written, with where it was read, until a key decrypts it.
struct EncryptedString {
  // Section, dot and key name, stamped after loading.
  std::string Location;
  bool DisableNotice = false;

  Error UnmarshalText(std::string_view text) {
    value_ = std::string(text);
    return {};
  }
  void SetValue(std::string_view text) { value_ = std::string(text); }
  bool IsSet() const { return !value_.empty(); }
  void Overwritten() { overwritten_ = true; }
  bool IsOverwritten() const { return overwritten_; }
  // The stored text as written; secrets are read through the decryption of the key holder.
  const std::string& Raw() const { return value_; }

  // The plain text: the value decrypted with key, or the value as written when it is empty, when
  // there is no key (silently) or when it does not decrypt (a plain-text secret, which is warned
  // about once per location for the life of the process). Safe to call from several threads.
  std::string TryDecrypt(const std::shared_ptr<const crypt::Key>& key) const;

  // Re-encrypts the value with new_key in the default form; the setting itself is not changed.
  // Fails only when either key is missing.
  Result<Rotation> TryRotate(const std::shared_ptr<const crypt::Key>& old_key,
                             const std::shared_ptr<const crypt::Key>& new_key) const;

  bool operator==(const EncryptedString&) const = default;

 private:
  std::string value_;
  bool overwritten_ = false;
};

}  // namespace qv::config

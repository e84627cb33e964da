// A secret setting (a password or client secret) as read from the file or the environment: plain
// text or an encrypted payload, kept exactly as written until a key decrypts it.
#pragma once

#include <string>
#include <string_view>

#include "foundation/errors.h"

namespace qv::config {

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

  bool operator==(const EncryptedString&) const = default;

 private:
  std::string value_;
  bool overwritten_ = false;
};

}  // namespace qv::config

#include "domain/git/credential_record.h"

#include <algorithm>

#include "config/encryption_setup.h"

namespace qv::git {

Result<std::string> GitCredentialRecord::EncryptFromPlaintext(std::string_view plain, const crypt::Key*,
                                                              const config::Configuration* current) const {
  if (!current) return Error::New("no configuration is loaded");
  return config::Encrypt(*current, plain);
}

Error GitCredentialRecord::SetEncryptedKeyFromPlaintext(std::string_view plain, const crypt::Key* key,
                                                        const config::Configuration* current) {
  Result<std::string> sealed = EncryptFromPlaintext(plain, key, current);
  if (!sealed) return sealed.error();
  EncryptedKey = std::move(*sealed);
  return {};
}

Error GitCredentialRecord::SetEncryptedPassphraseFromPlaintext(std::string_view text, const crypt::Key* key,
                                                               const config::Configuration* current) {
  if (Result<std::string> opened = DecryptValue(key, text)) {
    std::fill(opened->begin(), opened->end(), '\0');
    EncryptedPassphrase = std::string(text);
    return {};
  }
  Result<std::string> sealed = EncryptFromPlaintext(text, key, current);
  if (!sealed) return sealed.error();
  EncryptedPassphrase = std::move(*sealed);
  return {};
}

Result<std::string> GitCredentialRecord::DecryptValue(const crypt::Key* key, std::string_view encrypted) {
  if (!key) return Error::New("no encryption key to decrypt the credential with");
  return key->DecryptBytes(encrypted);
}

}  // namespace qv::git

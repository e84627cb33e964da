// The credential a git builder clones with. Its two secret parts (an SSH key and passphrase, an HTTPS
// user and password or token, a GitHub App key) are held only encrypted: sealed with the process's
// current configuration (which the caller hands in), opened with the key the caller holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/configuration.h"
#include "config/crypt/key.h"
#include "foundation/errors.h"
#include "foundation/json/record.h"

namespace qv::git {

// The kind of credential: one of the texts below.
using AuthType = std::string;
inline constexpr std::string_view kAuthSSH = "ssh";
inline constexpr std::string_view kAuthHTTPS = "https";
inline constexpr std::string_view kAuthGitHubApp = "github_app";
inline constexpr std::string_view kAuthFederatedOAuth = "federated_oauth";

// The settings only federated OAuth and GitHub App credentials have, stored, sent and listed alike.
// Absent (no JSON key, SQL NULL) is not the same as empty.
struct GitCredentialDetails {
  std::optional<std::string> Subject;
  std::optional<std::string> Audience;
  std::optional<std::string> ClientID;
  std::optional<std::string> TokenEndpoint;
  std::optional<std::string> Scope;
  std::optional<std::string> GitHubClientID;
  std::optional<std::string> GitHubInstallID;

  bool operator==(const GitCredentialDetails&) const = default;

  QV_RECORD(GitCredentialDetails,
            QV_FIELD(Subject, "subject,omitempty", "subject"),
            QV_FIELD(Audience, "audience,omitempty", "audience"),
            QV_FIELD(ClientID, "client_id,omitempty", "client_id"),
            QV_FIELD(TokenEndpoint, "token_endpoint,omitempty", "token_endpoint"),
            QV_FIELD(Scope, "scope,omitempty", "scope"),
            QV_FIELD(GitHubClientID, "github_client_id,omitempty", "github_client_id"),
            QV_FIELD(GitHubInstallID, "github_install_id,omitempty", "github_install_id"))
};

// A stored git credential; its two secret parts are held only in their sealed form.
struct GitCredentialRecord {
  uint64_t Id = 0;
  std::string Name;
  std::string EncryptedKey;         // SSH private key, HTTPS user name or GitHub App private key
  std::string EncryptedPassphrase;  // SSH key passphrase, HTTPS password or access token
  git::AuthType AuthType;
  GitCredentialDetails Details;

  // The payload of plain under current's key (the FIPS form when the server is set to it); current
  // is the process's current configuration (null when none is loaded); key is not used for sealing.
  Result<std::string> EncryptFromPlaintext(std::string_view plain, const crypt::Key* key,
                                           const config::Configuration* current) const;
  // Encrypts plain into EncryptedKey; on failure the field keeps its value.
  Error SetEncryptedKeyFromPlaintext(std::string_view plain, const crypt::Key* key,
                                     const config::Configuration* current);
  // A text that key already opens is stored as it is; any other is encrypted first.
  Error SetEncryptedPassphraseFromPlaintext(std::string_view text, const crypt::Key* key,
                                            const config::Configuration* current);
  // Opens a payload of either sealed form with key.
  static Result<std::string> DecryptValue(const crypt::Key* key, std::string_view encrypted);
  Result<std::string> GetDecryptedKey(const crypt::Key* key) const { return DecryptValue(key, EncryptedKey); }
  Result<std::string> GetDecryptedPassphrase(const crypt::Key* key) const {
    return DecryptValue(key, EncryptedPassphrase);
  }

  bool operator==(const GitCredentialRecord&) const = default;

  QV_RECORD(GitCredentialRecord,
            QV_FIELD(Id, "id", "id"),
            QV_FIELD(Name, "name", "name"),
            QV_FIELD(EncryptedKey, "key", "key"),
            QV_FIELD(EncryptedPassphrase, "passphrase", "passphrase"),
            QV_FIELD(AuthType, "auth_type", "auth_type"),
            QV_EMBED(Details))
};

}  // namespace qv::git

// The OAuth 2.0 client-credentials settings with which the PostgreSQL connections obtain Azure AD
// access tokens, built from the Postgres section's Azure keys.
#pragma once

#include <string>
#include <vector>

namespace qv::config {

// The Azure AD sign-in host and the resource whose tokens the database server accepts.
inline constexpr const char* kAzureLoginBase = "https://login.microsoftonline.com";
inline constexpr const char* kAzureDatabaseResource = "https://ossrdbms-aad.database.windows.net";

struct AzureClientSettings {
  std::string ClientID;
  std::string ClientSecret;  // decrypted
  std::string TokenURL;
  std::vector<std::string> Scopes;
  // The client id and secret go in the request body as form values, not in a basic-auth header.
  bool CredentialsInBody = true;
};

}  // namespace qv::config

// Snowflake key-pair authentication: a short-lived JSON Web Token signed (RS256) with the user's RSA
// private key, exchanged at the account's OAuth token endpoint for an access token scoped to the
// server's host. The key is read from the user's file and never written or printed.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "client/http_client.h"
#include "client/keypair/connections.h"
#include "foundation/bootstrap/pkcs1.h"
#include "foundation/errors.h"
#include "foundation/sync/context.h"

namespace qv::keypair {

// What a test may replace: the account domain of the token endpoint, the clock and the environment
// of the exchange's HTTP client (proxies, SSL_CERT_FILE).
struct ExchangeOptions {
  std::string account_domain = ".snowflakecomputing.com";
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
  client::EnvLookup env = client::ProcessEnv;
};

// One user's key-pair credentials and the token endpoint they are exchanged at.
class JWTTokenProvider {
 public:
  std::string account;
  std::string user;
  bootstrap::RsaPrivateKey key;
  std::string role;
  std::string tokenEndpoint;  // https://<account><account domain>/oauth/token
  ExchangeOptions options;

  // A new signed token (expiring in 60 seconds) exchanged for an access token scoped to host.
  Result<std::string> GetToken(const sync::Context& ctx, const std::string& host) const;
  // The compact RS256 token for the given expiry.
  Result<std::string> getSignedJWT(std::chrono::system_clock::time_point expiry) const;
  Result<std::string> getAccessToken(const sync::Context& ctx, const std::string& host,
                                     const std::string& signed_token) const;
};

Result<JWTTokenProvider> NewJWTTokenProviderFromConnection(const Connection& c, ExchangeOptions options = {});
Result<JWTTokenProvider> NewJWTTokenProvider(const std::string& account, const std::string& user,
                                             const std::string& key_file, const std::string& role,
                                             ExchangeOptions options = {});

// The RSA key of the first PEM block of a key file's bytes, which must be an unencrypted PKCS#8
// "PRIVATE KEY".
Result<bootstrap::RsaPrivateKey> ParseSnowflakePrivateKey(std::string_view pem);

}  // namespace qv::keypair

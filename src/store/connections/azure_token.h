// Azure AD access tokens as PostgreSQL passwords: a client-credentials token source that keeps an
// unexpired token, and the before-connect hook that puts a token into each new connection.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "config/azure_client.h"
#include "foundation/errors.h"
#include "foundation/sync/context.h"
#include "http/session.h"
#include "store/sql/pg_driver.h"

namespace qv::connections {

// Client-credentials tokens for one application registration, fetched over its own HTTP session and
// kept until shortly before they expire.
class TokenSource {
 public:
  // transport: how the token endpoint is reached (its proxies and certificates).
  explicit TokenSource(std::shared_ptr<const config::AzureClientSettings> settings, http::Settings transport = {})
      : settings_(std::move(settings)), session_(std::move(transport)) {}
  // The kept token while it has more than a minute left, else a new one from the token endpoint.
  Result<std::string> Token(const sync::Context& ctx);

 private:
  Result<std::string> Fetch(const sync::Context& ctx);

  std::shared_ptr<const config::AzureClientSettings> settings_;
  http::Session session_;
  std::mutex mu_;
  std::string token_;
  std::chrono::steady_clock::time_point expiry_;
};

using BeforeConnect = decltype(sql::PgConnConfig::before_connect);

// Nothing to do without an Azure client; otherwise a hook over one new token source that sets each
// new connection's password to an access token ("unable to acquire Azure credentials: %w").
BeforeConnect MaybeUpdateBeforeConnect(std::shared_ptr<const config::AzureClientSettings> client);

}  // namespace qv::connections

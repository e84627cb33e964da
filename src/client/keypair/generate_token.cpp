#include "client/keypair/generate_token.h"

#include "client/keypair/snowflake_domains.h"
#include "foundation/url/url.h"

namespace qv::keypair {

Result<std::string> GenerateSnowflakeToken(const sync::Context& ctx, const std::string& connection_name,
                                           const std::string& address, ExchangeOptions options) {
  if (!IsSnowflakeAddress(address))
    return Error::New("cannot generate Snowflake token for host '" + url::HidePasswordInText(address) +
                      "', the only valid Snowflake domains are: " + SnowflakeDomainList());
  Result<Connection> conn = defaultConnections(options.env).Get(connection_name);
  if (!conn)
    return WrapMessage(conn.error(),
                       "failed to get Snowflake connection '" + connection_name + "': " + conn.error().Message());
  Result<JWTTokenProvider> provider = NewJWTTokenProviderFromConnection(*conn, std::move(options));
  if (!provider) return WrapMessage(provider.error(), "failed to create token provider: " + provider.error().Message());

  std::string host = address;
  while (!host.empty() && host.back() == '/') host.pop_back();
  if (host.starts_with("http://") || host.starts_with("https://")) {
    Result<url::URL> parsed = url::Parse(host);
    if (!parsed) {
      Error shown = url::HidePasswordInError(parsed.error());
      return WrapMessage(shown, "failed to parse host URL: " + shown.Message());
    }
    host = parsed->Host;
  }
  Result<std::string> token = provider->GetToken(ctx, host);
  if (!token) return WrapMessage(token.error(), "failed to generate Snowflake token: " + token.error().Message());
  return token;
}

}  // namespace qv::keypair

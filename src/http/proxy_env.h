// The proxy a request goes through, chosen from the environment by the platform's rules: HTTP_PROXY,
// HTTPS_PROXY and NO_PROXY in either letter case (upper case first), loopback and localhost never
// proxied, and HTTP_PROXY ignored when REQUEST_METHOD says the program runs under CGI.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "foundation/errors.h"
#include "foundation/url/url.h"

namespace qv::http {

// Reads an environment variable; nothing when it is not defined. Proxy variables, SSL_CERT_FILE and
// SSL_CERT_DIR are read through one, so tests can give a fixed environment.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;
std::optional<std::string> ProcessEnv(const std::string& name);

// The proxy variables as read, and the choice of proxy they make for a target.
struct ProxyConfig {
  std::string http_proxy;
  std::string https_proxy;
  std::string no_proxy;
  bool cgi = false;

  static ProxyConfig FromEnv(const EnvLookup& env);

  // The proxy URL for a request to target, or empty text for a direct connection. A proxy that is
  // named but cannot be used (it does not parse, its credentials hold a NUL byte) is an error, whose
  // text shows the proxy without its password: the request fails rather than go out directly.
  Result<std::string> ProxyFor(const url::URL& target) const;
};

}  // namespace qv::http

#include "client/quvo_client.h"

#include <cerrno>

#include "client/keypair/snowflake_domains.h"
#include "foundation/url/url.h"
#include "http/session.h"

namespace qv::client {

std::string QUVOClient::GetAddress() const {
  if (!address.empty()) return address;
  return scheme + "://" + host;
}

Result<Request> QUVOClient::NewRequest(const sync::Context& ctx, std::string method, std::string_view path,
                                       http::Body body) const {
  Request req;
  req.ctx = ctx;
  req.method = std::move(method);
  req.url = GetAddress() + "/__api__" + std::string(path);
  const Result<url::URL>& parsed = req.url.parsed();
  if (!parsed) return url::HidePasswordInError(parsed.error());
  if (parsed->Host.empty() || (parsed->Scheme != "http" && parsed->Scheme != "https"))
    return Error::New("unsupported protocol scheme \"" + parsed->Scheme + "\"");
  if (!proxyToken.empty()) {
    if (keypair::IsSnowflakeAddress(address))
      req.header.Set("Authorization", "Snowflake Token=\"" + proxyToken + "\"");
    else
      req.header.Set("Authorization", "Bearer " + proxyToken);
    if (!token.empty()) req.header.Set("X-JQD-Authorization", "Bearer " + token);
  } else if (!token.empty()) {
    req.header.Set("Authorization", "Bearer " + token);
  }
  // The body's type follows the authorization fields and comes before those the caller adds.
  if (!body.content_type().empty()) req.header.Set("Content-Type", body.content_type());
  req.body = std::move(body);
  return req;
}

namespace {

Result<Response> Send(const QUVOClient& c, const sync::Context& ctx, std::string method, std::string_view path,
                      std::optional<std::string> content_type, std::optional<std::string> body) {
  Result<Request> req =
      c.NewRequest(ctx, std::move(method), path, body ? http::Body::Bytes(std::move(*body)) : http::Body::None());
  if (!req) return req.error();
  if (content_type) req->header.Set("Content-Type", std::move(*content_type));
  return c.TransportClient->Do(std::move(*req));
}

}  // namespace

Result<Response> QUVOClient::Get(const sync::Context& ctx, std::string_view path) const {
  return Send(*this, ctx, "GET", path, std::nullopt, std::nullopt);
}

Result<Response> QUVOClient::Delete(const sync::Context& ctx, std::string_view path) const {
  return Send(*this, ctx, "DELETE", path, std::nullopt, std::nullopt);
}

Result<Response> QUVOClient::Post(const sync::Context& ctx, std::string_view path, std::string content_type,
                                  std::optional<std::string> body) const {
  return Send(*this, ctx, "POST", path, std::move(content_type), std::move(body));
}

Result<Response> QUVOClient::Put(const sync::Context& ctx, std::string_view path, std::string content_type,
                                 std::optional<std::string> body) const {
  return Send(*this, ctx, "PUT", path, std::move(content_type), std::move(body));
}

QUVOClient NewDomainSocketQUVOClient(const std::string& sock_file_path, std::string version, TransportOptions options) {
  options.unix_socket = sock_file_path;
  QUVOClient c;
  c.scheme = "http";
  c.host = "unix";
  c.version = version;
  c.TransportClient = NewDefaultClient(std::move(options), std::move(version));
  return c;
}

QUVOClient NewRemoteQUVOClient(std::string address, std::string token, std::string proxy_token, std::string version,
                               TransportOptions options) {
  options.unix_socket.clear();
  QUVOClient c;
  while (!address.empty() && address.back() == '/') address.pop_back();
  c.address = std::move(address);
  c.token = std::move(token);
  c.proxyToken = std::move(proxy_token);
  c.version = version;
  c.TransportClient = NewDefaultClient(std::move(options), std::move(version));
  return c;
}

Error wrapClientError(const Error& err) {
  const http::ConnectFailure* failed = err.As<http::ConnectFailure>();
  if (!failed || failed->network != "unix") return err;
  if (failed->os_errno == EACCES) {
    const std::string& path = failed->target.empty() ? std::string("the configured socket file") : failed->target;
    return WrapMessage(
        err,
        "Could not contact the Brenn Vantor server. Does your current user have the correct access to " + path + "?");
  }
  return WrapMessage(err,
                     "Could not contact the Brenn Vantor server. Is the dravik service running? Are you using "
                     "the correct configuration?");
}

}  // namespace qv::client

// QUVOClient, the record every server operation belongs to: the base address (a remote server, or
// http://unix for the local socket), the credentials and the transport. It builds requests with the
// "/__api__" prefix and the authorization headers, and words failed local-socket connections for
// users.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "client/http_client.h"
#include "foundation/errors.h"
#include "foundation/sync/context.h"

namespace qv::client {

// A client record of the server: its address or local socket, credentials and transport.
class QUVOClient {
 public:
  std::string address;     // remote base address without a trailing "/"; empty for the local client
  std::string token;       // the API token
  std::string proxyToken;  // credentials for a proxy in front of the server
  std::string scheme;      // with host, the base address when address is empty
  std::string host;
  std::string boundary;  // a fixed multipart boundary; empty: a fresh one per upload
  std::string version;   // sent as X-Min-Compat-Version (by the transport)
  std::shared_ptr<HttpClient> TransportClient;
  // The deadline of the few operations that run without the client's time-out.
  std::chrono::milliseconds long_request_deadline = std::chrono::hours(1);

  // address, else scheme "://" host.
  std::string GetAddress() const;

  // A request to the base address, "/__api__" and path (which may end in a query), carrying ctx,
  // the authorization headers, then the body's content type. Fails only for an unusable base address.
  Result<Request> NewRequest(const sync::Context& ctx, std::string method, std::string_view path,
                             http::Body body) const;

  Result<Response> Get(const sync::Context& ctx, std::string_view path) const;
  Result<Response> Delete(const sync::Context& ctx, std::string_view path) const;
  Result<Response> Post(const sync::Context& ctx, std::string_view path, std::string content_type,
                        std::optional<std::string> body) const;
  Result<Response> Put(const sync::Context& ctx, std::string_view path, std::string content_type,
                       std::optional<std::string> body) const;
};

// The local client: http://unix over the server's socket, no credentials.
QUVOClient NewDomainSocketQUVOClient(const std::string& sock_file_path, std::string version,
                                     TransportOptions options = {});
// A remote client of address (HTTP or HTTPS).
QUVOClient NewRemoteQUVOClient(std::string address, std::string token, std::string proxy_token, std::string version,
                               TransportOptions options = {});

// The error to report for a failed exchange: failed connections to the local socket become the
// two user messages, everything else passes unchanged.
Error wrapClientError(const Error& err);

}  // namespace qv::client

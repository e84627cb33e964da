// The HTTP transport of the API client: requests and answers as plain records, and `DefaultClient`,
// the one `HttpClient`, which stamps the client's compatibility version on every request and sends it
// through the HTTP layer (remote HTTP or HTTPS, or the server's local socket).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/errors.h"
#include "foundation/sync/context.h"
#include "http/body.h"
#include "http/headers.h"
#include "http/proxy_env.h"

namespace qv::client {

// Header fields in the order they were added; names compare without regard to case.
using Headers = http::Headers;

// One prepared request: method, address, header fields and body, under the caller's context.
struct Request {
  sync::Context ctx;
  std::string method;  // "GET", "POST", ...
  std::string url;
  // The address as error texts write it, when url holds a secret outside its password (a token in the
  // path); empty: url itself. Either is written with its password as "***".
  std::string url_in_errors;
  Headers header;
  // Its content type is already among the header fields (NewRequest puts it there).
  http::Body body;
  // The body is a package file, which may take longer than the time-out to send on a slow link: the
  // time-out then bounds a transfer that makes no progress and the wait for the answer, not the whole
  // exchange.
  bool upload = false;
  // The transport's send buffer for the body; zero: one upload block (kUploadBlock), the size a body
  // written by another task through the upload pipe moves in.
  size_t send_block = 0;
};

// An answer whose head arrived. The body is read whole; a failure while reading it is kept in
// body_error with the bytes that came before it, as a reader of a streamed body would see them.
struct Response {
  int status = 0;
  Headers header;
  std::string body;
  Error body_error;

  Result<std::string> ReadBody() const {
    if (body_error) return body_error;
    return body;
  }
};

// The transport of the server's client; tests put one of their own in its place.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends a prepared request. An error means no answer came (refused, reset, timed out, cancelled).
  virtual Result<Response> Do(Request req) = 0;
  // A GET or POST of a full URL, without any authorization.
  virtual Result<Response> Get(const sync::Context& ctx, std::string url) = 0;
  virtual Result<Response> Post(const sync::Context& ctx, std::string url, std::string content_type,
                                std::string body) = 0;
  // A client over the same connections and settings without the overall time-out.
  virtual std::shared_ptr<HttpClient> WithNoTimeout() const = 0;
};

// Reads an environment variable; nothing when it is not defined.
using http::EnvLookup;
using http::ProcessEnv;

// How the transport connects: local socket or network, certificate checks, limits and environment.
struct TransportOptions {
  // When set, every connection goes to this local stream socket, whatever the URL's host.
  std::string unix_socket;
  bool insecure_skip_verify = false;
  // The whole exchange, from connecting to the last byte of the answer; zero means none.
  std::chrono::milliseconds timeout = std::chrono::seconds(600);
  // The connection's limits, as the HTTP layer's settings of the same names keep them.
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
  std::chrono::milliseconds tls_handshake_timeout{0};
  // Proxy variables, SSL_CERT_FILE and SSL_CERT_DIR are read through this.
  EnvLookup env = ProcessEnv;
};

// The platform client wrapped with the program's version, sent as X-Min-Compat-Version.
std::shared_ptr<HttpClient> NewDefaultClient(TransportOptions options, std::string version);

// The platform client alone, without the version field: for peers other than the server.
std::shared_ptr<HttpClient> NewPlainClient(TransportOptions options);

// Go's word for a method in transport errors: "Get", "Post", "Delete".
std::string MethodWord(std::string_view method);

}  // namespace qv::client

// The HTTP transport of the API client: requests and answers as the HTTP layer's records with the
// client's own fields beside them, and `DefaultClient`, the one `HttpClient`, which stamps the client's
// compatibility version on every request and sends it through the HTTP layer (remote HTTP or HTTPS, or
// the server's local socket).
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
#include "http/session.h"

namespace qv::client {

// Header fields in the order they were added; names compare without regard to case.
using Headers = http::Headers;

// One prepared request: the exchange the HTTP layer sends (method, address parsed once where the
// request is made, header fields, body), with what the server's client adds to it. Its time-out and
// stall limit are the transport's to set, from its own time-out and the upload flag; an upload block of
// zero is one kUploadBlock, the size a body written by another task through the upload pipe moves in.
struct Request : http::Request {
  sync::Context ctx;
  // The address as error texts write it, when url holds a secret outside its password (a token in the
  // path); empty: url itself. Either is written with its password as "***".
  std::string url_in_errors;
  // The body is a package file, which may take longer than the time-out to send on a slow link: the
  // time-out then bounds a transfer that makes no progress and the wait for the answer, not the whole
  // exchange.
  bool upload = false;
};

// An answer whose head arrived. The body is read whole; a failure while reading it is kept in
// body_error with the bytes that came before it, as a reader of a streamed body would see them.
struct Response : http::Response {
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

// How the transport connects (the HTTP layer's settings: local socket or network, certificate checks,
// the connection's limits, environment) and how long a whole exchange may take.
struct TransportOptions : http::Settings {
  // From connecting to the last byte of the answer; zero means none.
  std::chrono::milliseconds timeout = std::chrono::seconds(600);
};

// The platform client wrapped with the program's version, sent as X-Min-Compat-Version.
std::shared_ptr<HttpClient> NewDefaultClient(TransportOptions options, std::string version);

// The platform client alone, without the version field: for peers other than the server.
std::shared_ptr<HttpClient> NewPlainClient(TransportOptions options);

// Go's word for a method in transport errors: "Get", "Post", "Delete".
std::string MethodWord(std::string_view method);

}  // namespace qv::client

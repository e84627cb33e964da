/*
 * Turns a prepared request into one exchange of an HTTP session, and the outcome into an answer,
 * an answer with a read error, or a prefixed error. Get and Post build a request and pass it to
 * the client's own Do, which stamps the version if there is one and hands the request and the
 * client's time-out to the transport. The transport sets the limits, runs the exchange and sorts
 * failures by whether the answer's head had arrived.
 */
#include "client/http_client.h"

#include "client/upload_stream.h"
#include "foundation/text/case.h"
#include "foundation/url/url.h"
#include "http/session.h"

namespace qv::client {

// Lowers the whole word, then raises a first letter in a to z: "POST" becomes "post", then "Post".
// An empty method stays empty.
std::string MethodWord(std::string_view method) {
  std::string out = text::ToLower(method);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

namespace {

// `Get "ADDRESS": `, the start of every error of an exchange; the address keeps no secret.
std::string ErrorPrefix(const Request& req) {
  const std::string& shown = req.url_in_errors.empty() ? req.url.text() : req.url_in_errors;
  return MethodWord(req.method) + " \"" + url::HidePasswordInText(shown) + "\": ";
}

// The session under a client and its copy without time-out; one exchange at a time.
class CurlTransport {
 public:
  // The cast leaves the time-out behind: it comes with each Do instead, so clients with different
  // time-outs can use one session.
  explicit CurlTransport(const TransportOptions& options)
      : session_(static_cast<const http::Settings&>(options)) {}

  Result<Response> Do(Request req, std::chrono::milliseconds timeout);

 private:
  Error TransportError(const Request& req, const http::Exchange& x, std::chrono::milliseconds timeout) const;

  http::Session session_;
};

Error CurlTransport::TransportError(const Request& req, const http::Exchange& x,
                                    std::chrono::milliseconds timeout) const {
  std::string cause = x.Cause();
  if (x.failure == http::Failure::kTimeout && x.limit == http::Limit::kExchange) {
    // Do calls this only while the head is missing, so an unfinished streamed upload must be
    // tested first; the next test would report it as awaiting headers.
    if (req.upload && req.body.kind() == http::Body::Kind::kStream && !x.body_sent)
      cause = "context deadline exceeded (Client.Timeout exceeded while sending body)";
    else if (timeout.count() == 0 || !x.head_done)
      cause = "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
    else
      cause = "context deadline exceeded (Client.Timeout or context cancellation while reading body)";
  }
  if (x.failure == http::Failure::kSource && x.source_error)
    return WrapMessage(x.source_error, ErrorPrefix(req) + cause);
  // Only a direct connection carries the network, target and errno as detail; a failed connection
  // through a proxy falls through to plain text.
  if (x.failure == http::Failure::kConnect && x.proxy.empty()) {
    return Error::WithDetail(ErrorPrefix(req) + cause,
                             std::make_shared<http::ConnectFailure>(x.dial_network, x.dial_target, x.os_errno));
  }
  return Error::New(ErrorPrefix(req) + cause);
}

Result<Response> CurlTransport::Do(Request req, std::chrono::milliseconds timeout) {
  // An address that does not parse is its own error, without the exchange's prefix or its password.
  if (const Result<url::URL>& target = req.url.parsed(); !target) return url::HidePasswordInError(target.error());
  if (req.upload_buffer == 0) req.upload_buffer = kUploadBlock;
  // With 600 s, an upload gets a stall limit of 600 s and no overall time-out, and other requests
  // the reverse. With a zero time-out an upload takes the else branch too, and both limits are
  // zero. Each path writes both fields, so the caller's own values are overwritten.
  if (req.upload && timeout.count() > 0) {
    // A transfer that keeps moving runs as long as it needs, while a stalled one, or a server that
    // does not answer once the body is sent, fails after the time-out.
    req.stall = timeout;
    req.timeout = std::chrono::milliseconds(0);
  } else {
    req.timeout = timeout;
    req.stall = std::chrono::milliseconds(0);
  }
  Result<http::Exchange> done = session_.Perform(req.ctx, req);
  // There is no exchange to inspect here, only a message; failures that come with an exchange are
  // sorted below.
  if (!done) return Error::New(ErrorPrefix(req) + done.error().Message());
  http::Exchange& x = *done;
  Response resp{std::move(x.response), Error()};
  if (x.failure == http::Failure::kCancelled) {
    Error err = Error::New(ErrorPrefix(req) + req.ctx.Err().Message());
    if (!x.head_done) return err;
    // The result counts as a success from here, so callers learn of the cancellation only through
    // body_error or ReadBody.
    resp.body_error = req.ctx.Err();
    return resp;
  }
  if (x.ok()) return resp;
  if (!x.head_done) return TransportError(req, x, timeout);
  // The head came, the body did not come whole: the answer stands, reading it fails.
  resp.body_error = x.BodyError();
  return resp;
}

class DefaultClient : public HttpClient {
 public:
  DefaultClient(std::shared_ptr<CurlTransport> transport, std::chrono::milliseconds timeout,
                std::optional<std::string> version)
      : transport_(std::move(transport)), timeout_(timeout), version_(std::move(version)) {}

  Result<Response> Do(Request req) override {
    if (version_) req.header.Set("X-Min-Compat-Version", *version_);
    return transport_->Do(std::move(req), timeout_);
  }

  Result<Response> Get(const sync::Context& ctx, std::string url) override {
    Request req;
    req.ctx = ctx;
    req.method = "GET";
    req.url = std::move(url);
    return Do(std::move(req));
  }

  Result<Response> Post(const sync::Context& ctx, std::string url, std::string content_type,
                        std::string body) override {
    Request req;
    req.ctx = ctx;
    req.method = "POST";
    req.url = std::move(url);
    req.header.Set("Content-Type", std::move(content_type));
    req.body = http::Body::Bytes(std::move(body));
    return Do(std::move(req));
  }

  std::shared_ptr<HttpClient> WithNoTimeout() const override {
    return std::make_shared<DefaultClient>(transport_, std::chrono::milliseconds(0), version_);
  }

 private:
  std::shared_ptr<CurlTransport> transport_;
  std::chrono::milliseconds timeout_;
  // No value, rather than an empty string, is what leaves the version field out.
  std::optional<std::string> version_;
};

}  // namespace

std::shared_ptr<HttpClient> NewDefaultClient(TransportOptions options, std::string version) {
  // Read here because the transport does not keep it.
  std::chrono::milliseconds timeout = options.timeout;
  return std::make_shared<DefaultClient>(std::make_shared<CurlTransport>(options), timeout,
                                         std::optional<std::string>(std::move(version)));
}

std::shared_ptr<HttpClient> NewPlainClient(TransportOptions options) {
  std::chrono::milliseconds timeout = options.timeout;
  return std::make_shared<DefaultClient>(std::make_shared<CurlTransport>(options), timeout, std::nullopt);
}

}  // namespace qv::client

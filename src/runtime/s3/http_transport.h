// The HTTP exchange under the S3 client and the credential endpoints: the interface the client takes,
// and its one real implementation over the HTTP layer (whole answers for small bodies, a streamed body
// for object reads). Sessions are pooled so that connections are reused across requests and several
// part uploads can run at once. Nothing of a request (headers, address) is logged.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"
#include "foundation/io/stream.h"
#include "foundation/sync/context.h"
#include "http/session.h"
#include "runtime/s3/sigv4.h"

namespace qv::s3 {

// A request is the HTTP layer's own; its body is borrowed (Body::Borrowed), kept alive by the caller
// for the whole exchange. A stall limit of zero takes the transport's.
using HttpRequest = http::Request;

// A request with its body borrowed from body; a PUT or a POST says its length even when it has none.
HttpRequest NewRequest(std::string method, std::string url, std::string_view body = {});

// The HTTP layer's answer, with the lookup the S3 client reads its headers by.
struct HttpResponse : http::Response {
  // The first value of a header (its name in any case), or nullptr.
  const std::string* Find(std::string_view name) const;
};

struct StreamedResponse {
  HttpResponse head;                     // status and headers; the body too when the status is not 2xx
  std::unique_ptr<io::ReadCloser> body;  // set for a 2xx status
};

// The HTTP layer's connection settings, and the stall limit of a request that sets none.
struct TransportOptions : http::Settings {
  std::chrono::milliseconds stall_timeout = std::chrono::seconds(120);  // a transfer that moves nothing this long fails
};

// The mark of an exchange that failed before any answer came: no connection was made, or it was reset
// or closed, or the exchange timed out, before a status line arrived. Only when no connection was made
// is it certain that nothing of the request reached the peer; otherwise the peer may have acted on it.
class NoAnswerError : public ErrorDetail {
 public:
  explicit NoAnswerError(bool may_have_arrived) : may_have_arrived(may_have_arrived) {}
  bool may_have_arrived;
};
bool IsNoAnswer(const Error& err);
// No answer came, and nothing of the request went out.
bool NothingSent(const Error& err);

class Transport {
 public:
  virtual ~Transport() = default;
  // The whole answer. A failure to exchange at all is an error; any status is an answer.
  virtual Result<HttpResponse> Do(const sync::Context& ctx, const HttpRequest& req) = 0;
  // As Do, but a success body is read as it arrives, while the caller reads the stream.
  virtual Result<StreamedResponse> Stream(const sync::Context& ctx, const HttpRequest& req) = 0;
};

// A header value holding a control byte other than tab is refused before anything is sent, with
// "net/http: invalid header field value for \"NAME\"" (the value itself is never shown).
class HttpTransport : public Transport {
 public:
  explicit HttpTransport(TransportOptions opts = {});
  ~HttpTransport() override;
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  Result<HttpResponse> Do(const sync::Context& ctx, const HttpRequest& req) override;
  Result<StreamedResponse> Stream(const sync::Context& ctx, const HttpRequest& req) override;

 private:
  friend struct TransferJob;
  std::unique_ptr<http::Session> Acquire();
  void Release(std::unique_ptr<http::Session> session);

  TransportOptions opts_;
  std::mutex mu_;
  std::vector<std::unique_ptr<http::Session>> idle_;
};

}  // namespace qv::s3

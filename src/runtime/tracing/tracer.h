// Request tracing for the server's HTTP handlers: every request becomes a span carrying the request's
// and the response's attributes, and trace context travels between processes as a JSON map. The
// process-wide tracer is installed at start-up and records nothing unless the server installs another.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/errors.h"
#include "foundation/log/context.h"
#include "foundation/sync/context.h"
#include "runtime/tracing/http.h"
#include "runtime/tracing/span.h"

namespace qv::tracing {

// What the server's handlers need of a tracer: spans, context carried in text maps, and middleware.
class Tracer {
 public:
  virtual ~Tracer() = default;
  virtual Error Close() = 0;
  virtual log::Context Extract(const log::Context& ctx, const TextMapCarrier& carrier) = 0;
  // The carrier with the context's trace fields added, as JSON; empty when it cannot be written.
  virtual std::string Inject(const log::Context& ctx, std::map<std::string, std::string>& carrier) = 0;
  virtual Handler Middleware(Handler next) = 0;
  virtual std::pair<log::Context, std::shared_ptr<Span>> StartSpan(const log::Context& ctx, std::string_view name) = 0;
};

// The tracer over a span tracer; Close runs closer, when there is one, with a fresh context.
class DefaultTracer : public Tracer {
 public:
  DefaultTracer(std::shared_ptr<SpanTracer> tracer, std::function<void(const sync::Context&)> closer)
      : tracer(std::move(tracer)), closer(std::move(closer)) {}

  Error Close() override;
  log::Context Extract(const log::Context& ctx, const TextMapCarrier& carrier) override;
  std::string Inject(const log::Context& ctx, std::map<std::string, std::string>& carrier) override;
  // Traces through the process-wide tracer current at each request, not through this one.
  Handler Middleware(Handler next) override;
  std::pair<log::Context, std::shared_ptr<Span>> StartSpan(const log::Context& ctx, std::string_view name) override;

  std::shared_ptr<SpanTracer> tracer;
  std::function<void(const sync::Context&)> closer;  // may be empty
};

// The process-wide tracer: until SetTracer, a DefaultTracer over the no-op span tracer without closer.
std::shared_ptr<Tracer> GetTracer();
void SetTracer(std::shared_ptr<Tracer> tracer);

// The text of the "component" attribute: the HTTP server library that serves the requests.
inline constexpr std::string_view kComponent = "net/http";

// Wraps one request's response writer to learn the status and body size the handler sent. Only the
// first status reaches the client; a body written without one counts as 200.
class statusCodeRecorder : public ResponseWriter {
 public:
  explicit statusCodeRecorder(ResponseWriter& w) : w_(w) {}
  tracing::Header& Header() override { return w_.Header(); }
  void WriteHeader(int code) override;
  io::IoResult Write(std::string_view data) override;

  int status = 0;
  int64_t bytesWritten = 0;

 private:
  ResponseWriter& w_;
};

}  // namespace qv::tracing

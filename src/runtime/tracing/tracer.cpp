#include "runtime/tracing/tracer.h"

#include <mutex>

#include <fmt/format.h>

#include "foundation/json/json.h"
#include "foundation/log/logger.h"

namespace qv::tracing {
namespace {

std::mutex tracer_mu;

std::shared_ptr<Tracer>& TracerSlot() {
  static std::shared_ptr<Tracer> slot = std::make_shared<DefaultTracer>(NoopSpanTracer(), nullptr);
  return slot;
}

void SetRequestAttributes(Span& span, const Request& r) {
  auto text = [&](std::string key, std::string value) { span.SetAttribute({std::move(key), std::move(value)}); };
  text("component", std::string(kComponent));
  text("http.uri", r.RequestURI);
  text("http.path", r.URL.EscapedPath());
  text("http.method", r.Method);
  text("http.user_agent", r.Header.Get("User-Agent"));
  text("http.remote_addr", r.RemoteAddr);
  auto if_set = [&](std::string key, std::string_view header) {
    std::string v = r.Header.Get(header);
    if (!v.empty()) text(std::move(key), std::move(v));
  };
  if_set("http.request.content_type", "Content-Type");
  if_set("http.request.accept", "Accept");
  if_set("http.referer", "Referer");
  std::string id = r.Header.Get("X-Request-Id");
  if (id.empty()) id = r.Header.Get("Request-Id");
  if (!id.empty()) text("http.request_id", std::move(id));
}

// Runs after the handler, whether it returned or aborted; must not fail itself.
void SetResponseAttributes(Span& span, statusCodeRecorder& rec, bool aborted) {
  span.SetAttribute({"http.status_code", int64_t{rec.status}});
  span.SetAttribute({"http.response.size", rec.bytesWritten});
  std::string content_type = rec.Header().Get("Content-Type");
  if (!content_type.empty()) span.SetAttribute({"http.response.content_type", std::move(content_type)});
  if (rec.status > 399 || aborted) {
    span.RecordError(Error::New("Internal Server Error"));
    span.SetStatus(StatusCode::kError, StatusText(rec.status));
  }
}

}  // namespace

std::shared_ptr<Tracer> GetTracer() {
  std::lock_guard lock(tracer_mu);
  return TracerSlot();
}

void SetTracer(std::shared_ptr<Tracer> tracer) {
  std::lock_guard lock(tracer_mu);
  TracerSlot() = std::move(tracer);
}

Error DefaultTracer::Close() {
  if (closer) {
    auto [ctx, cancel] = sync::WithCancel(sync::Background());
    closer(ctx);
    cancel();
  }
  return {};
}

log::Context DefaultTracer::Extract(const log::Context& ctx, const TextMapCarrier& carrier) {
  return GetTextMapPropagator().Extract(ctx, carrier);
}

std::string DefaultTracer::Inject(const log::Context& ctx, std::map<std::string, std::string>& carrier) {
  MapCarrier writable(carrier);
  GetTextMapPropagator().Inject(ctx, writable);
  Result<std::string> text = json::Marshal(carrier);
  if (!text) {
    log::Default()->Error(fmt::format("failed to convert json to bytes {}\n", text.error()));
    return "";
  }
  return std::move(text).value();
}

std::pair<log::Context, std::shared_ptr<Span>> DefaultTracer::StartSpan(const log::Context& ctx,
                                                                        std::string_view name) {
  return tracer->Start(ctx, name);
}

Handler DefaultTracer::Middleware(Handler next) {
  return [next = std::move(next)](ResponseWriter& w, const Request& r) {
    auto [ctx, span] = GetTracer()->StartSpan(r.Context, r.URL.Path);
    SetRequestAttributes(*span, r);
    statusCodeRecorder rec(w);
    try {
      next(rec, r);
    } catch (...) {
      // The handler's abort goes on to our caller, but only once the span is complete.
      SetResponseAttributes(*span, rec, true);
      span->End();
      throw;
    }
    SetResponseAttributes(*span, rec, false);
    span->End();
  };
}

void statusCodeRecorder::WriteHeader(int code) {
  if (status != 0) return;
  status = code;
  w_.WriteHeader(code);
}

io::IoResult statusCodeRecorder::Write(std::string_view data) {
  if (status == 0) status = 200;
  io::IoResult r = w_.Write(data);
  bytesWritten += static_cast<int64_t>(r.n);
  return r;
}

}  // namespace qv::tracing

#include "runtime/tracing/span.h"

namespace qv::tracing {
namespace {

const char kSpanKey = 0;  // identity of the span entry in a context

class NoopSpan : public Span {
 public:
  void SetAttribute(Attribute) override {}
  void RecordError(const Error&) override {}
  void SetStatus(StatusCode, std::string_view) override {}
  void End() override {}
};

class NoopTracer : public SpanTracer {
 public:
  std::pair<log::Context, std::shared_ptr<Span>> Start(const log::Context& ctx, std::string_view) override {
    static const auto span = std::make_shared<NoopSpan>();
    return {ContextWithSpan(ctx, span), span};
  }
};

class NoopPropagator : public TextMapPropagator {
 public:
  void Inject(const log::Context&, TextMapCarrier&) const override {}
  log::Context Extract(const log::Context& ctx, const TextMapCarrier&) const override { return ctx; }
};

}  // namespace

std::shared_ptr<SpanTracer> NoopSpanTracer() {
  static const auto tracer = std::make_shared<NoopTracer>();
  return tracer;
}

log::Context ContextWithSpan(const log::Context& ctx, std::shared_ptr<Span> span) {
  return ctx.WithValue(&kSpanKey, std::move(span));
}

std::shared_ptr<Span> SpanFromContext(const log::Context& ctx) {
  const std::any* v = ctx.Value(&kSpanKey);
  return v == nullptr ? nullptr : std::any_cast<std::shared_ptr<Span>>(*v);
}

std::string MapCarrier::Get(std::string_view key) const {
  auto it = m_.find(std::string(key));
  return it == m_.end() ? "" : it->second;
}

std::vector<std::string> MapCarrier::Keys() const {
  std::vector<std::string> keys;
  for (const auto& [k, v] : m_) keys.push_back(k);
  return keys;
}

const TextMapPropagator& GetTextMapPropagator() {
  static const NoopPropagator propagator;
  return propagator;
}

}  // namespace qv::tracing

// The tracing facility underneath the tracer: spans with attributes, an error and a status; a span
// tracer that starts them; and the text-map propagator that carries trace fields between processes.
// The process uses the facility's no-op forms, which record and carry nothing; a server that wants
// traces hands the tracer a span tracer of its own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/errors.h"
#include "foundation/log/context.h"

namespace qv::tracing {

using AttributeValue = std::variant<std::string, int64_t>;

struct Attribute {
  std::string key;
  AttributeValue value;
  bool operator==(const Attribute&) const = default;
};

enum class StatusCode { kUnset, kError, kOk };

class Span {
 public:
  virtual ~Span() = default;
  virtual void SetAttribute(Attribute attr) = 0;
  virtual void RecordError(const Error& err) = 0;
  virtual void SetStatus(StatusCode code, std::string_view description) = 0;
  virtual void End() = 0;
};

// Starts spans; the returned context carries the new span.
class SpanTracer {
 public:
  virtual ~SpanTracer() = default;
  virtual std::pair<log::Context, std::shared_ptr<Span>> Start(const log::Context& ctx, std::string_view name) = 0;
};

// A span tracer whose spans record nothing.
std::shared_ptr<SpanTracer> NoopSpanTracer();

// The context that carries span, and the span a context carries (nullptr when none).
log::Context ContextWithSpan(const log::Context& ctx, std::shared_ptr<Span> span);
std::shared_ptr<Span> SpanFromContext(const log::Context& ctx);

// Where a propagator reads and writes trace fields: request headers, or a plain map.
class TextMapCarrier {
 public:
  virtual ~TextMapCarrier() = default;
  virtual std::string Get(std::string_view key) const = 0;
  virtual void Set(std::string_view key, std::string value) = 0;
  virtual std::vector<std::string> Keys() const = 0;
};

// A carrier over a map the caller owns.
class MapCarrier : public TextMapCarrier {
 public:
  explicit MapCarrier(std::map<std::string, std::string>& m) : m_(m) {}
  std::string Get(std::string_view key) const override;
  void Set(std::string_view key, std::string value) override { m_[std::string(key)] = std::move(value); }
  std::vector<std::string> Keys() const override;

 private:
  std::map<std::string, std::string>& m_;
};

class TextMapPropagator {
 public:
  virtual ~TextMapPropagator() = default;
  virtual void Inject(const log::Context& ctx, TextMapCarrier& carrier) const = 0;
  virtual log::Context Extract(const log::Context& ctx, const TextMapCarrier& carrier) const = 0;
};

// The process-wide propagator. Nothing installs one, so it is the no-op propagator: it writes no
// fields and reads back the context it was given.
const TextMapPropagator& GetTextMapPropagator();

}  // namespace qv::tracing

// Adds the request's attributes to each record: first those of the signed-in user, then those of the
// audited action, both carried by the request's log context.
#pragma once

#include <memory>
#include <vector>

#include "foundation/log/handler.h"

namespace qv::log {

// The keys of the two attribute lists in a log::Context. Only this package's key objects can name the
// entries, so no other package's values collide with them.
class ContextKey {
 public:
  const char* name() const { return name_; }

 private:
  friend const ContextKey& AuthSlogFields();
  friend const ContextKey& AuditSlogFields();
  explicit ContextKey(const char* name) : name_(name) {}
  const char* name_;
};

// "auth_slog_fields" and "audit_slog_fields".
const ContextKey& AuthSlogFields();
const ContextKey& AuditSlogFields();

// ctx with attrs stored under key (a std::vector<log::Attr>).
log::Context WithFields(const log::Context& ctx, const ContextKey& key, std::vector<log::Attr> attrs);

// Wraps handler h: each record gets the context's user and audit attributes before h sees it.
class ContextHandler : public log::Handler {
 public:
  explicit ContextHandler(std::shared_ptr<log::Handler> h) : h(std::move(h)) {}

  bool Enabled(const log::Context& ctx, log::Level level) const override { return h->Enabled(ctx, level); }
  Error Handle(const log::Context& ctx, const log::Record& r) override;
  // The wrapped handler's derived handler itself: it no longer adds context attributes.
  std::shared_ptr<log::Handler> WithAttrs(const std::vector<log::Attr>& attrs) const override {
    return h->WithAttrs(attrs);
  }
  std::shared_ptr<log::Handler> WithGroup(std::string_view name) const override { return h->WithGroup(name); }

  std::shared_ptr<log::Handler> h;
};

}  // namespace qv::log

// Suppression of repeated DEBUG and TRACE records: a record equal in message, level, code position and
// own attributes to one written in the last minute is dropped. Records at INFO and above always pass.
#pragma once

#include <memory>

#include "foundation/log/handler.h"
#include "foundation/log/expirable_lru.h"

namespace qv::log {

// The key set a server logger is built with: 10000 keys, each for 60 seconds.
std::shared_ptr<ExpirableLRU> NewDedupeKeySet(time::Clock clock = time::SystemClock());

// Wraps handler h, dropping a DEBUG or TRACE record whose key is still in key set c.
class DedupeHandler : public log::Handler {
 public:
  DedupeHandler(std::shared_ptr<log::Handler> h, std::shared_ptr<ExpirableLRU> c) : h(std::move(h)), c(std::move(c)) {}

  bool Enabled(const log::Context& ctx, log::Level level) const override { return h->Enabled(ctx, level); }
  Error Handle(const log::Context& ctx, const log::Record& r) override;
  std::shared_ptr<log::Handler> WithAttrs(const std::vector<log::Attr>& attrs) const override {
    return std::make_shared<DedupeHandler>(h->WithAttrs(attrs), c);
  }
  std::shared_ptr<log::Handler> WithGroup(std::string_view name) const override {
    return std::make_shared<DedupeHandler>(h->WithGroup(name), c);
  }

  std::shared_ptr<log::Handler> h;
  std::shared_ptr<ExpirableLRU> c;  // shared with every derived handler
};

}  // namespace qv::log

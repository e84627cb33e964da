#include "foundation/log/logger.h"

#include <mutex>

#include "foundation/log/common_handler.h"
#include "foundation/log/writer.h"
#include "foundation/time/clock.h"

namespace qv::log {

std::vector<Attr> PairArgs(std::vector<Arg> args) {
  std::vector<Attr> out;
  for (size_t i = 0; i < args.size(); ++i) {
    auto& v = args[i].v_;
    if (auto* a = std::get_if<Attr>(&v)) {
      out.push_back(std::move(*a));
      continue;
    }
    auto& val = std::get<Value>(v);
    if (val.kind() == Kind::kString && i + 1 < args.size()) {
      std::string key = val.Str();
      auto& next = args[++i].v_;
      // An attribute after a key is taken as the key's value, as a group of one.
      if (auto* na = std::get_if<Attr>(&next)) {
        out.push_back(Attr{std::move(key), Value(std::vector<Attr>{std::move(*na)})});
      } else {
        out.push_back(Attr{std::move(key), std::move(std::get<Value>(next))});
      }
      continue;
    }
    out.push_back(Attr{std::string(kBadKey), std::move(val)});
  }
  return out;
}

Logger Logger::With(std::vector<Arg> args) const {
  auto attrs = PairArgs(std::move(args));
  if (attrs.empty()) return *this;
  return Logger(h_->WithAttrs(attrs));
}

Logger Logger::WithGroup(std::string_view name) const {
  if (name.empty()) return *this;
  return Logger(h_->WithGroup(name));
}

void Logger::Log(const Context& ctx, Level level, Message msg, std::vector<Arg> args) const {
  if (!h_->Enabled(ctx, level)) return;
  Record r{time::Now(), level, std::move(msg.text), SourceOf(msg.loc), PairArgs(std::move(args))};
  IgnoreError(h_->Handle(ctx, r), kUnwritableLog);
}

void Logger::LogAttrs(const Context& ctx, Level level, Message msg, std::vector<Attr> attrs) const {
  if (!h_->Enabled(ctx, level)) return;
  Record r{time::Now(), level, std::move(msg.text), SourceOf(msg.loc), std::move(attrs)};
  IgnoreError(h_->Handle(ctx, r), kUnwritableLog);
}

namespace {

struct DefaultSlot {
  std::mutex mu;
  std::shared_ptr<const Logger> logger = std::make_shared<const Logger>(NewDefaultHandler());
};

DefaultSlot& Slot() {
  // Never destroyed: threads may log while static destructors run.
  static DefaultSlot* const slot = new DefaultSlot;
  return *slot;
}

}  // namespace

std::shared_ptr<const Logger> Default() {
  auto& s = Slot();
  std::lock_guard lock(s.mu);
  return s.logger;
}

void SetDefault(std::shared_ptr<const Logger> logger) {
  auto& s = Slot();
  std::lock_guard lock(s.mu);
  s.logger = std::move(logger);
}

}  // namespace qv::log

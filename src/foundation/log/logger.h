// Loggers: the front of a handler. A call builds a record (time, level, message, the caller's code
// position and the loose key-value arguments paired into attributes) and hands it to the handler when
// the handler is enabled for the level. One logger is the process's default; swapping it is safe while
// other threads log.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/log/source_location.h"
#include "foundation/log/handler.h"

namespace qv::log {

// A message with the code position of the call that wrote it.
struct Message {
  std::string text;
  SourceLocation loc;
  Message(const char* t, SourceLocation l = SourceLocation::current()) : text(t), loc(l) {}  // NOLINT
  Message(std::string_view t, SourceLocation l = SourceLocation::current())  // NOLINT
      : text(t), loc(l) {}
  Message(std::string t, SourceLocation l = SourceLocation::current())  // NOLINT
      : text(std::move(t)), loc(l) {}
};

// One loose argument: an attribute, or a value that is a key or the value after a key.
class Arg {
 public:
  Arg(Attr a) : v_(std::move(a)) {}  // NOLINT
  template <class T>
    requires std::constructible_from<Value, T>
  Arg(T&& v) : v_(Value(std::forward<T>(v))) {}  // NOLINT

 private:
  friend std::vector<Attr> PairArgs(std::vector<Arg> args);
  std::variant<Attr, Value> v_;
};

// The key of a value that has no key.
inline constexpr std::string_view kBadKey = "!BADKEY";

// Pairs loose arguments into attributes: a text followed by another argument is a key and its value;
// an attribute stands alone; any other value, or a text at the end, gets the key "!BADKEY".
std::vector<Attr> PairArgs(std::vector<Arg> args);

// The levelled logger over one handler; With and WithGroup derive loggers whose records carry more.
class Logger {
 public:
  explicit Logger(std::shared_ptr<Handler> h) : h_(std::move(h)) {}

  const std::shared_ptr<Handler>& handler() const { return h_; }
  bool Enabled(const Context& ctx, Level level) const { return h_->Enabled(ctx, level); }

  // A logger whose records all carry these attributes (paired as in PairArgs).
  Logger With(std::vector<Arg> args) const;
  Logger WithGroup(std::string_view name) const;

  void Log(const Context& ctx, Level level, Message msg, std::vector<Arg> args = {}) const;
  void LogAttrs(const Context& ctx, Level level, Message msg, std::vector<Attr> attrs) const;

  void Debug(Message msg, std::vector<Arg> args = {}) const { Log({}, Level::kDebug, std::move(msg), std::move(args)); }
  void Info(Message msg, std::vector<Arg> args = {}) const { Log({}, Level::kInfo, std::move(msg), std::move(args)); }
  void Warn(Message msg, std::vector<Arg> args = {}) const { Log({}, Level::kWarn, std::move(msg), std::move(args)); }
  void Error(Message msg, std::vector<Arg> args = {}) const { Log({}, Level::kError, std::move(msg), std::move(args)); }

 private:
  std::shared_ptr<Handler> h_;
};

// The process-wide logger. Until SetDefault is called it writes through the standard line logger
// ("2006/01/02 15:04:05 INFO msg key=value") to standard error.
std::shared_ptr<const Logger> Default();
void SetDefault(std::shared_ptr<const Logger> logger);

}  // namespace qv::log

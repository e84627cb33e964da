// The interface between loggers and output formats. A logger asks Enabled before it builds a record,
// then hands the record to Handle; WithAttrs and WithGroup derive handlers whose records carry more.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"
#include "foundation/log/attr.h"
#include "foundation/log/context.h"
#include "foundation/log/level.h"
#include "foundation/log/record.h"

namespace qv::log {

class Handler {
 public:
  virtual ~Handler() = default;
  virtual bool Enabled(const Context& ctx, Level level) const = 0;
  // Writes the record; a failed write is returned (loggers ignore it).
  virtual Error Handle(const Context& ctx, const Record& r) = 0;
  virtual std::shared_ptr<Handler> WithAttrs(const std::vector<Attr>& attrs) const = 0;
  virtual std::shared_ptr<Handler> WithGroup(std::string_view name) const = 0;
};

// Rewrites (or drops, by returning an empty Attr) each attribute before it is written; groups holds
// the names of the groups the attribute is in. It is not called for group attributes themselves.
using ReplaceAttrFunc = std::function<Attr(const std::vector<std::string>& groups, const Attr& a)>;

struct HandlerOptions {
  bool add_source = false;  // write the record's code position as the attribute "source"
  Level level = Level::kInfo;  // minimum level
  ReplaceAttrFunc replace_attr;
};

// Keys of the attributes every record has.
inline constexpr std::string_view kTimeKey = "time";
inline constexpr std::string_view kLevelKey = "level";
inline constexpr std::string_view kMessageKey = "msg";
inline constexpr std::string_view kSourceKey = "source";

}  // namespace qv::log

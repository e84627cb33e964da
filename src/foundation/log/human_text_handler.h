// The human TEXT line:
//   2006/01/02 15:04:05 ERROR source=main.cpp:42 could not connect host: "db" port: "5432"
// local date and time, level name, the code position when the handler is enabled for DEBUG, the
// message, then each attribute as label, colon and double-quoted value. Every line is flushed at once.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "foundation/log/handler.h"
#include "foundation/log/writer.h"

namespace qv::log {

// Writes each record's TEXT line; its attributes are rendered by the inner key=value handler h.
class HumanTextHandler : public log::Handler {
 public:
  bool Enabled(const log::Context& ctx, log::Level level) const override { return h->Enabled(ctx, level); }
  // Writes one line and flushes; returns the write or flush error.
  Error Handle(const log::Context& ctx, const log::Record& r) override;
  // Derived attributes and groups go to the inner key=value handler only; the TEXT line shows the
  // record's own attributes.
  std::shared_ptr<log::Handler> WithAttrs(const std::vector<log::Attr>& attrs) const override;
  std::shared_ptr<log::Handler> WithGroup(std::string_view name) const override;

  std::shared_ptr<log::Handler> h;  // inner key=value handler over b
  std::shared_ptr<log::Writer> b;
  std::shared_ptr<std::mutex> m;
  std::shared_ptr<log::BufferedWriter> w;
};

// w is used directly when it is a BufferedWriter of at least 4096 bytes, else it is wrapped in one.
std::shared_ptr<HumanTextHandler> NewHumanTextHandler(std::shared_ptr<log::Writer> w,
                                                      const log::HandlerOptions* opts = nullptr);

}  // namespace qv::log

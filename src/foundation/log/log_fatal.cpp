#include "foundation/log/log_fatal.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/log/levels.h"
#include "foundation/log/writer.h"
#include "foundation/time/clock.h"

namespace qv::log {

void LogFatal(const log::Context& ctx, log::Message msg, std::vector<log::Arg> args) {
  log::Record r{time::Now(), LevelFatal, std::move(msg.text), log::SourceOf(msg.loc),
                log::PairArgs(std::move(args))};
  // The handlers flush their own line; C streams may hold other output of the process.
  IgnoreError(log::Default()->handler()->Handle(ctx, r), kUnwritableLog);
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace qv::log

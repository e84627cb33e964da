#include "commands/default_logger.h"

#include "foundation/log/human_text_handler.h"
#include "foundation/log/logger.h"
#include "foundation/log/writer.h"

namespace qv::commands {

void InstallDefaultLogger() {
  log::HandlerOptions opts;
  opts.level = log::Level::kError;
  // The line starts with the record's time already; a "time" attribute would repeat it.
  opts.replace_attr = [](const std::vector<std::string>&, const log::Attr& a) {
    return a.key == log::kTimeKey ? log::Attr{} : a;
  };
  log::SetDefault(std::make_shared<const log::Logger>(log::NewHumanTextHandler(log::Stdout(), &opts)));
}

}  // namespace qv::commands

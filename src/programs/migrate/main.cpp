// The migrate program: copies the server's databases between SQLite and PostgreSQL and verifies the copy.
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "config/loading.h"
#include "foundation/cli/command.h"
#include "foundation/log/line_logger.h"
#include "foundation/log/writer.h"
#include "foundation/sync/signals.h"
#include "foundation/sync/task_group.h"
#include "platform/standard_streams.h"
#include "store/migration/command/database_command.h"

int main(int argc, char** argv) {
  using namespace qv;
  // Before anything opens a descriptor, so that none of ours takes the number of a closed standard one.
  platform::OpenClosedStandardDescriptors();
  log::StdLogger().SetOutput(log::Stdout());
  std::vector<std::string> args(argv + 1, argv + argc);
  config::SetProcessArgs(std::vector<std::string>(argv, argv + argc));

  auto [ctx, stop] = sync::NotifyContext(sync::Background(), {SIGINT});
  migration::command::ProgramParts().ctx = ctx;
  const char* unsafe = std::getenv("DRAVIK_MIGRATE_ENABLE_UNSAFE");
  auto root = migration::command::NewRootCommand(unsafe && *unsafe);
  Error err = root->Execute(args);
  const int status = cli::ExitStatus(err, std::cerr);
  if (status == 0) stop();
  std::cout.flush();
  std::fflush(nullptr);
  // Every thread of ours has an owner: the process tasks end here, so none runs while static objects
  // go away.
  sync::EndProcessTasks();
  return status;
}

// The quvo program: the administrative command line of the repository server.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "commands/default_logger.h"
#include "commands/process.h"
#include "commands/registration.h"
#include "config/loading.h"
#include "foundation/sync/signals.h"
#include "foundation/sync/task_group.h"
#include "platform/files.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  using namespace qv;
  // Before anything opens a descriptor, so that none of ours takes the number of a closed standard one.
  platform::OpenClosedStandardDescriptors();
  platform::UseBinaryStandardStreams();
  commands::InstallDefaultLogger();
  config::SetProcessArgs(std::vector<std::string>(argv, argv + argc));
  const std::string ashes = platform::EnvironmentValue("DRAVIK_CLI_ENABLE_ASHES").value_or("");
  std::unique_ptr<cli::Command> root = commands::NewRootCommand(!ashes.empty());
  root->SetOut(std::cout);
  root->SetErr(std::cerr);

  sync::BlockSignals({SIGINT, SIGTERM});
  auto [ctx, stop] = sync::NotifyContext(sync::Background(), {SIGINT, SIGTERM});
  commands::SetCtx(ctx);
  Error err = root->Execute(std::vector<std::string>(argv + 1, argv + argc));
  const int status = cli::ExitStatus(err, std::cerr);
  stop();
  std::cout.flush();
  std::fflush(nullptr);
  // Every thread of ours has an owner: the process tasks end here, so none runs while static objects
  // go away.
  sync::EndProcessTasks();
  // The server's client is a static object made before the TLS library started, so its destructor
  // would run after the library's exit handler has freed the state that closing a connection uses.
  commands::EndClient();
  return status;
}

// The command line of the migrate program: the root with its configuration option and start-up
// hook, the database command with its checks before any database is touched, and the run over the
// main and metrics table sets.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "config/loading.h"
#include "foundation/cli/command.h"
#include "foundation/errors.h"
#include "foundation/sync/context.h"
#include "store/migration/migrator.h"

namespace qv::migration::command {

// A bound TCP listener (closed when destroyed), or none.
class Listener {
 public:
  Listener() : fd_(-1) {}
  explicit Listener(int fd) : fd_(fd) {}
  Listener(Listener&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Listener& operator=(Listener&& o) noexcept;
  ~Listener() { Close(); }
  void Close();
  bool Bound() const { return fd_ >= 0; }

 private:
  int fd_;
};

using ListenFunc = std::function<Result<Listener>(std::string_view network, std::string_view address)>;

// The operating system's TCP listen: bound, listening, with SO_REUSEADDR.
Result<Listener> ListenTCP(std::string_view network, std::string_view address);

struct Blocker {
  Listener http;
  Listener https;
};

struct ValidKinds {
  std::string from;
  std::string to;
  bool sqlite_target = false;
};

Result<ValidKinds> ValidateArgs(std::string_view from, std::string_view to);
Result<Listener> ListenOn(const ListenFunc& listen, const std::string& address);
Result<Blocker> ServiceRunningCheck(const ListenFunc& listen);
Error DoNotUseErrorWrapper(const Error& err);

// The replaceable parts of the program, set once at registration.
struct Program {
  std::shared_ptr<Migrator> migrator = std::make_shared<DefaultMigrator>(config::GetConfig);
  ListenFunc listen = ListenTCP;
  sync::Context ctx = sync::Background();
};
Program& ProgramParts();

// The whole command tree; unsafe adds --unsafe.
std::unique_ptr<cli::Command> NewRootCommand(bool unsafe);

// The start-up hook: chooses, checks and loads the configuration file, or ends the process.
void InitConfig();

}  // namespace qv::migration::command

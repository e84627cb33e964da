#include "client/connection/init_config.h"


#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "config/configuration.h"
#include "config/ini_reader.h"
#include "config/ini_syntax.h"
#include "config/loading.h"
#include "platform/files.h"

namespace qv::connection {

Error fileInfoCheck(const std::string& path, const Error& reading_error) {
  if (!reading_error) return {};
  return WrapMessage(reading_error, "The configuration file " + path +
                                        " is not readable. Please ensure that you have the correct group membership "
                                        "to read this file. Error: " +
                                        reading_error.Message() + "\n");
}

Error initConfig(const sync::Context& ctx, GlobalOptions& options, std::shared_ptr<const log::Logger> logger) {
  const std::vector<std::string> args = config::ProcessArgs();
  if (args.size() > 1 && args[1] == "completion") return {};

  const std::string from_env = platform::EnvironmentValue("DRAVIK_CONFIG").value_or("");
  const bool none_named = options.config_path.empty() && from_env.empty();
  if (options.config_path.empty()) options.config_path = from_env.empty() ? config::DefaultConfigFile() : from_env;
  const std::string& path = options.config_path;

  platform::FileStatus st;
  if (Error cause = platform::Status(path, &st)) {
    const int e = ErrnoOf(cause);
    if (none_named) {
      config::InitConfigNoFile(std::move(logger));
      return {};
    }
    if (e == ENOENT)
      return WrapMessage(cause, "The configuration file " + path +
                                    " does not exist. Please specify a valid configuration file with the --config "
                                    "flag. Alternately, you may use the DRAVIK_CONFIG environment variable. If "
                                    "neither are specified, this tool will attempt to use the system default " +
                                    config::DefaultConfigFile());
    if (e == EACCES || e == EPERM)
      return WrapMessage(cause, "Insufficient permission to open configuration file " + path +
                                    ". Please check directory and file permissions or specify a different "
                                    "configuration file.");
    return WrapMessage(cause, "Unexpected error opening the configuration file " + path + ": " + cause.Message());
  }

  IgnoreError(platform::SetEnvironment("DRAVIK_CONFIG", path), "fails only without memory");

  // Only proves that the file parses; the record is dropped.
  Result<std::vector<config::IniItem>> items = config::ReadIniFile(ctx, path);
  Error parsed = items.error();
  if (items) {
    config::Configuration scratch;
    parsed = config::ApplyIniItems(*items, scratch);
  }
  if (parsed) return fileInfoCheck(path, parsed);

  if (Error err = config::InitConfigCLI(true, true, std::move(logger), ctx))
    return WrapMessage(err, "Error initializing the configuration: " + err.Message());
  return {};
}

void InitConfig(const sync::Context& ctx, std::shared_ptr<const log::Logger> logger) {
  if (Error err = initConfig(ctx, Globals(), std::move(logger))) {
    std::fprintf(stderr, "%s\n", err.Message().c_str());
    // Ends the process from inside the command run, at once, as a fatal log line does (the same hook of
    // migrate ends through one): nothing of the run is unwound, so nothing can be joined or destroyed.
    std::fflush(nullptr);
    std::_Exit(1);
  }
}

void AttemptInitConfig(const sync::Context& ctx, std::shared_ptr<const log::Logger> logger) {
  IgnoreError(initConfig(ctx, Globals(), std::move(logger)), "an attempt: the commands that need the configuration report its failure");
}

}  // namespace qv::connection

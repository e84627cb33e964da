// Loading the configuration (file, environment, in server mode the server options), the one
// current configuration of the process, and its reload when the process gets the hang-up signal.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "foundation/errors.h"
#include "foundation/log/logger.h"
#include "foundation/sync/context.h"

namespace qv::config {

// The extension of configuration files; the default file is /etc/dravik/dravik.conf.
inline constexpr std::string_view kConfigExtension = "conf";
std::string DefaultConfigFile();

// The process arguments, program name included. Read from the operating system unless set.
void SetProcessArgs(std::vector<std::string> args);
std::vector<std::string> ProcessArgs();


// Loads into c (made by NewDefaultConfiguration, or a copy of one): the --config argument or
// DRAVIK_CONFIG, the file with its environment overrides, in server mode the server options, the
// locations of the secret settings, in server mode the loggers. A file that is a pipe is waited on
// with ctx: the programs pass the context their signals cancel.
Error Load(Configuration& c, bool require_file, bool cli_mode, const sync::Context& ctx = sync::Background());
// The file step alone: the path made absolute, examined, read with the VANTOR overrides.
Error LoadFromFile(Configuration& c, const std::string& path, const sync::Context& ctx = sync::Background());
// Stamps every secret setting with "Section.Member" or "Section[\"sub\"].Member".
void LocateEncryptedStrings(Configuration& c);

// The administrative program's start-up: a default configuration, loaded and installed.
Error InitConfigCLI(bool require_file, bool cli_mode, std::shared_ptr<const log::Logger> logger,
                    const sync::Context& ctx = sync::Background());
// Built-in defaults installed unchanged: no file, no environment.
void InitConfigNoFile(std::shared_ptr<const log::Logger> logger);

void SetConfig(std::shared_ptr<Configuration> c);
std::shared_ptr<Configuration> GetConfig();

// Functions a reload runs, each in a task of its own, with the new configuration.
using ReloadHook = std::function<void(std::shared_ptr<Configuration>)>;
void AddReloadHook(ReloadHook hook);
void ClearReloadHooks();

// Reads the file again into a copy of the current configuration and installs the copy, also
// when the reading failed ("Error reloading configuration: %s" through the standard logger).
void ReloadConfig(bool wait_for_hooks);

// Starts the task that reloads on each hang-up signal (at most one waits while a reload runs).
// Called once, before other threads start. In the administrative program the listener stays idle:
// it never calls this.
void StartHangupListener();

}  // namespace qv::config

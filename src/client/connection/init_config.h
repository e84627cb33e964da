// The start-up hook of the administrative program: finds the configuration file (--config, else
// DRAVIK_CONFIG, else the default file), checks that it can be read and parsed, and loads and installs
// it; without any named file and without a readable default file the built-in defaults are installed.
#pragma once

#include <memory>

#include "client/connection/global_options.h"
#include "foundation/errors.h"
#include "foundation/log/logger.h"
#include "foundation/sync/context.h"

namespace qv::connection {

// Runs initConfig on the process's options; on failure writes the error and a line feed to standard
// error and ends the process with status 1. A configuration file that is a pipe is waited on with ctx
// (the command's, which its signals cancel).
void InitConfig(const sync::Context& ctx, std::shared_ptr<const log::Logger> logger = log::Default());
// Runs initConfig and ignores its error.
void AttemptInitConfig(const sync::Context& ctx, std::shared_ptr<const log::Logger> logger = log::Default());

// Nothing is loaded when the first argument (config::ProcessArgs, after the program's name) is
// "completion". Sets options.config_path and DRAVIK_CONFIG to the chosen file.
Error initConfig(const sync::Context& ctx, GlobalOptions& options, std::shared_ptr<const log::Logger> logger);

// The "not readable" error of a file the INI reader could not parse.
Error fileInfoCheck(const std::string& path, const Error& reading_error);

}  // namespace qv::connection

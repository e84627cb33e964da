// Server-start resolution of a loaded configuration: empty settings filled from other settings or
// the machine, texts normalised, paths resolved, data directories created, every section checked
// (the first invalid setting stops it), the manifest settings built, and the reload hook that keeps
// them current registered. And the migration program's start-up, which loads, resolves, installs.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "config/configuration.h"
#include "kinds/provider.h"
#include "foundation/errors.h"
#include "foundation/log/logger.h"
#include "foundation/shutdown/stopper.h"

namespace qv::config {

// The name the store gives the PostgreSQL kind; Database.Provider "postgres" becomes it.
inline constexpr std::string_view kPostgresProvider = kinds::kPostgresKind;

// Resolves c in place. Serving off leaves out the listener checks alone. On failure the changes
// made so far stay in c and no reload hook is registered.
Error ResolveWithStop(Configuration& c, shutdown::Stopper& stopper, bool serving);
// ResolveWithStop with a new stopper and serving on.
Error Resolve(Configuration& c);

// Functions run on a loaded configuration before it is resolved, in order of registration.
using PreResolutionHook = std::function<void(Configuration&)>;
void AddPreResolutionHook(PreResolutionHook hook);

// A default configuration with logger, loaded, logged, resolved and installed; a failure
// installs nothing. A configuration file that is a pipe is waited on with ctx.
Error InitConfig(bool require_file, bool cli_mode, std::shared_ptr<const log::Logger> logger,
                 shutdown::Stopper& stopper, bool serving, const sync::Context& ctx = sync::Background());

// Highest version first; a text that is not a version sorts below every version.
bool BiocVersionBefore(std::string_view a, std::string_view b);

}  // namespace qv::config

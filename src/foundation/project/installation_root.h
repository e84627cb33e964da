// Where the installation lives: the root that relative configuration paths are resolved against.
// It is DRAVIK when that is set, else the parent of the folder holding the running executable.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "foundation/errors.h"

namespace qv::project {

// The folder holding the running program's executable.
Result<std::string> ExecutableDir();

// The root for a DRAVIK value: the value exactly as written when not empty, else the parent of
// the folder executable_dir gives, cleaned.
Result<std::string> InstallationRootFrom(std::string_view dravik,
                                         const std::function<Result<std::string>()>& executable_dir);

// The root of this process, from its environment and executable.
Result<std::string> FindInstallationRoot();

// Called first thing by each program's main: fixes the root for the life of the process, and when
// it cannot be found reports "Could not open executable directory" at FATAL and exits with status 1.
void InitInstallationRoot();

// The fixed root (InitInstallationRoot runs on first use if main has not called it).
const std::string& InstallationRoot();

// path resolved against root: an absolute path unchanged, a relative one joined to root and cleaned.
std::string ResolveAgainst(std::string_view root, std::string_view path);

// path resolved against the installation root.
std::string Path(std::string_view path);

}  // namespace qv::project

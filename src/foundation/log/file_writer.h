// Log files: opened for appending, created when missing, and closed when the last writer that uses
// them is gone.
#pragma once

#include <memory>
#include <string>

#include "foundation/errors.h"
#include "foundation/log/writer.h"

namespace qv::log {

// Opens path for writing at its end, creating it with mode 0644 (less the process's umask) when it is
// missing. The error reads like "open PATH: permission denied".
Result<std::shared_ptr<Writer>> OpenLogFile(const std::string& path);

}  // namespace qv::log

// The file settings of the configuration and the server's data directories: resolving configured
// paths against the environment and the installation root, and creating directories with exact
// modes, retrying briefly, with the host checks the data hierarchy needs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/errors.h"
#include "foundation/log/logger.h"

namespace qv::config {

// The modes of the directories of the data hierarchy.
inline constexpr uint32_t kDataDirMode = 0701;  // others may pass through to reach what they are given
inline constexpr uint32_t kPrivateDirMode = 0700;

// The type number statfs reports for an NFS mount.
inline constexpr int64_t kNfsSuperMagic = 0x6969;

// A resolved path, and when the file had to exist and does not, the error saying so.
struct ResolvedFile {
  std::string path;
  Error error;
};

// $NAME and ${NAME} replaced by the environment's values (empty when unset), then a relative
// path placed under the installation root. An empty path stays empty. With must_exist, a path
// that is missing gives "The file 'P' (resolved to R) does not exist." beside the resolved path;
// other lookup failures are left to whoever opens the file.
ResolvedFile resolveFile(std::string_view path, bool must_exist);

// The shell-style environment expansion resolveFile applies: $NAME, ${NAME}, one-character
// special names ($1, ${*}, ...); a malformed ${...} is dropped and a lone "$" kept.
std::string ExpandEnv(std::string_view s, const std::function<std::string(const std::string&)>& lookup);

// Logs "Using NAME directory: PATH" when path exists (as anything), else logs "Creating NAME
// directory: PATH" and runs create; a lookup failure other than not-existing is returned.
Error createDirectory(std::string_view name, const std::string& path, const log::Logger& logger,
                      const std::function<Error()>& create);

// Sets the process's file-mode creation mask and answers the previous one.
uint32_t umask(uint32_t mask);

// Refuses a directory on an NFS mount; the file-system statistics come from the process's probe.
Error checkNFS(const std::string& directory);

// The host services the data hierarchy waits on or asks about, replaceable so that tests need
// neither real waits nor an NFS mount. Replace them only while nothing else runs the hierarchy.
struct DataDirHost {
  // The file system type number of the file system holding dir.
  std::function<Result<int64_t>(const std::string& dir)> file_system_type;
  // Waits between attempts to create a directory.
  std::function<void(int64_t ns)> sleep;
  // Uniform in [0, 1), spreading the waits.
  std::function<double()> random;
  // A monotonic reading in nanoseconds, bounding the time spent retrying.
  std::function<int64_t()> monotonic_ns;
};

// The real services: statfs, a thread sleep, the process's generator, the steady clock.
DataDirHost SystemDataDirHost();
// The services in use; SystemDataDirHost() until a test replaces them.
DataDirHost& CurrentDataDirHost();

// The back-off of createDataDirectory, exposed for its tests.
inline constexpr int kCreateAttempts = 4;
inline constexpr int64_t kFirstRetryWaitNs = int64_t{500} * 1000 * 1000;
inline constexpr double kRetryWaitGrowth = 1.5;
inline constexpr int64_t kMaxRetryWaitNs = int64_t{60} * 1000 * 1000 * 1000;
inline constexpr int64_t kMaxRetryElapsedNs = int64_t{15} * 60 * 1000 * 1000 * 1000;

// Runs attempt up to kCreateAttempts times until it succeeds, waiting between attempts through
// host; answers the last attempt's error.
Error RetryWithBackoff(const std::function<Error()>& attempt, const DataDirHost& host);

}  // namespace qv::config

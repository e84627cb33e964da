// The server's data hierarchy at start: the data and temporary directories made absolute and
// checked against each other, the paths left empty filled below the data directory, and every
// directory the server writes to created with its mode.

#include <cstdlib>

#include <fmt/format.h>

#include "config/configuration.h"
#include "config/data_dirs.h"
#include "foundation/path/path.h"
#include "foundation/path/contain.h"
#include "platform/files.h"

namespace qv::config {
namespace {

// Puts the creation mask back however the resolution ends.
class MaskCleared {
 public:
  MaskCleared() : previous_(umask(0)) {}
  ~MaskCleared() { umask(previous_); }
  MaskCleared(const MaskCleared&) = delete;
  MaskCleared& operator=(const MaskCleared&) = delete;

 private:
  uint32_t previous_;
};

constexpr int kNfsExitStatus = -1;

void CheckSqliteDirectory(const SqliteConfig& sqlite) {
  Error err = checkNFS(sqlite.Dir);
  if (!err) return;
  if (sqlite.NoNFSCheck) {
    log::Default()->Warn(fmt::format("SQLite directory error: {}", err.Message()));
    return;
  }
  log::Default()->Error(
      "Error: Failed to start Vantor since it appears that the SQLite directory is located on an NFS mount. "
      "Please avoid data corruption by reconfiguring the `Sqlite.Dir` option to point to a local volume or "
      "reconfigure `Database.Provider` to use PostgreSQL. If this failure is occurring in error, you can "
      "override the behavior with `Sqlite.NoNFSCheck = true`.");
  std::_Exit(kNfsExitStatus);
}

}  // namespace

Error GitConfig::SetBuilderDir(Configuration& config, std::string dir) {
  BuilderDir = dir;
  AddUsedBuilderDir(dir);
  if (Error err = config.createDataDirectory("git", dir, kPrivateDirMode)) {
    return WrapMessage(err, fmt::format("failed to create git builder directory: {}: {}", dir, err.Message()));
  }
  return Error();
}

Error Configuration::resolveDataHierarchy() {
#if defined(__linux__)
  MaskCleared mask;
#endif
  if (Server.DataDir.empty()) return Error::New("The data directory must be defined.");
  Server.DataDir = resolveFile(Server.DataDir, false).path;
  if (Error err = createDataDirectory("data", Server.DataDir, kDataDirMode)) return err;
  if (Error err = ensureDirectoryPermissions(Server.DataDir, kDataDirMode)) return err;

  ResolvedFile temp = resolveFile(Server.TempDir, true);
  Server.TempDir = temp.path;
  if (temp.error) return temp.error;
  Result<bool> contained = path::PathContains(Server.DataDir, Server.TempDir);
  if (!contained.ok()) {
    return WrapMessage(contained.error(),
                       fmt::format("Error determining whether Server.DataDir contains the path to Server.TempDir: {}",
                                   contained.error().Message()));
  }
  if (*contained) {
    return Error::New(fmt::format(
        "Server.DataDir ({}) must not contain Server.TempDir ({}). Please choose another location for Server.TempDir",
        Server.DataDir, Server.TempDir));
  }
#if defined(__linux__)
  if (Error refused = platform::CheckWritable(Server.TempDir)) {
    Error cause = ErrnoError(ErrnoOf(refused));
    return WrapMessage(cause, fmt::format("Could not write to Server.TempDir {}: {}", Server.TempDir, cause.Message()));
  }
#endif

  for (auto& [name, builder] : Builder) {
    if (builder.DefaultOutputDir.empty()) builder.DefaultOutputDir = Server.TempDir;
  }

  if (Database.Provider == "sqlite") {
    Sqlite.Dir = Sqlite.Dir.empty() ? path::Join(Server.DataDir, "db") : resolveFile(Sqlite.Dir, false).path;
    if (Error err = createDataDirectory("database", Sqlite.Dir, kPrivateDirMode)) return err;
#if defined(__linux__)
    CheckSqliteDirectory(Sqlite);
#endif
  }

  for (const auto& [name, storage] : FileStorage) {
    if (Error err = createDataDirectory(name, storage.Location, kPrivateDirMode)) return err;
  }

  std::string builder_dir =
      Git.BuilderDir.empty() ? path::Join(Server.DataDir, "git") : resolveFile(Git.BuilderDir, false).path;
  if (Error err = Git.SetBuilderDir(*this, std::move(builder_dir))) return err;

  Server.SetStagingDir(path::Join(Server.DataDir, "packages", "staging"));
  if (Error err = createDataDirectory("staging", Server.StagingDir(), kPrivateDirMode)) return err;

  if (UsageData.FlushInterval < 1) return Error::New("`UsageData.FlushInterval` must be at least 1");
  return Error();
}

}  // namespace qv::config

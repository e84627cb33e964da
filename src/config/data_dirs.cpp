#include "config/data_dirs.h"

#include "foundation/util/mkdir_all.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "config/configuration.h"
#include "foundation/project/installation_root.h"
#include "foundation/util/file_exists.h"
#include "foundation/util/random.h"
#include "platform/files.h"

namespace qv::config {
namespace {

bool IsShellSpecial(char c) {
  switch (c) {
    case '*': case '#': case '$': case '@': case '!': case '?': case '-':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      return true;
    default:
      return false;
  }
}

bool IsNameChar(char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The variable name after a "$" and how many bytes it took; an empty name with a width means
// malformed braces, which are dropped.
std::pair<std::string_view, size_t> ShellName(std::string_view s) {
  if (s[0] == '{') {
    if (s.size() > 2 && IsShellSpecial(s[1]) && s[2] == '}') return {s.substr(1, 1), 3};
    for (size_t i = 1; i < s.size(); ++i) {
      if (s[i] == '}') {
        if (i == 1) return {{}, 2};
        return {s.substr(1, i - 1), i + 1};
      }
    }
    return {{}, 1};
  }
  if (IsShellSpecial(s[0])) return {s.substr(0, 1), 1};
  size_t i = 0;
  while (i < s.size() && IsNameChar(s[i])) ++i;
  return {s.substr(0, i), i};
}

std::string Getenv(const std::string& name) {
  return platform::EnvironmentValue(name).value_or("");
}

}  // namespace

std::string ExpandEnv(std::string_view s, const std::function<std::string(const std::string&)>& lookup) {
  std::string out;
  size_t i = 0;
  for (size_t j = 0; j < s.size(); ++j) {
    if (s[j] != '$' || j + 1 >= s.size()) continue;
    out.append(s.substr(i, j - i));
    auto [name, width] = ShellName(s.substr(j + 1));
    if (name.empty() && width == 0) {
      out.push_back('$');
    } else if (!name.empty()) {
      out += lookup(std::string(name));
    }
    j += width;
    i = j + 1;
  }
  out.append(s.substr(std::min(i, s.size())));
  return out;
}

ResolvedFile resolveFile(std::string_view path, bool must_exist) {
  if (path.empty()) return {};
  ResolvedFile r;
  r.path = project::Path(ExpandEnv(path, Getenv));
  if (must_exist) {
    Result<bool> exists = util::FileExists(r.path);
    if (exists.ok() && !*exists) {
      r.error = Error::New(fmt::format("The file '{}' (resolved to {}) does not exist.", path, r.path));
    }
  }
  return r;
}

Error createDirectory(std::string_view name, const std::string& path, const log::Logger& logger,
                      const std::function<Error()>& create) {
  Result<bool> exists = util::FileExists(path);
  if (!exists.ok()) return exists.error();
  if (*exists) {
    logger.Info(fmt::format("Using {} directory: {}", name, path));
    return Error();
  }
  logger.Info(fmt::format("Creating {} directory: {}", name, path));
  return create();
}

uint32_t umask(uint32_t mask) {
  return platform::SetCreationMask(mask);
}

Error checkNFS(const std::string& directory) {
  Result<int64_t> type = CurrentDataDirHost().file_system_type(directory);
  if (!type.ok()) return type.error();
  if (*type == kNfsSuperMagic) {
    return Error::New(
        "SQLite directory may be located on an NFS mount and should be moved using the `Sqlite.Dir` option to "
        "avoid data corruption");
  }
  return Error();
}

DataDirHost SystemDataDirHost() {
  DataDirHost host;
  host.file_system_type = [](const std::string& dir) -> Result<int64_t> { return platform::FileSystemType(dir); };
  host.sleep = [](int64_t ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); };
  host.random = [] { return util::ProcessRandom().Float64(); };
  host.monotonic_ns = [] {
    return static_cast<int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  };
  return host;
}

DataDirHost& CurrentDataDirHost() {
  static DataDirHost host = SystemDataDirHost();
  return host;
}

Error RetryWithBackoff(const std::function<Error()>& attempt, const DataDirHost& host) {
  const int64_t start = host.monotonic_ns();
  double nominal = static_cast<double>(kFirstRetryWaitNs);
  Error err;
  for (int n = 1;; ++n) {
    err = attempt();
    if (!err || n == kCreateAttempts) return err;
    // Each wait lies within half the nominal wait on either side of it.
    const auto wait = static_cast<int64_t>(nominal * (0.5 + host.random()));
    if (host.monotonic_ns() - start + wait > kMaxRetryElapsedNs) return err;
    host.sleep(wait);
    nominal = std::min(nominal * kRetryWaitGrowth, static_cast<double>(kMaxRetryWaitNs));
  }
}

Error Configuration::createDataDirectory(std::string_view name, const std::string& path, uint32_t mode) const {
  const log::Logger& logger = logger_ ? *logger_ : *log::Default();
  return RetryWithBackoff(
      [&] { return createDirectory(name, path, logger, [&] { return util::MkdirAll(path, mode); }); },
      CurrentDataDirHost());
}

Error Configuration::ensureDirectoryPermissions(const std::string& path, uint32_t mode) const {
  platform::FileStatus st;
  if (Error err = platform::Status(path, &st)) return err;
  const uint32_t perm = static_cast<uint32_t>(st.mode) & 0777;
  if ((perm & mode) == mode) return Error();
  const log::Logger& logger = logger_ ? *logger_ : *log::Default();
  logger.Info(fmt::format("Updating permissions for directory: {}", path));
  return platform::ChangeMode(path, perm | (mode & 0777));
}

}  // namespace qv::config

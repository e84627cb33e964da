// Path resolution, directory creation with exact modes, the retry back-off with a fake host, the
// permission top-up and the NFS refusal.
#include "config/data_dirs.h"

#include <gtest/gtest.h>

#include "foundation/testing/creation_mask.h"
#include "foundation/testing/env.h"
#include "foundation/util/mkdir_all.h"
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "foundation/log/common_handler.h"
#include "foundation/path/path.h"
#include "foundation/project/installation_root.h"
#include "foundation/testing/string_writer.h"
#include "foundation/testing/temp_dir.h"

namespace qv::config {
namespace {

uint32_t ModeOf(const std::string& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return 0xFFFFFFFF;
  return st.st_mode & 07777;
}

using testing::WithUmask;

using testing::CaptureLogger;

// A host whose clock moves only by the waits it is asked for.
struct FakeHost {
  std::vector<int64_t> waits;
  int64_t now = 0;
  double random = 0;
  int64_t fs_type = 0xEF53;
  DataDirHost Host() {
    DataDirHost h;
    h.file_system_type = [this](const std::string&) -> Result<int64_t> { return fs_type; };
    h.sleep = [this](int64_t ns) {
      waits.push_back(ns);
      now += ns;
    };
    h.random = [this] { return random; };
    h.monotonic_ns = [this] { return now; };
    return h;
  }
};

// Replaces the process's data-directory host for one test.
class HostSwap {
 public:
  explicit HostSwap(DataDirHost h) : saved_(CurrentDataDirHost()) { CurrentDataDirHost() = std::move(h); }
  ~HostSwap() { CurrentDataDirHost() = saved_; }

 private:
  DataDirHost saved_;
};

TEST(ExpandEnv, ShellForms) {
  const std::map<std::string, std::string> env = {{"HOME", "/home/u"}, {"HOME_DIR", "/hd"}, {"1", "one"},
                                                   {"*", "star"},     {"$", "pid"}};
  auto lookup = [&](const std::string& name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  };
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"$HOME/x", "/home/u/x"},   {"${HOME}/x", "/home/u/x"}, {"$HOME_DIR", "/hd"},     {"${HOME}_DIR", "/home/u_DIR"},
      {"$UNSET/x", "/x"},         {"a$", "a$"},               {"$/x", "$/x"},           {"a$.b", "a$.b"},
      {"${}x", "x"},              {"${HOME", "HOME"},         {"$1x", "onex"},          {"${*}", "star"},
      {"$$", "pid"},              {"no refs", "no refs"},     {"$HOME$HOME", "/home/u/home/u"},
      {"${HOME/x}", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandEnv(c.in, lookup), c.want) << c.in;
}

TEST(ResolveFile, EnvironmentRootAndExistence) {
  testing::TempDir dir;
  const std::string file = dir.Write("present.txt", "x");
  const std::string regular = dir.Write("regular");
  qv::testing::SetEnv("QV_RESOLVE_HOME", "/home/u");
  qv::testing::SetEnv("QV_RESOLVE_DIR", dir.path().c_str());
  const std::string& root = project::InstallationRoot();
  const struct {
    std::string in;
    bool must_exist;
    std::string want;
    std::string error;
  } cases[] = {
      {"", true, "", ""},
      {"", false, "", ""},
      {"$QV_RESOLVE_HOME/x", false, "/home/u/x", ""},
      {"${QV_RESOLVE_HOME}/x", false, "/home/u/x", ""},
      {"relative/x", false, path::Join(root, "relative/x"), ""},
      {"./a/../relative//x", false, path::Join(root, "relative/x"), ""},
      {"/abs/path", false, "/abs/path", ""},
      {"$QV_RESOLVE_DIR/present.txt", true, file, ""},
      {"$QV_RESOLVE_DIR/missing", true, dir / "missing",
       "The file '$QV_RESOLVE_DIR/missing' (resolved to " + (dir / "missing") + ") does not exist."},
      {"$QV_RESOLVE_DIR/missing", false, dir / "missing", ""},
      // A lookup that fails for another reason (here: a file used as a folder) is not refused.
      {"$QV_RESOLVE_DIR/regular/x", true, regular + "/x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    ResolvedFile r = resolveFile(c.in, c.must_exist);
    EXPECT_EQ(r.path, c.want);
    EXPECT_EQ(r.error ? r.error.Message() : "", c.error);
  }
  qv::testing::UnsetEnv("QV_RESOLVE_HOME");
  qv::testing::UnsetEnv("QV_RESOLVE_DIR");
}

TEST(CreateDirectory, ExistingMissingAndFailedLookup) {
  testing::TempDir dir;
  const std::string regular = dir.Write("file");
  const struct {
    const char* name;
    std::string path;
    Error create_result;
    bool creates;
    std::string error;
    std::string logged;
  } cases[] = {
      {"existing_folder", dir.path(), Error(), false, "", "level=INFO msg=\"Using data directory: " + dir.path() + "\"\n"},
      {"existing_file", regular, Error(), false, "", "level=INFO msg=\"Using data directory: " + regular + "\"\n"},
      {"missing", dir / "new", Error(), true, "", "level=INFO msg=\"Creating data directory: " + (dir / "new") + "\"\n"},
      {"missing_create_fails", dir / "new", Error::New("disk full"), true, "disk full",
       "level=INFO msg=\"Creating data directory: " + (dir / "new") + "\"\n"},
      {"lookup_fails", regular + "/sub", Error(), false, "stat " + regular + "/sub: not a directory", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = std::make_shared<testing::StringWriter>();
    int created = 0;
    Error err = createDirectory("data", c.path, *CaptureLogger(out), [&] {
      ++created;
      return c.create_result;
    });
    EXPECT_EQ(err ? err.Message() : "", c.error);
    EXPECT_EQ(created, c.creates ? 1 : 0);
    EXPECT_EQ(out->Text(), c.logged);
  }
}

TEST(MkdirAll, ParentsGetTheModeExactlyUnderAClearedMask) {
  testing::TempDir dir;
  WithUmask mask(0);
  ASSERT_FALSE(util::MkdirAll(dir / "a/b/c/", 0701));
  for (const char* p : {"a", "a/b", "a/b/c"}) EXPECT_EQ(ModeOf(dir / p), 0701u) << p;
  EXPECT_FALSE(util::MkdirAll(dir / "a/b", 0700)) << "an existing folder is fine";
  EXPECT_EQ(ModeOf(dir / "a/b"), 0701u) << "and keeps its mode";

  const std::string file = dir.Write("file");
  Error err = util::MkdirAll(file, 0700);
  EXPECT_EQ(err ? err.Message() : "", "mkdir " + file + ": not a directory");
  err = util::MkdirAll(file + "/x/y", 0700);
  EXPECT_EQ(err ? err.Message() : "", "mkdir " + file + ": not a directory");
}

TEST(MkdirAll, CreationMaskStillAppliesWhenNotCleared) {
  testing::TempDir dir;
  WithUmask mask(077);
  ASSERT_FALSE(util::MkdirAll(dir / "m", 0701));
  EXPECT_EQ(ModeOf(dir / "m"), 0700u);
}

TEST(Umask, AnswersThePreviousMask) {
  WithUmask mask(022);
  EXPECT_EQ(umask(0), 022u);
  EXPECT_EQ(umask(027), 0u);
  EXPECT_EQ(::umask(022), 027u);
}

TEST(RetryWithBackoff, WaitsGrowAndStayWithinHalfOfTheNominalWait) {
  const struct {
    const char* name;
    double random;
    int succeed_on;  // 0: never
    std::vector<int64_t> waits;
    int attempts;
  } cases[] = {
      {"lowest_draws", 0.0, 0, {250000000, 375000000, 562500000}, 4},
      {"upper_draws", 0.75, 0, {625000000, 937500000, 1406250000}, 4},
      {"middle_draws", 0.5, 0, {500000000, 750000000, 1125000000}, 4},
      {"first_try", 0.5, 1, {}, 1},
      {"third_try", 0.5, 3, {500000000, 750000000}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.random = c.random;
    int attempts = 0;
    Error err = RetryWithBackoff(
        [&] {
          ++attempts;
          return attempts == c.succeed_on ? Error() : Error::New(fmt::format("attempt {}", attempts));
        },
        host.Host());
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(host.waits, c.waits);
    EXPECT_EQ(err ? err.Message() : "", c.succeed_on ? "" : "attempt 4");
  }
}

TEST(RetryWithBackoff, NoRetryWhoseWaitEndsPastFifteenMinutes) {
  FakeHost host;
  host.random = 0.5;
  int attempts = 0;
  // The first attempt itself takes almost the whole budget: the first wait (500 ms) would overrun it.
  Error err = RetryWithBackoff(
      [&] {
        if (++attempts == 1) host.now += kMaxRetryElapsedNs - 400000000;
        return Error::New("busy");
      },
      host.Host());
  EXPECT_EQ(attempts, 1);
  EXPECT_TRUE(host.waits.empty());
  EXPECT_EQ(err.Message(), "busy");

  FakeHost exact;
  exact.random = 0.5;
  attempts = 0;
  err = RetryWithBackoff(
      [&] {
        if (++attempts == 1) exact.now += kMaxRetryElapsedNs - 500000000;  // the wait ends right at the limit
        return Error::New("busy");
      },
      exact.Host());
  EXPECT_EQ(attempts, 2);
}

TEST(CreateDataDirectory, CreatesWithModeAndLogsThroughTheServerLogger) {
  testing::TempDir dir;
  FakeHost fake;
  HostSwap swap(fake.Host());
  WithUmask mask(0);
  auto out = std::make_shared<testing::StringWriter>();
  Configuration cfg;
  cfg.SetLogger(CaptureLogger(out));
  ASSERT_FALSE(cfg.createDataDirectory("database", dir / "x/db", 0700));
  EXPECT_EQ(ModeOf(dir / "x"), 0700u);
  EXPECT_EQ(ModeOf(dir / "x/db"), 0700u);
  ASSERT_FALSE(cfg.createDataDirectory("database", dir / "x/db", 0700));
  EXPECT_EQ(out->Text(), "level=INFO msg=\"Creating database directory: " + (dir / "x/db") +
                             "\"\nlevel=INFO msg=\"Using database directory: " + (dir / "x/db") + "\"\n");
  EXPECT_TRUE(fake.waits.empty());
}

TEST(CreateDataDirectory, ParentThatCannotBeCreatedFailsAfterFourAttempts) {
  testing::TempDir dir;
  // A dangling link: the lookup reports a missing path, and creating the parent finds the link
  // in its way, whatever the privileges of the test.
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "link").c_str()), 0);
  FakeHost fake;
  HostSwap swap(fake.Host());
  auto out = std::make_shared<testing::StringWriter>();
  Configuration cfg;
  cfg.SetLogger(CaptureLogger(out));
  Error err = cfg.createDataDirectory("staging", dir / "link/staging", 0700);
  EXPECT_EQ(err ? err.Message() : "", "mkdir " + (dir / "link") + ": file exists");
  EXPECT_EQ(fake.waits.size(), 3u);
  std::string line = "level=INFO msg=\"Creating staging directory: " + (dir / "link/staging") + "\"\n";
  EXPECT_EQ(out->Text(), line + line + line + line);
}

TEST(EnsureDirectoryPermissions, OnlyAddsMissingBits) {
  const struct {
    const char* name;
    uint32_t before;
    uint32_t want;
    bool logs;
  } cases[] = {
      {"private_gets_search_for_others", 0700, 0701, true},
      {"open_left_alone", 0755, 0755, false},
      {"exact_left_alone", 0701, 0701, false},
      {"group_bits_kept", 0750, 0751, true},
      {"owner_bits_added", 0001, 0701, true},
      {"special_bits_dropped_on_change", 02700, 0701, true},
      {"special_bits_kept_without_change", 02751, 02751, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string p = dir.Mkdir("data");
    ASSERT_EQ(::chmod(p.c_str(), c.before), 0);
    auto out = std::make_shared<testing::StringWriter>();
    Configuration cfg;
    cfg.SetLogger(CaptureLogger(out));
    EXPECT_FALSE(cfg.ensureDirectoryPermissions(p, 0701));
    EXPECT_EQ(ModeOf(p), c.want);
    EXPECT_EQ(out->Text(), c.logs ? "level=INFO msg=\"Updating permissions for directory: " + p + "\"\n" : "");
    ::chmod(p.c_str(), 0700);
  }
  testing::TempDir dir;
  Configuration cfg;
  Error err = cfg.ensureDirectoryPermissions(dir / "gone", 0701);
  EXPECT_EQ(err ? err.Message() : "", "stat " + (dir / "gone") + ": no such file or directory");
}

TEST(CheckNFS, RefusesOnlyTheNfsTypeAndPassesProbeErrorsOn) {
  FakeHost fake;
  HostSwap swap(fake.Host());
  fake.fs_type = kNfsSuperMagic;
  Error err = checkNFS("/db");
  EXPECT_EQ(err ? err.Message() : "",
            "SQLite directory may be located on an NFS mount and should be moved using the `Sqlite.Dir` option to "
            "avoid data corruption");
  fake.fs_type = 0xEF53;  // ext4
  EXPECT_FALSE(checkNFS("/db"));
  fake.fs_type = 0x01021994;  // tmpfs
  EXPECT_FALSE(checkNFS("/db"));

  Error probe_error = Error::New("statfs /db: input/output error");
  CurrentDataDirHost().file_system_type = [&](const std::string&) -> Result<int64_t> { return probe_error; };
  EXPECT_EQ(checkNFS("/db"), probe_error) << "returned unchanged";
}

TEST(CheckNFS, SystemProbeReadsTheFileSystemType) {
  testing::TempDir dir;
  DataDirHost host = SystemDataDirHost();
  Result<int64_t> type = host.file_system_type(dir.path());
  ASSERT_TRUE(type.ok()) << type.error().Message();
  EXPECT_NE(*type, 0);
  Result<int64_t> missing = host.file_system_type(dir / "gone");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Message(), "statfs " + (dir / "gone") + ": no such file or directory");
}

}  // namespace
}  // namespace qv::config

// Loading: the --config scan, the failure texts, server options; the current configuration and
// its reload, in this process and by a hang-up signal sent to a child process.
#include "config/loading.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "foundation/testing/string_writer.h"

#include "config/server_options.h"
#include "foundation/log/line_logger.h"

namespace qv::config {
namespace {

namespace fs = std::filesystem;

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("loading_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    old_cwd_ = fs::current_path();
    ::unsetenv("DRAVIK_CONFIG");
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
    ::unsetenv("DRAVIK_CONFIG");
    SetProcessArgs({"prog"});
  }
  std::string Write(const std::string& name, const std::string& text) {
    auto p = (dir_ / name).string();
    std::ofstream(p, std::ios::trunc) << text;
    return p;
  }
  fs::path dir_, old_cwd_;
};

TEST_F(LoadTest, ConfigArgumentScan) {
  const std::string a = Write("a.conf", "[Server]\nAddress = a\n");
  const std::string b = Write("b.conf", "[Server]\nAddress = b\n");
  struct Case {
    std::vector<std::string> args;
    std::string want;  // the source file, or the start of the error
  } cases[] = {
      {{"prog", "--config=" + a}, a},
      {{"prog", "--config", a}, a},
      {{"prog", "-config=" + a}, a},
      {{"prog", "-config", b}, b},
      {{"prog", "--config", a, "-config=" + b}, b},
      {{"prog", "list", "--config=" + b, "--config"}, b},
      {{"prog", "-config=/srv/a=b"}, "Could not load configuration file /srv/a=b. Please ensure"},
      {{"prog", "--config"}, "No configuration loaded. Specify a configuration file using --config file.conf."},
      {{"prog"}, "No configuration loaded. Specify a configuration file using --config file.conf."},
  };
  for (const auto& tc : cases) {
    SetProcessArgs(tc.args);
    Configuration c = NewDefaultConfiguration();
    Error err = Load(c, true, true);
    if (err) {
      EXPECT_EQ(err.Message().rfind(tc.want, 0), 0u) << err.Message();
    } else {
      EXPECT_EQ(c.SourceFile(), tc.want);
    }
  }
}

// A record that was loaded before (the copy a reload reads into) keeps its path unless the
// arguments name one; "--config=" names the empty path, so the variable decides again.
TEST_F(LoadTest, ReloadedRecordKeepsItsPathUnlessTheArgumentsNameOne) {
  const std::string a = Write("a.conf", "[Server]\nAddress = a\n");
  const std::string b = Write("b.conf", "[Server]\nAddress = b\n");
  ::setenv("DRAVIK_CONFIG", b.c_str(), 1);
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"prog"}, "a"},
      {{"prog", "--config"}, "a"},
      {{"prog", "--config="}, "b"},
      {{"prog", "--config=" + a, "-config="}, "b"},
  };
  for (const auto& tc : cases) {
    SetProcessArgs(tc.args);
    Configuration c = NewDefaultConfiguration();
    c.SetSourceFile(a);
    ASSERT_FALSE(Load(c, true, true)) << tc.args.back();
    EXPECT_EQ(c.Server.Address, tc.want) << tc.args.back();
  }
}

TEST_F(LoadTest, EnvironmentVariableRelativePathsAndFailureTexts) {
  Write("rel.conf", "[Server]\nDataDir = /data\n");
  fs::current_path(dir_);
  ::setenv("DRAVIK_CONFIG", "rel.conf", 1);
  SetProcessArgs({"prog"});
  Configuration c = NewDefaultConfiguration();
  ASSERT_FALSE(Load(c, true, true));
  EXPECT_EQ(c.SourceFile(), (dir_ / "rel.conf").string());
  EXPECT_EQ(c.Server.DataDir, "/data");

  ::setenv("DRAVIK_CONFIG", "missing.conf", 1);
  Configuration m = NewDefaultConfiguration();
  EXPECT_EQ(Load(m, true, true).Message(),
            "Could not load configuration file missing.conf. Please ensure that the file exists and is readable by "
            "your user or group. stat " +
                (dir_ / "missing.conf").string() + ": no such file or directory");

  Write("warn.conf", "[Server]\nNoSuchKey = 1\n");
  ::setenv("DRAVIK_CONFIG", "warn.conf", 1);
  Configuration w = NewDefaultConfiguration();
  EXPECT_EQ(Load(w, true, true).Message(),
            "Could not load configuration file warn.conf. warning:\ncan't store data at section \"Server\", variable "
            "\"NoSuchKey\"");

  ::setenv("DRAVIK_CONFIG", dir_.c_str(), 1);
  Configuration d = NewDefaultConfiguration();
  EXPECT_EQ(Load(d, true, true).Message(),
            "Could not load configuration file " + dir_.string() + ". read " + dir_.string() + ": is a directory");

  ::unsetenv("DRAVIK_CONFIG");
  Configuration none = NewDefaultConfiguration();
  EXPECT_FALSE(Load(none, false, true));
  EXPECT_EQ(none.SourceFile(), "");
}

TEST_F(LoadTest, ServerOptionsInServerModeOnly) {
  const std::string f = Write("s.conf", "[HTTP]\nListen = :1\n[Server]\nDataDir = /file\n");
  const std::vector<std::string> args = {"prog", "-config", f, "-listen", ":7", "--data-dir=/opt",
                                         "-debug-stacks", "database", "-listen", ":8"};
  SetProcessArgs(args);
  Configuration cli = NewDefaultConfiguration();
  ASSERT_FALSE(Load(cli, true, true));
  EXPECT_EQ(cli.HTTP.Listen, ":1");

  Configuration server = NewDefaultConfiguration();
  ASSERT_FALSE(Load(server, true, false));
  EXPECT_EQ(server.HTTP.Listen, ":7");
  EXPECT_EQ(server.Server.DataDir, "/opt");
  EXPECT_TRUE(server.Debug.Stacks);
  EXPECT_EQ(server.SourceFile(), f);
}

TEST(ServerOptions, ErrorsAndUsage) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"-nope"}, "flag provided but not defined: -nope"},
      {{"-debug-stacks=maybe"}, "invalid boolean value \"maybe\" for -debug-stacks: parse error"},
      {{"-listen"}, "flag needs an argument: -listen"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"-h"}, "flag: help requested"},
  };
  for (const auto& tc : cases) {
    Configuration c = NewDefaultConfiguration();
    std::string path;
    FILE* out = std::tmpfile();
    Error err = ParseServerOptions(c, path, tc.args, out);
    EXPECT_EQ(err.Message(), tc.error);
    std::rewind(out);
    std::string printed;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) printed.append(buf, n);
    std::fclose(out);
    EXPECT_NE(printed.find("Usage of Brenn Vantor:\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("  -listen string\n    \tListen for HTTP requests on the specified address:port (default "
                           "\":4242\")\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("  -debug-stacks\n    \t"), std::string::npos);
  }
}

TEST_F(LoadTest, InitConfigCLIInstallsWithTheLauncherDirectory) {
  const std::string f = Write("l.conf", "[Server]\nDataDir = /srv/d\nLauncherDir = /elsewhere\n");
  SetProcessArgs({"prog", "--config", f});
  ASSERT_FALSE(InitConfigCLI(true, true, nullptr));
  auto c = GetConfig();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Server.LauncherDir, "/srv/d/launcher");

  SetProcessArgs({"prog", "--config", (dir_ / "gone.conf").string()});
  EXPECT_TRUE(InitConfigCLI(true, true, nullptr));
  EXPECT_EQ(GetConfig(), c) << "a failed load installs nothing";

  InitConfigNoFile(nullptr);
  ASSERT_NE(GetConfig(), c);
  EXPECT_EQ(GetConfig()->SourceFile(), "");
}

TEST_F(LoadTest, SecretSettingsKnowTheirLocation) {
  SetProcessArgs({"prog"});
  Configuration c = NewDefaultConfiguration();
  ASSERT_FALSE(Load(c, false, true));
  EXPECT_EQ(c.Postgres.Password.Location, "Postgres.Password");
  EXPECT_EQ(c.OpenIDConnect.ClientSecret.Location, "OpenIDConnect.ClientSecret");
}

using CaptureWriter = testing::StringWriter;

TEST_F(LoadTest, ReloadInstallsAnIndependentCopyAndRunsHooks) {
  const std::string f = Write("r.conf",
                              "[Server]\nCustomHeader = X-A: 1\n[S3Storage \"c\"]\nBucket = one\n"
                              "[Builder \"b\"]\nS3BucketOwnerFullControl = false\n");
  SetProcessArgs({"prog", "--config", f});
  ASSERT_FALSE(InitConfigCLI(true, true, nullptr));
  auto old = GetConfig();
  Write("r.conf",
        "[Server]\nCustomHeader = X-B: 2\n[S3Storage \"c\"]\nBucket = two\n[S3Storage \"d\"]\n"
        "[Builder \"b\"]\nS3BucketOwnerFullControl = true\n");
  SetProcessArgs({"prog"});
  ClearReloadHooks();
  std::atomic<int> ran{0};
  std::shared_ptr<Configuration> seen;
  std::mutex mu;
  for (int i = 0; i < 2; ++i) {
    AddReloadHook([&](std::shared_ptr<Configuration> c) {
      std::lock_guard lock(mu);
      seen = c;
      ++ran;
    });
  }
  ReloadConfig(true);
  auto now = GetConfig();
  ASSERT_NE(now, old);
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(seen, now);
  // Lists are read afresh, not appended to what the last reading left.
  EXPECT_EQ(now->Server.CustomHeaders, (std::vector<std::string>{"X-B: 2"}));
  EXPECT_EQ(now->S3Storage.at("c").Bucket, "two");
  EXPECT_EQ(now->S3Storage.count("d"), 1u);
  EXPECT_EQ(now->Builder.at("b").S3BucketOwnerFullControl, true);
  EXPECT_EQ(now->ReloadLock(), old->ReloadLock());
  // The installed configuration saw none of it.
  EXPECT_EQ(old->Server.CustomHeaders, (std::vector<std::string>{"X-A: 1"}));
  EXPECT_EQ(old->S3Storage.at("c").Bucket, "one");
  EXPECT_EQ(old->S3Storage.count("d"), 0u);
  EXPECT_EQ(old->Builder.at("b").S3BucketOwnerFullControl, false);
  ClearReloadHooks();
}

TEST_F(LoadTest, ReloadKeepsTheListsASubsectionTookFromItsTemplate) {
  const std::string f = Write("t.conf",
                              "[Default_EvictionPolicy]\nExceptions = ^keep\n"
                              "[EvictionPolicy \"cran\"]\nExceptions = ^cran\n[EvictionPolicy \"pypi\"]\nMaxAge = 1h\n");
  SetProcessArgs({"prog", "--config", f});
  ASSERT_FALSE(InitConfigCLI(true, true, nullptr));
  const auto first = GetConfig();
  SetProcessArgs({"prog"});
  ClearReloadHooks();
  for (int i = 0; i < 2; ++i) ReloadConfig(true);
  const auto now = GetConfig();
  ASSERT_NE(now, first);
  for (const char* sub : {"cran", "pypi"}) {
    EXPECT_EQ(now->EvictionPolicy.at(sub).Exceptions, first->EvictionPolicy.at(sub).Exceptions) << sub;
  }
  EXPECT_EQ(now->EvictionPolicy.at("pypi").Exceptions, (std::vector<std::string>{"^keep"}));
  EXPECT_EQ(now->Default_EvictionPolicy.Exceptions, (std::vector<std::string>{"^keep"}));
}

TEST_F(LoadTest, DefaultConfigurationDropsReloadHooks) {
  SetProcessArgs({"prog"});
  InitConfigNoFile(nullptr);
  std::atomic<int> ran{0};
  AddReloadHook([&](std::shared_ptr<Configuration>) { ++ran; });
  (void)NewDefaultConfiguration();
  ReloadConfig(true);
  EXPECT_EQ(ran.load(), 0);
}

TEST_F(LoadTest, FailedReloadIsLoggedAndInstalled) {
  const std::string f = Write("bad.conf", "[HTTP]\nListen = :1\n");
  SetProcessArgs({"prog", "--config", f});
  ASSERT_FALSE(InitConfigCLI(true, true, nullptr));
  auto old = GetConfig();
  Write("bad.conf", "[HTTP]\nListen = :2\nUnknown = x\n");
  SetProcessArgs({"prog"});
  auto capture = std::make_shared<CaptureWriter>();
  log::StdLogger().SetOutput(capture);
  ReloadConfig(true);
  log::StdLogger().SetOutput(log::Stderr());
  auto now = GetConfig();
  ASSERT_NE(now, old);
  EXPECT_EQ(now->HTTP.Listen, ":2");
  const std::string want = "Error reloading configuration: Could not load configuration file " + f +
                           ". warning:\ncan't store data at section \"HTTP\", variable \"Unknown\"\n";
  ASSERT_GE(capture->out.size(), 20u);
  EXPECT_EQ(capture->out.substr(20), want) << capture->out;  // after "2006/01/02 15:04:05 "
}

bool WaitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

TEST_F(LoadTest, HangupSignalReloadsAChildProcess) {
  const std::string f = Write("h.conf", "[Server]\nDataDir = /before\n");
  int ready[2], report[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(report), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SetProcessArgs({"prog", "--config", f});
    if (InitConfigCLI(true, true, nullptr)) ::_exit(2);
    AddReloadHook([&](std::shared_ptr<Configuration> c) {
      const std::string line = c->Server.DataDir + "\n";
      (void)!::write(report[1], line.data(), line.size());
      ::_exit(0);
    });
    StartHangupListener();
    (void)!::write(ready[1], "r", 1);
    for (;;) ::pause();
  }
  ASSERT_TRUE(WaitReadable(ready[0], 10000));
  Write("h.conf", "[Server]\nDataDir = /after\n");
  ASSERT_EQ(::kill(child, SIGHUP), 0);
  std::string got;
  if (WaitReadable(report[0], 10000)) {
    char buf[256];
    ssize_t n = ::read(report[0], buf, sizeof buf);
    if (n > 0) got.assign(buf, static_cast<size_t>(n));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(got, "/after\n");
  for (int fd : {ready[0], ready[1], report[0], report[1]}) ::close(fd);
}

}  // namespace
}  // namespace qv::config

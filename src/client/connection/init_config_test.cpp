#include "client/connection/init_config.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "config/configuration.h"
#include "config/loading.h"
#include "foundation/testing/env.h"
#include "foundation/testing/temp_dir.h"
#include "foundation/testing/unprivileged.h"
#include "platform/files.h"

namespace qv::connection {
namespace {

const std::string kMissingTail =
    " does not exist. Please specify a valid configuration file with the --config flag. Alternately, you may use the "
    "DRAVIK_CONFIG environment variable. If neither are specified, this tool will attempt to use the system "
    "default /etc/dravik/dravik.conf";

using qv::testing::ScopedEnv;

class StartUpHook : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = config::GetConfig();
    config::SetConfig(nullptr);
    config::SetProcessArgs({"quvo", "list", "repos"});
  }
  void TearDown() override {
    config::SetConfig(saved_);
    config::SetProcessArgs({"quvo"});
  }

  qv::testing::TempDir dir_;
  std::shared_ptr<config::Configuration> saved_;
};

TEST_F(StartUpHook, ChoosesTheFileAndWordsEachFailure) {
  const std::string good = dir_.Write("good.conf", "[Server]\nSockFileDir = /run/from-file\n");
  const std::string broken = dir_.Write("broken.conf", "[Server\n");
  const std::string bad_value = dir_.Write("bad-value.conf", "[Server]\nHideVersion = maybe\n");
  const std::string missing = dir_ / "missing.conf";
  const std::string under_file = good + "/inside.conf";
  struct Case {
    std::string name;
    std::string option;
    std::optional<std::string> variable;
    std::optional<std::string> override_var;  // VANTOR_SERVER_HIDEVERSION
    std::string error;                        // the start of the error; empty: success
    std::string chosen;                       // the path recorded in the options and DRAVIK_CONFIG
  };
  std::vector<Case> cases = {
      {"option", good, "ignored.conf", std::nullopt, "", good},
      {"variable", "", good, std::nullopt, "", good},
      {"option names a missing file", missing, std::nullopt, std::nullopt,
       "The configuration file " + missing + kMissingTail, ""},
      {"variable names a missing file", "", missing, std::nullopt, "The configuration file " + missing + kMissingTail,
       ""},
      {"other failure", under_file, std::nullopt, std::nullopt,
       "Unexpected error opening the configuration file " + under_file + ": stat " + under_file + ": not a directory",
       ""},
      {"does not parse", broken, std::nullopt, std::nullopt,
       "The configuration file " + broken +
           " is not readable. Please ensure that you have the correct group membership to read this file. Error: ",
       broken},
      {"a value that does not convert", bad_value, std::nullopt, std::nullopt,
       "The configuration file " + bad_value + " is not readable.", bad_value},
      {"an override that does not convert", good, std::nullopt, "maybe",
       "Error initializing the configuration: ", good},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::SetConfig(nullptr);
    ScopedEnv var("DRAVIK_CONFIG", c.variable);
    ScopedEnv override_var("VANTOR_SERVER_HIDEVERSION", c.override_var);
    GlobalOptions options;
    options.config_path = c.option;
    Error err = initConfig(sync::Background(), options, log::Default());
    if (c.error.empty()) {
      ASSERT_FALSE(err) << err.Message();
      ASSERT_NE(config::GetConfig(), nullptr);
      EXPECT_EQ(config::GetConfig()->Server.SockFileDir, "/run/from-file");
    } else {
      ASSERT_TRUE(err);
      EXPECT_TRUE(err.Message().starts_with(c.error)) << err.Message();
      EXPECT_EQ(config::GetConfig(), nullptr);
    }
    if (c.error.starts_with("The configuration file " + broken)) {
      EXPECT_TRUE(err.Message().ends_with("\n")) << err.Message();
    }
    if (!c.chosen.empty()) {
      EXPECT_EQ(options.config_path, c.chosen);
      EXPECT_EQ(platform::EnvironmentValue("DRAVIK_CONFIG"), c.chosen);
    }
  }
}

TEST_F(StartUpHook, DefaultsWhenNothingIsNamedAndNoDefaultFile) {
  struct stat st {};
  if (::stat(config::DefaultConfigFile().c_str(), &st) == 0) GTEST_SKIP() << "this machine has a default file";
  ScopedEnv var("DRAVIK_CONFIG", std::nullopt);
  GlobalOptions options;
  ASSERT_FALSE(initConfig(sync::Background(), options, log::Default()));
  ASSERT_NE(config::GetConfig(), nullptr);
  EXPECT_EQ(config::GetConfig()->Server.SockFileDir, config::NewDefaultConfiguration().Server.SockFileDir);
  EXPECT_EQ(options.config_path, config::DefaultConfigFile());
  EXPECT_EQ(platform::EnvironmentValue("DRAVIK_CONFIG"), std::nullopt);
}

TEST_F(StartUpHook, CompletionLoadsNothing) {
  config::SetProcessArgs({"quvo", "completion", "bash"});
  ScopedEnv var("DRAVIK_CONFIG", dir_ / "missing.conf");
  GlobalOptions options;
  EXPECT_FALSE(initConfig(sync::Background(), options, log::Default()));
  EXPECT_EQ(config::GetConfig(), nullptr);
  EXPECT_EQ(options.config_path, "");
}

TEST_F(StartUpHook, PermissionDenied) {
  const std::string locked = dir_.Mkdir("locked");
  const std::string file = dir_.Write("locked/dravik.conf", "");
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  const std::string want = "Insufficient permission to open configuration file " + file +
                           ". Please check directory and file permissions or specify a different configuration file.";
  auto check = [&] {
    GlobalOptions options;
    options.config_path = file;
    Error err = initConfig(sync::Background(), options, log::Default());
    return err && err.Message() == want;
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(check());
  } else {
    // Root passes every permission: ask as an unprivileged user in a child.
    EXPECT_EXIT(
        {
          if (!qv::testing::DropToNobody()) std::_Exit(3);
          std::_Exit(check() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
  ::chmod(locked.c_str(), 0700);
}

TEST_F(StartUpHook, FailureIsPrintedAndEndsWithStatusOne) {
  const std::string broken = dir_.Write("broken.conf", "[Server\n");
  GlobalOptions& process = Globals();
  const GlobalOptions saved = process;
  struct Case {
    std::string path, printed;  // printed: a pattern of the whole standard error
  };
  std::vector<Case> cases = {
      {dir_ / "missing.conf", "^The configuration file [^\n]*missing.conf does not exist[^\n]*\n$"},
      // The message ends in a line feed of its own, so an empty line follows it.
      {broken, "^The configuration file [^\n]*broken.conf is not readable[^\n]*Error: [^\n]*\n\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    process.config_path = c.path;
    EXPECT_EXIT(InitConfig(sync::Background()), ::testing::ExitedWithCode(1), c.printed);
  }
  process = saved;
}

}  // namespace
}  // namespace qv::connection

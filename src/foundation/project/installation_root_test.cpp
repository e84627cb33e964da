#include "foundation/project/installation_root.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/testing/child_process.h"
#include "foundation/testing/temp_dir.h"
#include "platform/files.h"
#include "platform/user_folders.h"

namespace qv::project {
namespace {

namespace fs = std::filesystem;
using qv::testing::RunChild;

TEST(InstallationRoot, FromDravikOrTheExecutablesParent) {
  auto unreachable = []() -> Result<std::string> { return Error::New("must not be asked"); };
  EXPECT_EQ(*InstallationRootFrom("/opt/x", unreachable), "/opt/x");
  EXPECT_EQ(*InstallationRootFrom("rel//dir/", unreachable), "rel//dir/");  // taken as written

  auto in = [](std::string dir) { return [dir]() -> Result<std::string> { return dir; }; };
  EXPECT_EQ(*InstallationRootFrom("", in("/opt/x/bin")), "/opt/x");
  EXPECT_EQ(*InstallationRootFrom("", in("/opt/x/bin/")), "/opt/x");
  EXPECT_EQ(*InstallationRootFrom("", in("/bin")), "/");
  EXPECT_EQ(*InstallationRootFrom("", in("/")), "/");

  auto failing = []() -> Result<std::string> { return NewPathError("readlink", "/proc/self/exe", ENOENT); };
  auto err = InstallationRootFrom("", failing);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().Message(), "readlink /proc/self/exe: no such file or directory");
}

// An absolute name by the host's rule: "/etc/a.conf" on POSIX, "C:/etc/a.conf" on Windows.
std::string HostAbsolute(const std::string& name) { return (platform::kPathSeparator == '\\' ? "C:" : "") + name; }

TEST(InstallationRoot, PathResolvesRelativeAgainstTheRoot) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"etc/a.conf", "/opt/x/etc/a.conf"},
      {HostAbsolute("/etc/a.conf"), HostAbsolute("/etc/a.conf")},
      {"../b", "/opt/b"},
      {"./var//log/", "/opt/x/var/log"},
      {"", "/opt/x"},
      {"../../../..", "/"},
      {HostAbsolute("/not//clean/../"), HostAbsolute("/not//clean/../")},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveAgainst("/opt/x", c.in), c.want) << c.in;
}

// The environment of this test without DRAVIK, so the sanitizer settings still reach the child.
std::vector<std::string> EnvironmentWithoutDravik() {
  std::vector<std::string> env;
  for (std::string& e : platform::EnvironmentEntries())
    if (std::string_view(e).substr(0, 7) != "DRAVIK=") env.push_back(std::move(e));
  return env;
}

class CopiedExecutable : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(dir_ / "qv-root");
    fs::create_directories(root_ / "bin");
    probe_ = (root_ / "bin" / "probe").string();
    fs::copy_file(QV_ROOT_PROBE, probe_);
    fs::permissions(probe_, fs::perms::owner_all);
  }

  testing::TempDir dir_;
  fs::path root_;
  std::string probe_;
};

TEST_F(CopiedExecutable, FindsTheParentOfItsFolder) {
  const std::string absolute = HostAbsolute("/etc/a.conf");
  auto r = RunChild(probe_, {"etc/a.conf", absolute}, EnvironmentWithoutDravik());
  ASSERT_TRUE(r.ExitedWithZero()) << r.exit.code;
  std::string root = root_.generic_string();
  EXPECT_EQ(r.out, root + "\n" + root + "/etc/a.conf\n" + absolute + "\n");

  // An empty DRAVIK counts as unset.
  auto env = EnvironmentWithoutDravik();
  env.push_back("DRAVIK=");
  EXPECT_EQ(RunChild(probe_, {}, env).out, root + "\n");
}

TEST_F(CopiedExecutable, DravikWins) {
  auto env = EnvironmentWithoutDravik();
  env.push_back("DRAVIK=/opt/x");
  const std::string absolute = HostAbsolute("/etc/a.conf");
  auto r = RunChild(probe_, {"etc/a.conf", absolute, "../b"}, env);
  ASSERT_TRUE(r.ExitedWithZero()) << r.exit.code;
  EXPECT_EQ(r.out, "/opt/x\n/opt/x/etc/a.conf\n" + absolute + "\n/opt/b\n");
}

}  // namespace
}  // namespace qv::project

#include "client/connection/replace_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/testing/temp_dir.h"

namespace qv::connection {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceFileWithMode, TakenOverEndsWithTheModeAndReplacesLinksNotTargets) {
  qv::testing::TempDir dir;
  const std::string key = dir / "key";
  ASSERT_FALSE(ReplaceFileWithMode(key, "one", 0600, Existing::kTakenOver));
  EXPECT_EQ(ModeOf(key), 0600u);
  ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
  ASSERT_FALSE(ReplaceFileWithMode(key, "two", 0600, Existing::kTakenOver));
  EXPECT_EQ(qv::testing::ReadAll(key), "two");
  EXPECT_EQ(ModeOf(key), 0600u);

  const std::string target = dir.Write("target", "other file");
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  ASSERT_EQ(::unlink(key.c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), key.c_str()), 0);
  ASSERT_FALSE(ReplaceFileWithMode(key, "three", 0600, Existing::kTakenOver));
  EXPECT_FALSE(fs::is_symlink(key));
  EXPECT_EQ(qv::testing::ReadAll(key), "three");
  EXPECT_EQ(qv::testing::ReadAll(target), "other file");
  EXPECT_EQ(ModeOf(target), 0644u);
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"key", "target"}));
}

TEST(ReplaceFileWithMode, WritesAPipeInPlace) {
  qv::testing::TempDir dir;
  const std::string fifo = dir / "fifo", link = dir / "link";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(::symlink(fifo.c_str(), link.c_str()), 0);
  // Held open for reading and writing, so the writer's open does not wait for a reader.
  int held = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(held, 0);
  for (const std::string& path : {fifo, link}) {
    SCOPED_TRACE(path);
    ASSERT_FALSE(ReplaceFileWithMode(path, "key", 0600, Existing::kKeepsOwnerAndMode));
    char buf[8] = {};
    EXPECT_EQ(::read(held, buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf), "key");
  }
  ::close(held);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ModeOf(fifo), 0644u);  // a pipe keeps its own mode
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"fifo", "link"}));
}

TEST(ReplaceFileWithMode, PipeWithoutAReaderIsWaitedOnUntilCancelled) {
  qv::testing::TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  auto [ctx, cancel] = sync::WithTimeout(sync::Background(), std::chrono::milliseconds(50));
  Error err = ReplaceFileWithMode(fifo, "key", 0600, Existing::kKeepsOwnerAndMode, ctx);
  cancel();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "open " + fifo + ": context deadline exceeded");

  // A reader that comes later gets the bytes.
  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    got = qv::testing::ReadAll(fifo);
  });
  EXPECT_FALSE(ReplaceFileWithMode(fifo, "key", 0600, Existing::kKeepsOwnerAndMode, sync::Background()));
  reader.join();
  EXPECT_EQ(got, "key");
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"fifo"}));
}

TEST(ReplaceFileWithMode, WritesInPlaceWhereTheFolderRefusesNewFiles) {
  // The folder belongs to root and the file to an unprivileged user, who runs the write.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another user";
  qv::testing::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string key = dir.Write("key", "old");
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::chown(key.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    ::_exit(ReplaceFileWithMode(key, "new", 0600, Existing::kTakenOver) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(qv::testing::ReadAll(key), "new");
  EXPECT_EQ(ModeOf(key), 0600u);
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"key"}));
}

struct Owned {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  bool operator==(const Owned&) const = default;
};

Owned OwnedOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

TEST(ReplaceFileWithMode, AKeptFileKeepsItsOwnerAndModeAndALinkIsStillReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  constexpr uid_t kNobody = 65534;
  qv::testing::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  // The server's account's key, written by root.
  const std::string key = dir.Write("key", "old");
  ASSERT_EQ(::chown(key.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(key.c_str(), 0640), 0);
  ASSERT_FALSE(ReplaceFileWithMode(key, "new", 0600, Existing::kKeepsOwnerAndMode));
  EXPECT_EQ(qv::testing::ReadAll(key), "new");
  EXPECT_EQ(OwnedOf(key), (Owned{kNobody, kNobody, 0640}));

  // A link at the path: a new file of the caller's, 0600; the target keeps everything.
  ASSERT_EQ(::rename(key.c_str(), (dir / "target").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "target").c_str(), key.c_str()), 0);
  ASSERT_FALSE(ReplaceFileWithMode(key, "newer", 0600, Existing::kKeepsOwnerAndMode));
  EXPECT_EQ(OwnedOf(key), (Owned{0, 0, 0600}));
  EXPECT_EQ(qv::testing::ReadAll(key), "newer");
  EXPECT_EQ(qv::testing::ReadAll(dir / "target"), "new");
  EXPECT_EQ(OwnedOf(dir / "target"), (Owned{kNobody, kNobody, 0640}));

  // A caller that may not give a file away writes it in place, where it stays whose it was: nobody in a
  // folder of its own writes a root file that it may write.
  const std::string folder = dir / "theirs";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
  const std::string shared = dir.Write("theirs/key", "old");
  ASSERT_EQ(::chmod(shared.c_str(), 0646), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    ::_exit(ReplaceFileWithMode(shared, "in place", 0600, Existing::kKeepsOwnerAndMode) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(qv::testing::ReadAll(shared), "in place");
  EXPECT_EQ(OwnedOf(shared), (Owned{0, 0, 0646}));
  EXPECT_EQ(Entries(folder), (std::vector<std::string>{"key"}));
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"key", "target", "theirs"}));
}

}  // namespace
}  // namespace qv::connection

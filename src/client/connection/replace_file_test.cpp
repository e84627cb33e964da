#include "client/connection/replace_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <set>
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

// Runs body as the user nobody in a child that the system kills (SIGXFSZ) at its first write past
// limit bytes of a file; the child's wait status.
int AsNobodyKilledPast(rlim_t limit, const std::function<int()>& body) {
  constexpr uid_t kNobody = 65534;
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
    std::signal(SIGXFSZ, SIG_DFL);
    const rlimit r{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(101);
    ::_exit(body());
  }
  int status = -1;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  return status;
}

// A key file that its writer cannot replace by a rename is written in place; the system kills the
// writer at every byte of the write. Where a copy of the old key can stand beside it, a reader finds
// the old key or the new one whole; where the folder takes no new file, the key is never left empty
// and holds the new bytes over the old ones. A later write ends with its key whole either way.
TEST(ReplaceFileWithMode, AKillDuringAWriteInPlaceLeavesAKeyToRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  constexpr uid_t kNobody = 65534;
  const std::string old_key = "-OLD KEY- 0123456789ab\n";
  struct Case {
    std::string name;
    bool copy_beside;  // the folder is the writer's, the file root's; else the reverse
    std::string new_key;
  };
  const std::vector<Case> cases = {
      {"a copy beside, a shorter key", true, "-NEW- 42\n"},
      {"a copy beside, a longer key", true, "-NEW KEY- 0123456789abcdefgh\n"},
      {"no copy, a shorter key", false, "-NEW- 42\n"},
      {"no copy, a longer key", false, "-NEW KEY- 0123456789abcdefgh\n"},
  };
  for (const Case& c : cases) {
    for (rlim_t limit = 0; limit <= std::max(old_key.size(), c.new_key.size()); ++limit) {
      SCOPED_TRACE(c.name + ", killed past byte " + std::to_string(limit));
      qv::testing::TempDir dir;
      ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
      const std::string folder = dir / "keys";
      ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
      const std::string key = dir.Write("keys/key", old_key);
      ASSERT_EQ(::chown((c.copy_beside ? folder : key).c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(::chmod(key.c_str(), 0646), 0);
      const int status = AsNobodyKilledPast(limit, [&] {
        return ReplaceFileWithMode(key, c.new_key, 0600, Existing::kKeepsOwnerAndMode) ? 1 : 0;
      });
      ASSERT_TRUE(WIFEXITED(status) ? WEXITSTATUS(status) == 0 : WTERMSIG(status) == SIGXFSZ) << status;
      Result<std::string> found = ReadReplacedFile(key, {}, kKeyCopySuffix);
      ASSERT_TRUE(found) << found.error().Message();
      std::set<std::string> whole{old_key, c.new_key};
      if (!c.copy_beside)
        for (size_t n = 1; n <= c.new_key.size(); ++n)
          whole.insert(c.new_key.substr(0, n) + (n < old_key.size() ? old_key.substr(n) : ""));
      EXPECT_EQ(whole.count(*found), 1u) << *found;
      if (WIFEXITED(status)) {
        EXPECT_EQ(*found, c.new_key);
      }

      EXPECT_EQ(AsNobodyKilledPast(RLIM_INFINITY, [&] {
                  return ReplaceFileWithMode(key, "later", 0600, Existing::kKeepsOwnerAndMode) ? 1 : 0;
                }),
                0);
      EXPECT_EQ(qv::testing::ReadAll(key), "later");
      EXPECT_FALSE(fs::exists(key + std::string(kKeyCopySuffix)));
      EXPECT_EQ(OwnedOf(key).uid, c.copy_beside ? 0u : kNobody);
    }
  }
}

}  // namespace
}  // namespace qv::connection

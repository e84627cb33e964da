// The platform layer as its callers see it, on whichever system the tests are built for: what differs
// between the systems is checked through the same calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "foundation/testing/temp_dir.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/files_internal.h"
#include "errors/os_error.h"
#include "platform/loopback.h"
#include "platform/open_folder.h"
#include "platform/programs.h"
#include "platform/readiness.h"
#include "platform/signal_source.h"
#include "platform/terminal.h"
#include "platform/thread_names.h"
#include "platform/time_zone.h"
#include "platform/user_folders.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

using testing::ReadAll;
using testing::TempDir;

// A count past what one call takes is cut to 1 GiB, never wrapped: four GiB and seven bytes would reach
// Windows' C runtime as seven.
TEST(PlatformFiles, IoCountCutsLargeCountsInsteadOfWrappingThem) {
  struct Case {
    std::size_t asked, handed;
  };
  const Case cases[] = {
      {0, 0}, {7, 7}, {kMaxIoCount, kMaxIoCount}, {kMaxIoCount + 1, kMaxIoCount},
      {(std::size_t{4} << 30) + 7, kMaxIoCount},
  };
  for (const Case& c : cases) EXPECT_EQ(static_cast<std::size_t>(IoCount(c.asked)), c.handed) << c.asked;
}

TEST(PlatformFiles, RenameReplacingOverwritesAnExistingTarget) {
  TempDir s;
  s.Write("new", "fresh");
  s.Write("target", "stale");
  ASSERT_FALSE(RenameReplacing(s / "new", s / "target"));
  EXPECT_EQ(ReadAll(s / "target"), "fresh");
  EXPECT_FALSE(fs::exists(s / "new"));
  const Error missing = RenameReplacing(s / "missing", s / "target");
  EXPECT_EQ(ErrnoOf(missing), ENOENT);
  EXPECT_EQ(missing.Message(), "rename " + (s / "missing") + " " + (s / "target") + ": no such file or directory");
}

TEST(PlatformOpenFolder, CallsStayInTheFolderOpened) {
  qv::testing::TempDir t;
  const std::string dir = t / "d", moved = t / "moved", other = t / "other";
  std::filesystem::create_directories(dir);
  std::filesystem::create_directories(other);
  Result<OpenFolder> folder = OpenFolder::Open(dir);
  ASSERT_TRUE(folder) << folder.error().Message();
  std::string tmp = "f.tmp-XXXXXX";
  Result<int> fd = folder->MakeTempFile(&tmp);
  ASSERT_TRUE(fd) << fd.error().Message();
  // The template's last six letters are replaced (a random letter may itself be an X).
  EXPECT_NE(tmp, "f.tmp-XXXXXX");
  EXPECT_EQ(tmp.size(), std::string("f.tmp-XXXXXX").size());
  EXPECT_EQ(tmp.rfind("f.tmp-", 0), 0u);
  ASSERT_TRUE(Write(*fd, "abcdef", 6, tmp));
  ASSERT_FALSE(TruncateFile(*fd, 2, tmp));
  ASSERT_FALSE(Close(*fd, tmp));
#ifndef _WIN32
  // The path is made to lead elsewhere: what follows still happens in the folder opened.
  std::filesystem::rename(dir, moved);
  std::filesystem::create_directory_symlink(other, dir);
#endif
  ASSERT_FALSE(folder->Rename(tmp, "f"));
  ASSERT_FALSE(folder->Sync());
  FileStatus st;
  ASSERT_FALSE(folder->LinkStatus("f", &st));
  EXPECT_EQ(st.size, 2);
  // The entries and the status are the folder's opened, not of what its path now leads to.
  Result<std::vector<std::string>> names = folder->Names();
  ASSERT_TRUE(names) << names.error().Message();
  EXPECT_EQ(*names, std::vector<std::string>{"f"});
  ASSERT_FALSE(folder->Status(&st));
  EXPECT_TRUE(st.folder());
#ifndef _WIN32
  FileStatus where;
  ASSERT_FALSE(Status(moved, &where));
  EXPECT_EQ(st.identity, where.identity);
#endif
#ifndef _WIN32
  EXPECT_EQ(qv::testing::ReadAll(moved + "/f"), "ab");
  EXPECT_TRUE(std::filesystem::is_empty(other));
  // Opened again, the link at the folder's name is refused.
  Result<OpenFolder> through_link = OpenFolder::Open(dir);
  ASSERT_FALSE(through_link);
  const int code = ErrnoOf(through_link.error());
  EXPECT_TRUE(code == ENOTDIR || code == ELOOP) << through_link.error().Message();
#endif
  EXPECT_EQ(ErrnoOf(folder->LinkStatus("missing", &st)), ENOENT);
  ASSERT_FALSE(folder->Remove("f"));
  Result<OpenFolder> file = OpenFolder::Open(t.Write("plain", "x"));
  ASSERT_FALSE(file);
  EXPECT_EQ(ErrnoOf(file.error()), ENOTDIR);
}

TEST(PlatformFiles, SharedLocksAreHeldTogether) {
  qv::testing::TempDir t;
  const std::string path = t.Write("lock", "");
  Result<int> a = OpenFile(path, OpenFlags::kRead), b = OpenFile(path, OpenFlags::kRead);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(LockFileShared(*a, path));
  EXPECT_FALSE(LockFileShared(*b, path));
  for (int fd : {*a, *b}) ASSERT_FALSE(Close(fd, path));
}

TEST(PlatformFiles, OpenFlagsKeepBytesAsWritten) {
  // Line ends and a control-Z survive a write and a read through our flags (text mode would not).
  TempDir s;
  const std::string bytes("a\r\nb\nc\x1a" "d", 8);
  const int writing = SystemOpenFlags(OpenFlags::kWrite | OpenFlags::kCreate | OpenFlags::kTruncate);
  int fd = ::open((s / "f").c_str(), writing, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
  EXPECT_FALSE(SyncFile(fd, "f"));
  ::close(fd);
  fd = ::open((s / "f").c_str(), SystemOpenFlags(OpenFlags::kRead));
  ASSERT_GE(fd, 0);
  char buf[3] = {};
  Result<std::size_t> got = ReadAt(fd, buf, 3, 5, "f");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, 3u);
  EXPECT_EQ(std::string(buf, 3), std::string("c\x1a" "d", 3));
  // The position stays where it was: a read goes on from the start.
  ASSERT_EQ(::read(fd, buf, 1), 1);
  EXPECT_EQ(buf[0], 'a');
  ::close(fd);
  EXPECT_EQ(ReadAll(s / "f"), bytes);
}

TEST(PlatformFiles, AFileJustMovedIntoPlaceOpensForReading) {
  TempDir s;
  s.Write("key", "stored");
  Result<int> opened = OpenForReading(s / "key");
  ASSERT_TRUE(opened) << opened.error().Message();
  ::close(*opened);
#ifdef _WIN32
  // The program that moved the file into place still holds it with delete access for a moment.
  HANDLE mover = CreateFileW(fs::path(s / "key").c_str(), DELETE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(mover, INVALID_HANDLE_VALUE);
  opened = OpenForReading(s / "key");
  CloseHandle(mover);
  ASSERT_TRUE(opened) << opened.error().Message();
  const int fd = *opened;
  char buf[16] = {};
  EXPECT_EQ(::read(fd, buf, sizeof buf), 6);
  EXPECT_EQ(std::string(buf, 6), "stored");
  ::close(fd);
#endif
  opened = OpenForReading(s / "missing");
  ASSERT_FALSE(opened);
  EXPECT_EQ(ErrnoOf(opened.error()), ENOENT);
  EXPECT_EQ(opened.error().Message(), "open " + (s / "missing") + ": no such file or directory");
}

TEST(PlatformFiles, OwnerWriteBitDecidesWhetherTheFileTakesWrites) {
  TempDir s;
  s.Write("secret", "x");
  int fd = ::open((s / "secret").c_str(), SystemOpenFlags(OpenFlags::kRead));
  ASSERT_GE(fd, 0);
  ASSERT_FALSE(SetFileMode(fd, 0400, "secret"));
  ::close(fd);
  struct stat st {};
  ASSERT_EQ(::stat((s / "secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0200, 0u);
  fd = ::open((s / "secret").c_str(), SystemOpenFlags(OpenFlags::kRead));
  ASSERT_GE(fd, 0);
  ASSERT_FALSE(SetFileMode(fd, 0600, "secret"));
  ::close(fd);
  ASSERT_EQ(::stat((s / "secret").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0200, 0u);
}

TEST(PlatformFiles, DirectoriesAndStatus) {
  TempDir s;
  EXPECT_FALSE(MakeDirectory(s / "d", 0700));
  EXPECT_EQ(ErrnoOf(MakeDirectory(s / "d", 0700)), EEXIST);
  EXPECT_EQ(ErrnoOf(MakeDirectory(s / "none/d", 0700)), ENOENT);
  EXPECT_EQ(MakeDirectory(s / "none/d", 0700).Message(), "mkdir " + (s / "none/d") + ": no such file or directory");
  FileStatus st;
  ASSERT_FALSE(LinkStatus(s / "d", &st));
  EXPECT_TRUE(st.folder());
  EXPECT_FALSE(st.link());
  EXPECT_EQ(ErrnoOf(LinkStatus(s / "gone", &st)), ENOENT);
  s.Write("f", "x");
  ASSERT_FALSE(LinkStatus(s / "f", &st));
  EXPECT_GT(st.modified, 0);
  struct stat system {};
  ASSERT_EQ(::stat((s / "f").c_str(), &system), 0);
  EXPECT_EQ(st.modified / 1000000000, static_cast<std::int64_t>(system.st_mtime));
}

TEST(PlatformFiles, TempDirectoriesAreNewEachTime) {
  TempDir s;
  std::string first = s / "t-XXXXXX", second = first;
  ASSERT_FALSE(MakeTempDirectory(&first));
  ASSERT_FALSE(MakeTempDirectory(&second));
  EXPECT_NE(first, second);
  EXPECT_EQ(first.substr(0, first.size() - 6), s / "t-");
  FileStatus st;
  ASSERT_FALSE(Status(first, &st));
  EXPECT_TRUE(st.folder());
  std::string missing = s / "none/t-XXXXXX";
  const Error err = MakeTempDirectory(&missing);
  EXPECT_EQ(ErrnoOf(err), ENOENT);
  EXPECT_EQ(err.Message().rfind("mkdir " + s / "none/t-", 0), 0u) << err.Message();
  // The working folder follows a change, and a folder that is not there is refused.
  Result<std::string> before = WorkingDirectory();
  ASSERT_TRUE(before);
  ASSERT_FALSE(ChangeWorkingDirectory(first));
  Result<std::string> inside = WorkingDirectory();
  ASSERT_FALSE(ChangeWorkingDirectory(*before));
  ASSERT_TRUE(inside);
  EXPECT_EQ(ResolvedPath(*inside), ResolvedPath(first));
  EXPECT_EQ(ChangeWorkingDirectory(s / "none").Message(), "chdir " + (s / "none") + ": no such file or directory");
  const std::string tmp = TemporaryFolder();
  EXPECT_FALSE(tmp.empty());
  EXPECT_EQ(tmp.find('\\'), std::string::npos) << tmp;
  EXPECT_NE(tmp.back(), '/') << tmp;
}

TEST(PlatformFiles, StatusTellsFilesAndChangesApart) {
  TempDir s;
  s.Write("f", "abc");
  auto at = [&](FileStatus* st) { return Status(s / "f", st); };
  FileStatus before;
  ASSERT_FALSE(at(&before));
  EXPECT_EQ(before.size, 3);
  EXPECT_GT(before.modified, 0);
  // The same file through its path and through a descriptor.
  int fd = ::open((s / "f").c_str(), SystemOpenFlags(OpenFlags::kRead));
  ASSERT_GE(fd, 0);
  FileStatus by_fd;
  EXPECT_FALSE(DescriptorStatus(fd, &by_fd, "f"));
  ::close(fd);
  EXPECT_TRUE(SameFileAndContent(by_fd, before));
  EXPECT_EQ(by_fd.identity, before.identity);
  EXPECT_EQ(ErrnoOf(Status(s / "gone", &by_fd)), ENOENT);

  // Another file of the same size put in its place is another file; the same file written in place
  // keeps its identity and moves its status change.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  s.Write("new", "xyz");
  ASSERT_FALSE(RenameReplacing(s / "new", s / "f"));
  FileStatus renamed;
  ASSERT_FALSE(at(&renamed));
  EXPECT_NE(renamed.identity, before.identity);
  EXPECT_EQ(renamed.size, before.size);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  s.Write("f", "XYZ");
  FileStatus rewritten;
  ASSERT_FALSE(at(&rewritten));
  EXPECT_EQ(rewritten.identity, renamed.identity);
  EXPECT_NE(rewritten.changed, renamed.changed);
  EXPECT_FALSE(SameFileAndContent(rewritten, renamed));
}

// The record reads the same on both systems for what both have; links, sockets, devices and owners
// where the system shows them.
TEST(PlatformFiles, StatusTellsKindsModesAndOwners) {
  TempDir s;
  s.Write("f", "abcd");
  s.Mkdir("d");
  ASSERT_FALSE(ChangeMode(s / "f", 0600));
  struct Case {
    std::string path;
    bool follow;
    FileKind kind;
  };
  std::vector<Case> cases = {
      {s / "f", true, FileKind::kRegular},
      {s / "d", true, FileKind::kFolder},
  };
#ifndef _WIN32
  std::filesystem::create_symlink(s / "f", s / "link");
  ASSERT_EQ(::mkfifo((s / "fifo").c_str(), 0600), 0);
  cases.push_back({s / "link", false, FileKind::kLink});
  cases.push_back({s / "link", true, FileKind::kRegular});
  cases.push_back({s / "fifo", true, FileKind::kFifo});
  cases.push_back({"/dev/null", true, FileKind::kDevice});
#endif
  for (const Case& c : cases) {
    FileStatus st;
    ASSERT_FALSE(c.follow ? Status(c.path, &st) : LinkStatus(c.path, &st)) << c.path;
    EXPECT_EQ(st.kind, c.kind) << c.path << (c.follow ? " followed" : " itself");
  }
  FileStatus st;
  ASSERT_FALSE(Status(s / "f", &st));
  EXPECT_EQ(st.size, 4);
  EXPECT_EQ(st.links, 1u);
  EXPECT_NE(st.mode & 0200, 0u);
#ifndef _WIN32
  EXPECT_EQ(st.mode, 0600u);
  EXPECT_EQ(st.owner, static_cast<std::uint32_t>(::geteuid()));
  EXPECT_EQ(st.group, static_cast<std::uint32_t>(::getegid()));
  ASSERT_FALSE(HardLink(s / "f", s / "second"));
  ASSERT_FALSE(Status(s / "f", &st));
  EXPECT_EQ(st.links, 2u);
#endif
}

// Each flag does to the file what its name says, on both systems.
TEST(PlatformFiles, OpenFlagsDoWhatTheySay) {
  TempDir s;
  const std::string f = s.Write("f", "abc");
  auto write_with = [&](OpenFlags flags, std::string_view bytes) -> Error {
    Result<int> fd = OpenFile(f, flags, 0600);
    if (!fd) return fd.error();
    Result<std::size_t> put = Write(*fd, bytes.data(), bytes.size(), "f");
    EXPECT_FALSE(Close(*fd, "f"));
    return put ? Error() : put.error();
  };
  struct Case {
    const char* what;
    OpenFlags flags;
    int code;  // of the open, 0 for none
    std::string content;  // of the file after writing "xy", from "abc"
  } const cases[] = {
      {"write", OpenFlags::kWrite, 0, "xyc"},
      {"read-write", OpenFlags::kReadWrite, 0, "xyc"},
      {"truncate", OpenFlags::kWrite | OpenFlags::kTruncate, 0, "xy"},
      {"append", OpenFlags::kWrite | OpenFlags::kAppend, 0, "abcxy"},
      {"create exclusive over a file", OpenFlags::kWrite | OpenFlags::kCreate | OpenFlags::kExclusive, EEXIST, "abc"},
  };
  for (const Case& c : cases) {
    s.Write("f", "abc");
    Error err = write_with(c.flags, "xy");
    EXPECT_EQ(ErrnoOf(err), c.code) << c.what << ": " << err.Message();
    EXPECT_EQ(ReadAll(f), c.content) << c.what;
  }
  // Read alone refuses writes; create makes what is missing.
  Result<int> reading = OpenFile(f, OpenFlags::kRead);
  ASSERT_TRUE(reading);
  char byte = 'z';
  EXPECT_FALSE(Write(*reading, &byte, 1, "f"));
  ASSERT_FALSE(Close(*reading, "f"));
  ASSERT_FALSE(RemoveFile(f));
  EXPECT_EQ(ErrnoOf(OpenFile(f, OpenFlags::kWrite).error()), ENOENT);
  EXPECT_FALSE(write_with(OpenFlags::kWrite | OpenFlags::kCreate | OpenFlags::kExclusive, "new"));
  EXPECT_EQ(ReadAll(f), "new");
#ifndef _WIN32
  // A link at the name is refused with no-follow; a pipe without a writer opens at once when not blocking.
  std::filesystem::create_symlink(f, s / "link");
  EXPECT_EQ(ErrnoOf(OpenFile(s / "link", OpenFlags::kRead | OpenFlags::kNoFollow).error()), ELOOP);
  ASSERT_EQ(::mkfifo((s / "fifo").c_str(), 0600), 0);
  Result<int> fifo = OpenFile(s / "fifo", OpenFlags::kRead | OpenFlags::kNonBlock);
  ASSERT_TRUE(fifo) << fifo.error().Message();
  ASSERT_FALSE(Close(*fifo, "fifo"));
  // Every open is closed across a program start.
  Result<int> kept = OpenFile(f, OpenFlags::kRead);
  ASSERT_TRUE(kept);
  EXPECT_NE(::fcntl(*kept, F_GETFD) & FD_CLOEXEC, 0);
  ASSERT_FALSE(Close(*kept, "f"));
#endif
}

// A failure reads as the POSIX call with the path or name it was given, on every system, and carries
// the POSIX code; a descriptor's call given no name reads as the call alone.
TEST(PlatformFiles, FailuresNameTheCallAndItsPath) {
  TempDir s;
  const std::string missing = s / "missing";
  FileStatus st;
  struct Case {
    Error err;
    std::string text;
  } const cases[] = {
      {Status(missing, &st), "stat " + missing},
      {LinkStatus(missing, &st), "lstat " + missing},
      {RemoveFile(missing), "unlink " + missing},
      {RemoveFolder(missing), "rmdir " + missing},
      {OpenFile(missing, OpenFlags::kRead).error(), "open " + missing},
      {DirectoryNames(missing).error(), "open " + missing},
      {ChangeMode(missing, 0600), "chmod " + missing},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.err.Message(), c.text + ": no such file or directory");
    EXPECT_EQ(ErrnoOf(c.err), ENOENT) << c.text;
  }
#ifndef _WIN32
  // Windows' C runtime ends the program on a descriptor that was never opened instead of failing.
  char byte = 0;
  EXPECT_EQ(Read(-1, &byte, 1, "f").error().Message(), "read f: bad file descriptor");
  EXPECT_EQ(Write(-1, &byte, 1, "").error().Message(), "write: bad file descriptor");
  EXPECT_EQ(Close(-1, "f").Message(), "close f: bad file descriptor");
#endif
}

TEST(PlatformFiles, FolderNamesLeaveOutTheFolderAndItsParent) {
  TempDir s;
  s.Mkdir("d");
  s.Write("d/b", "x");
  s.Mkdir("d/a");
  Result<std::vector<std::string>> names = DirectoryNames(s / "d");
  ASSERT_TRUE(names) << names.error().Message();
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(DirectoryNames(s / "d/b"));
#ifndef _WIN32
  EXPECT_EQ(ErrnoOf(DirectoryNames(s / "d/b").error()), ENOTDIR);
#endif
}

TEST(PlatformFiles, ExecutablePathNamesThisProgramWithForwardSlashes) {
  Result<std::string> found = ExecutablePath();
  ASSERT_TRUE(found) << found.error().Message();
  const std::string self = *found;
  EXPECT_EQ(self.find('\\'), std::string::npos);
  EXPECT_NE(self.find("platform_test"), std::string::npos) << self;
  struct stat st {};
  EXPECT_EQ(::stat(self.c_str(), &st), 0) << self;
}

TEST(PlatformUserFolders, TokenPathsUseTheSystemSeparator) {
  const std::string joined = NativeSeparators("home/.jqd/tokens.toml");
  const std::string sep(1, kPathSeparator);
  EXPECT_EQ(joined, "home" + sep + ".jqd" + sep + "tokens.toml");
  const char* home = std::getenv(kHomeVariable);
  ASSERT_NE(home, nullptr) << kHomeVariable << " is the home folder's variable here";
  EXPECT_NE(std::string(home), "");
}

// Arguments that a shell or a careless command-line quoting would change.
const std::vector<std::string> kAwkwardArguments = {
    "plain", "two words", "", "say \"hi\"", "back\\slash", "ends\\", "ends with space\\", "\\\"", "'single'",
    "a&b|c>d", "%PATH%", "$HOME", "*", "tab\there", "line\nfeed", "\xc3\xa9t\xc3\xa9",
};

TEST(PlatformPrograms, CommandLineQuotingTable) {
  struct Case {
    std::vector<std::string> argv;
    std::string line;
  };
  const Case cases[] = {
      {{"prog", "a", "b"}, "prog a b"},
      {{"prog", ""}, "prog \"\""},
      {{"prog", "two words"}, "prog \"two words\""},
      {{"prog", "say \"hi\""}, "prog \"say \\\"hi\\\"\""},
      {{"prog", "back\\slash"}, "prog back\\slash"},
      {{"prog", "dir\\ name\\"}, "prog \"dir\\ name\\\\\""},
      {{"prog", "\\\""}, "prog \"\\\\\\\"\""},
      {{"rundll32", "url.dll,FileProtocolHandler", "https://h/p?a=1&b=2"},
       "rundll32 url.dll,FileProtocolHandler https://h/p?a=1&b=2"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteCommandLine(c.argv), c.line);
}

int ReadAll(int fd, std::string* out) {
  char buf[4096];
  for (;;) {
    const auto n = ::read(fd, buf, sizeof buf);
    if (n < 0) return errno;
    if (n == 0) return 0;
    out->append(buf, static_cast<std::size_t>(n));
  }
}

TEST(PlatformPrograms, ArgumentsReachTheChildExactly) {
  int fds[2];
  ASSERT_FALSE(MakePrivatePipe(fds));
  const Result<std::intptr_t> child = StartProgram(QV_ARGS_PROBE, kAwkwardArguments, fds[1]);
  ::close(fds[1]);
  ASSERT_TRUE(child) << child.error().Message();
  std::string got;
  EXPECT_EQ(ReadAll(fds[0], &got), 0);
  ::close(fds[0]);
  const Result<ProgramExit> exit = WaitProgram(*child);
  ASSERT_TRUE(exit) << exit.error().Message();
  EXPECT_FALSE(exit->signalled);
  EXPECT_EQ(exit->code, 0);
  std::vector<std::string> args;
  for (std::size_t at = 0; at < got.size();) {
    const std::size_t end = got.find('\0', at);
    ASSERT_NE(end, std::string::npos);
    args.push_back(got.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(args, kAwkwardArguments);
}

TEST(PlatformPrograms, ExitStatusAndMissingProgram) {
  const Result<std::intptr_t> child = StartProgram(QV_ARGS_PROBE, {"fail"}, -1);
  ASSERT_TRUE(child) << child.error().Message();
  const Result<ProgramExit> exit = WaitProgram(*child);
  ASSERT_TRUE(exit) << exit.error().Message();
  EXPECT_EQ(exit->code, 3);
  const Result<std::intptr_t> missing = StartProgram("qv-no-such-program-anywhere", {}, -1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(ErrnoOf(missing.error()), ENOENT);
  EXPECT_EQ(missing.error().Message(), "posix_spawnp qv-no-such-program-anywhere: no such file or directory");
}

// Standard output and error go where they are given, and a given environment is the child's whole one.
TEST(PlatformPrograms, StreamsAndEnvironmentAsGiven) {
  TempDir dir;
  ASSERT_FALSE(SetEnvironment("QV_PROBE_MINE", "mine"));
  const std::vector<std::string> all = EnvironmentEntries();
  EXPECT_NE(std::find(all.begin(), all.end(), "QV_PROBE_MINE=mine"), all.end());
  const std::vector<std::string> given{"QV_PROBE_GIVEN=given"};
  struct Case {
    const std::vector<std::string>* environment;
    std::string out;
  } const cases[] = {
      {&given, std::string("given\0(unset)\0", 14)},
      {nullptr, std::string("(unset)\0mine\0", 13)},
  };
  for (const Case& c : cases) {
    Result<int> out = OpenFile(dir / "out", OpenFlags::kWrite | OpenFlags::kCreate | OpenFlags::kTruncate, 0600);
    Result<int> err = OpenFile(dir / "err", OpenFlags::kWrite | OpenFlags::kCreate | OpenFlags::kTruncate, 0600);
    ASSERT_TRUE(out && err);
    const Result<std::intptr_t> child =
        StartProgramWith(QV_ARGS_PROBE, {"env", "QV_PROBE_GIVEN", "QV_PROBE_MINE"}, {*out, *err, c.environment});
    ASSERT_FALSE(Close(*out, "out"));
    ASSERT_FALSE(Close(*err, "err"));
    ASSERT_TRUE(child) << child.error().Message();
    const Result<ProgramExit> exit = WaitProgram(*child);
    ASSERT_TRUE(exit) << exit.error().Message();
    EXPECT_EQ(exit->code, 0);
    EXPECT_EQ(ReadAll(dir / "out"), c.out);
    EXPECT_EQ(ReadAll(dir / "err"), "QV_PROBE_GIVEN QV_PROBE_MINE ");
  }
  ASSERT_FALSE(UnsetEnvironment("QV_PROBE_MINE"));
  EXPECT_EQ(EnvironmentValue("QV_PROBE_MINE"), std::nullopt);
  const std::vector<std::string> after = EnvironmentEntries();
  EXPECT_EQ(std::find(after.begin(), after.end(), "QV_PROBE_MINE=mine"), after.end());
}

// A connection carries bytes both ways and ends for the reader when the other side closes; a listener
// shut down and closed ends a wait in accept, and its port then refuses connections.
TEST(PlatformLoopback, ConnectionsCarryBytesAndAClosedListenerEndsItsWait) {
  int port = 0;
  Result<Socket> listener = ListenLoopback(4, &port);
  ASSERT_TRUE(listener) << listener.error().Message();
  EXPECT_GT(port, 0);
  Result<Socket> client = ConnectLoopback(port);
  ASSERT_TRUE(client) << client.error().Message();
  Result<Socket> server = AcceptConnection(*listener);
  ASSERT_TRUE(server) << server.error().Message();
  // Up to the end, or up to want bytes.
  auto receive = [](Socket s, std::size_t want) {
    std::string got;
    char buf[16];
    while (got.size() < want) {
      Result<std::size_t> n = ReceiveSome(s, buf, sizeof buf);
      if (!n || *n == 0) break;
      got.append(buf, *n);
    }
    return got;
  };
  ASSERT_EQ(SendSome(*client, "ping", 4).value(), 4u);
  EXPECT_EQ(receive(*server, 4), "ping");
  ASSERT_EQ(SendSome(*server, "pong", 4).value(), 4u);
  CloseSocket(*server);
  EXPECT_EQ(receive(*client, 100), "pong");
  CloseSocket(*client);

  std::optional<Result<Socket>> waited;
  std::thread waiter([&] { waited = AcceptConnection(*listener); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ShutdownSocket(*listener);
  CloseSocket(*listener);
  waiter.join();
  EXPECT_FALSE(*waited);
  Result<Socket> refused = ConnectLoopback(port);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message().rfind("connect: ", 0), 0u) << refused.error().Message();
}

TEST(PlatformTerminal, EchoOffIsRefusedWhenTheInputIsNoTerminal) {
  int fds[2];
  ASSERT_FALSE(MakePipe(fds));
  EXPECT_FALSE(IsTerminal(fds[0]));
  EchoOff quiet;
  const Error refused = quiet.Start(fds[0], {.line_input = true});
  EXPECT_EQ(ErrnoOf(refused), ENOTTY);
  EXPECT_EQ(refused.Message(), "tcgetattr: inappropriate ioctl for device");
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(PlatformReadiness, PipeBecomesReadableWhenWrittenAndAtItsEnd) {
  int fds[2];
  ASSERT_FALSE(MakePipe(fds));
  PollEntry e{fds[0], kReadable, 0};
  EXPECT_EQ(*Poll(&e, 1, 20), 0);
  PollEntry w{fds[1], kWritable, 0};
  EXPECT_EQ(*Poll(&w, 1, 20), 1);
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  EXPECT_EQ(*Poll(&e, 1, 20), 1);
  EXPECT_NE(e.revents, 0);
  char c;
  ASSERT_EQ(::read(fds[0], &c, 1), 1);
  ::close(fds[1]);
  // The writer gone: ready, and the read says it is the end.
  EXPECT_EQ(*Poll(&e, 1, 20), 1);
  EXPECT_EQ(::read(fds[0], &c, 1), 0);
  ::close(fds[0]);
}

TEST(PlatformReadiness, APipeIsLookedIntoWithoutTakingItsBytes) {
  int fds[2];
  ASSERT_FALSE(MakePipe(fds));
  EXPECT_TRUE(CanWaitToRead(fds[0]));
  char buf[16] = {};
  EXPECT_EQ(PeekInput(fds[0], buf, sizeof buf).value(), 0u);
  ASSERT_EQ(::write(fds[1], "ab\ncd", 5), 5);
  EXPECT_EQ(PeekInput(fds[0], buf, 3).value(), 3u);
  EXPECT_EQ(std::string(buf, 3), "ab\n");
  EXPECT_EQ(PeekInput(fds[0], buf, sizeof buf).value(), 5u);
  // Every byte is still there for the read.
  char got[16] = {};
  EXPECT_EQ(::read(fds[0], got, sizeof got), 5);
  EXPECT_EQ(std::string(got, 5), "ab\ncd");
  ::close(fds[1]);
  EXPECT_EQ(PeekInput(fds[0], buf, sizeof buf).value(), 0u);
  ::close(fds[0]);
  // A file cannot be looked into that way.
  TempDir s;
  s.Write("f", "x");
  const int fd = ::open((s / "f").c_str(), SystemOpenFlags(OpenFlags::kRead));
  ASSERT_GE(fd, 0);
  const Result<std::size_t> file = PeekInput(fd, buf, sizeof buf);
  ASSERT_FALSE(file);
  EXPECT_EQ(ErrnoOf(file.error()), ENOTSUP);
  ::close(fd);
}

TEST(PlatformErrors, TextsAreTheSameOnEverySystem) {
  struct Case {
    int code;
    const char* text;
  } const cases[] = {
      {ENOENT, "No such file or directory"},  {EACCES, "Permission denied"},
      {EEXIST, "File exists"},                {ENOTTY, "Inappropriate ioctl for device"},
      {ECONNREFUSED, "Connection refused"},   {ECONNRESET, "Connection reset by peer"},
      {ETIMEDOUT, "Connection timed out"},    {EHOSTUNREACH, "No route to host"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorCodeText(c.code), c.text) << c.code;
}

TEST(PlatformTimeZone, PosixZoneTextsInTZ) {
  struct Case {
    const char* tz;
    std::int64_t at;
    const char* abbrev;
    int offset;
  } const cases[] = {
      {"UTC", 1700000000, "UTC", 0},
      {"CET-1CEST", 1673000000, "CET", 3600},  // January: standard time
      {"EST5EDT", 1673000000, "EST", -5 * 3600},
      {"EST5EDT", 1689000000, "EDT", -4 * 3600},  // July
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(SetEnvironment("TZ", c.tz));
    LoadZoneRules();
    std::string abbrev;
    int offset = 1;
    ASSERT_TRUE(LocalZoneAt(c.at, &abbrev, &offset)) << c.tz;
    EXPECT_EQ(abbrev, c.abbrev) << c.tz;
    EXPECT_EQ(offset, c.offset) << c.tz;
  }
}

// The end of the process wakes the signal reader: a waiting Next returns, and so does every later one.
// In a child of its own, since the source stays woken for the rest of the process.
TEST(PlatformSignals, WakeEndsAWaitingReaderForGood) {
#if GTEST_HAS_DEATH_TEST
  EXPECT_EXIT(
      {
        BlockSignals({SIGINT});
        if (SignalSource::Add(SIGINT)) std::exit(2);
        std::thread waker([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          SignalSource::Wake();
        });
        const int first = SignalSource::Next();
        waker.join();
        const int second = SignalSource::Next();
        std::exit(first == -1 && second == -1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
#else
  GTEST_SKIP() << "needs death tests to run in a process of its own";
#endif
}

// A thread names itself as the system's tools show it; a name longer than Linux keeps leaves the one it had.
TEST(PlatformThreads, AThreadNamesItself) {
  auto named = [](std::vector<const char*> names) {
    std::string out;
    std::thread([&] {
      for (const char* n : names) NameThisThread(n);
      char buf[64] = {};
      if (pthread_getname_np(pthread_self(), buf, sizeof buf) == 0) out = buf;
    }).join();
    return out;
  };
  EXPECT_EQ(named({"qv-named"}), "qv-named");
  EXPECT_EQ(named({"qv-first", "qv-second"}), "qv-second");
#ifndef _WIN32
  EXPECT_EQ(named({"qv-kept", "qv-a-name-of-twenty"}), "qv-kept");
#endif
}

}  // namespace
}  // namespace qv::platform

#include "client/connection/token_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "client/connection/replace_file.h"
#include "foundation/io/read_file.h"
#include "foundation/testing/temp_dir.h"

namespace qv::connection {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The file as Python's tomllib reads it, dumped as JSON.
nlohmann::json ReadWithPython(const std::string& path) {
  std::string cmd =
      "/usr/bin/python3 -c 'import json, sys, tomllib; "
      "print(json.dumps(tomllib.load(open(sys.argv[1], \"rb\"))))' '" +
      path + "' 2>&1";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  nlohmann::json j = nlohmann::json::parse(out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << out;
  return j;
}

std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TokenFile, WrittenFormAndWhatPythonReadsBack) {
  qv::testing::TempDir home;
  Result<TokenFileData> data = LoadTokenFile(home.path());
  ASSERT_TRUE(data) << data.error().Message();
  data->Connections = {
      {"https://pkgs.example.com", "tok1", "", "classic"},
      {"https://apps.snowflakecomputing.app", "tok2", "dev", "snowflake"},
  };
  ASSERT_FALSE(data->Save());
  Result<std::string> text = io::ReadFile(data->Path);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "[[connections]]\n"
            "address = \"https://pkgs.example.com\"\n"
            "token = \"tok1\"\n"
            "auth_type = \"classic\"\n"
            "\n"
            "[[connections]]\n"
            "address = \"https://apps.snowflakecomputing.app\"\n"
            "token = \"tok2\"\n"
            "snowflake_connection = \"dev\"\n"
            "auth_type = \"snowflake\"\n");

  // Values that need escapes come back unchanged, through Python and through our own reader.
  std::vector<authConnection> tricky = {
      {"https://a.example.com", "q\"uote\\back\\\\slash", "", "sso"},
      {"https://b.example.com", "line\nfeed\ttab\r\x01\x1f\x7f", "", "classic"},
      {"https://c.snowflake.app", "caf\xc3\xa9 \xe2\x82\xac", "conn with spaces", "snowflake"},
  };
  data->Connections = tricky;
  ASSERT_FALSE(data->Save());
  nlohmann::json read = ReadWithPython(data->Path);
  ASSERT_TRUE(read.contains("connections")) << read.dump();
  ASSERT_EQ(read["connections"].size(), tricky.size());
  for (size_t i = 0; i < tricky.size(); ++i) {
    SCOPED_TRACE(i);
    const nlohmann::json& e = read["connections"][i];
    EXPECT_EQ(e["address"], tricky[i].Address);
    EXPECT_EQ(e["token"], tricky[i].Token);
    EXPECT_EQ(e["auth_type"], tricky[i].AuthType);
    EXPECT_EQ(e.contains("snowflake_connection"), !tricky[i].SnowflakeConnection.empty());
    if (!tricky[i].SnowflakeConnection.empty()) {
      EXPECT_EQ(e["snowflake_connection"], tricky[i].SnowflakeConnection);
    }
  }
  Result<TokenFileData> again = LoadTokenFile(home.path());
  ASSERT_TRUE(again) << again.error().Message();
  ASSERT_EQ(again->Connections.size(), tricky.size());
  for (size_t i = 0; i < tricky.size(); ++i) EXPECT_EQ(again->Connections[i].Token, tricky[i].Token);
}

TEST(TokenFile, ReadsAnyTomlOfThatShape) {
  Result<std::vector<authConnection>> got = ParseTokenFile(
      "# written by hand\n"
      "connections = [ { ADDRESS = 'https://x', token = \"t\", Auth_Type = \"sso\", extra = 1 } ]\n"
      "other = true\n");
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].Address, "https://x");
  EXPECT_EQ((*got)[0].Token, "t");
  EXPECT_EQ((*got)[0].AuthType, "sso");

  struct Case {
    std::string text, error;
  };
  std::vector<Case> cases = {
      {"[[connections]]\naddress = \"x\"\ntoken = 5\n",
       "toml: line 3 (last key \"connections.token\"): incompatible types: TOML value has type integer; "
       "destination has type string"},
      {"connections = \"x\"\n",
       "toml: line 1 (last key \"connections\"): incompatible types: TOML value has type string; destination has "
       "type array"},
      {"[[connections]\n", "toml: line 1: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<std::vector<authConnection>> r = ParseTokenFile(c.text);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Message().starts_with(c.error)) << r.error().Message();
  }
}

TEST(TokenFile, ModesOfFolderAndFile) {
  mode_t old_umask = ::umask(022);
  struct Case {
    std::string name;
    mode_t folder;  // 0: no folder before loading
    mode_t file;    // 0: no file before loading
    mode_t want_folder, want_file;  // after loading and after saving: a saved file keeps its mode
  };
  std::vector<Case> cases = {
      {"nothing yet", 0, 0, 0700, 0600},
      {"an existing folder keeps its mode", 0755, 0, 0755, 0600},
      {"an existing file is left to the first save", 0700, 0640, 0700, 0640},
      {"a readable file too", 0700, 0644, 0700, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qv::testing::TempDir home;
    const std::string dir = home / ".jqd", file = home / ".jqd/tokens.toml";
    if (c.folder) {
      ASSERT_EQ(::mkdir(dir.c_str(), c.folder), 0);
      ASSERT_EQ(::chmod(dir.c_str(), c.folder), 0);
    }
    if (c.file) {
      home.Write(".jqd/tokens.toml", "");
      ASSERT_EQ(::chmod(file.c_str(), c.file), 0);
    }
    Result<TokenFileData> data = LoadTokenFile(home.path());
    ASSERT_TRUE(data) << data.error().Message();
    EXPECT_EQ(data->Path, file);
    EXPECT_EQ(ModeOf(dir), c.want_folder);
    EXPECT_EQ(ModeOf(file), c.want_file);
    ASSERT_FALSE(data->SetConnection("https://x", "t", "classic", ""));
    ASSERT_FALSE(data->Save());
    EXPECT_EQ(ModeOf(dir), c.want_folder);
    EXPECT_EQ(ModeOf(file), c.want_file);
    // Nothing is left behind but the file and its lock.
    EXPECT_EQ(FolderEntries(dir), (std::vector<std::string>{"tokens.toml", "tokens.toml.lock"}));
    EXPECT_EQ(ModeOf(dir + "/tokens.toml.lock"), 0600u);
  }

  // A file that disappeared before saving comes back as 0600; a symbolic link stays a link, and the
  // file it leads to keeps its mode.
  qv::testing::TempDir home;
  Result<TokenFileData> data = LoadTokenFile(home.path());
  ASSERT_TRUE(data);
  ASSERT_EQ(::unlink(data->Path.c_str()), 0);
  data->Connections = {{"https://x", "t", "", "classic"}};
  ASSERT_FALSE(data->Save());
  EXPECT_EQ(ModeOf(data->Path), 0600u);
  std::string target = home.Write("elsewhere/tokens.toml", "");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(::unlink(data->Path.c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), data->Path.c_str()), 0);
  ASSERT_FALSE(data->Save());
  EXPECT_TRUE(fs::is_symlink(data->Path));
  EXPECT_EQ(ModeOf(target), 0640u);
  EXPECT_EQ(io::ReadFile(target).value(), EncodeTokenFile(data->Connections).value());
  ::umask(old_umask);
}

struct Status {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  bool operator==(const Status&) const = default;
};

Status StatusOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

constexpr uid_t kNobody = 65534;

// Runs body in a child process as the unprivileged user nobody; body's status is the child's.
int AsNobody(const std::function<int()>& body) {
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int Login(const std::string& home, const std::string& address, const std::string& token) {
  Result<TokenFileData> d = LoadTokenFile(home);
  if (!d) return 2;
  if (d->SetConnection(address, token, "classic", "")) return 3;
  return d->Save() ? 4 : 0;
}

TEST(TokenFile, TheLockFileIsOpenedWithoutFollowingALink) {
  qv::testing::TempDir t;
  struct Case {
    std::string name;
    std::function<void(const std::string& lock, const std::string& elsewhere)> plant;
  };
  std::vector<Case> cases = {
      {"a dangling link", [](const std::string& lock, const std::string& elsewhere) {
         ASSERT_EQ(::symlink(elsewhere.c_str(), lock.c_str()), 0);
       }},
      {"a link to a file", [](const std::string& lock, const std::string& elsewhere) {
         std::ofstream(elsewhere) << "keep";
         ASSERT_EQ(::symlink(elsewhere.c_str(), lock.c_str()), 0);
       }},
      {"a named pipe", [](const std::string& lock, const std::string&) {
         ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
       }},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string home = t / ("h" + std::to_string(i)), elsewhere = t / ("elsewhere" + std::to_string(i));
    Result<TokenFileData> data = LoadTokenFile(home);
    ASSERT_TRUE(data);
    const std::string lock = data->Path + ".lock";
    c.plant(lock, elsewhere);
    const bool existed = fs::exists(elsewhere);
    Error err = data->SetConnection("https://x", "t", "classic", "");
    EXPECT_EQ(err ? err.Message() : "", "unable to lock token file: lock " + lock + ": not a regular file");
    data->Connections = {{"https://x", "t", "", "classic"}};
    err = data->Save();
    EXPECT_EQ(err ? err.Message() : "", "unable to lock token file: lock " + lock + ": not a regular file");
    // Nothing was made or changed where the link leads, and the token file is as it was.
    EXPECT_EQ(fs::exists(elsewhere), existed);
    if (existed) {
      EXPECT_EQ(io::ReadFile(elsewhere).value(), "keep");
    }
    EXPECT_EQ(io::ReadFile(data->Path).value(), "");
  }
}

TEST(TokenFile, SavingKeepsTheFilesOwnerAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  qv::testing::TempDir t;
  ASSERT_EQ(::chmod(t.path().c_str(), 0755), 0);
  // Another user's home with a token file of theirs, which root logs in with.
  const std::string home = t / "home", dir = home + "/.jqd", file = dir + "/tokens.toml";
  std::filesystem::create_directories(dir);
  std::ofstream(file) << "[[connections]]\naddress = \"https://theirs\"\ntoken = \"a\"\nauth_type = \"classic\"\n";
  for (const std::string& p : {home, dir, file}) ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);

  ASSERT_EQ(Login(home, "https://root", "r"), 0);
  EXPECT_EQ(StatusOf(file), (Status{kNobody, kNobody, 0640}));
  // The lock file root made is the user's too, so that the user's own login can take it.
  EXPECT_EQ(StatusOf(file + ".lock"), (Status{kNobody, kNobody, 0600}));
  EXPECT_EQ(AsNobody([&] { return Login(home, "https://own", "o"); }), 0);
  Result<TokenFileData> back = LoadTokenFile(home);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Connections.size(), 3u);
  EXPECT_EQ(StatusOf(file), (Status{kNobody, kNobody, 0640}));
  EXPECT_EQ(FolderEntries(dir), (std::vector<std::string>{"tokens.toml", "tokens.toml.lock"}));

  // A lock file of a third user is not taken.
  ASSERT_EQ(::chown((file + ".lock").c_str(), kNobody - 1, kNobody - 1), 0);
  Result<TokenFileData> again = LoadTokenFile(home);
  ASSERT_TRUE(again);
  Error err = again->SetConnection("https://root", "r2", "classic", "");
  EXPECT_EQ(err ? err.Message() : "", "unable to lock token file: lock " + file + ".lock: owned by another user");
}

TEST(TokenFile, AFileThatCannotBeGivenItsOwnerIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  qv::testing::TempDir t;
  ASSERT_EQ(::chmod(t.path().c_str(), 0755), 0);
  // The user's folder holds a token file of root's that the user may write: a replacement by rename
  // would be the user's, so the user's login writes it in place and it stays root's.
  const std::string home = t / "home", dir = home + "/.jqd", file = dir + "/tokens.toml";
  std::filesystem::create_directories(dir);
  std::ofstream(file) << "";
  for (const std::string& p : {home, dir}) ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  EXPECT_EQ(AsNobody([&] { return Login(home, "https://own", "o"); }), 0);
  EXPECT_EQ(StatusOf(file), (Status{0, 0, 0666}));
  EXPECT_EQ(io::ReadFile(file).value(), EncodeTokenFile({{"https://own", "o", "", "classic"}}).value());
  EXPECT_EQ(FolderEntries(dir), (std::vector<std::string>{"tokens.toml", "tokens.toml.lock"}));
}

// The addresses of the token file's entries as a reader finds them.
std::set<std::string> AddressesIn(const std::string& file) {
  Result<std::vector<authConnection>> entries = ReadTokenFileEntries(file);
  EXPECT_TRUE(entries) << entries.error().Message();
  std::set<std::string> out;
  if (entries)
    for (const authConnection& c : *entries) out.insert(c.Address);
  return out;
}

// A home of the user nobody whose token file is root's and open to all, so that the user's login must
// write it in place; it holds one entry for https://old.
struct InPlaceHome {
  qv::testing::TempDir t;
  std::string home = t / "home", dir = home + "/.jqd", file = dir + "/tokens.toml";

  InPlaceHome() {
    EXPECT_EQ(::chmod(t.path().c_str(), 0755), 0);
    std::filesystem::create_directories(dir);
    std::ofstream(file) << EncodeTokenFile({{"https://old", "o", "", "classic"}}).value();
    for (const std::string& p : {home, dir}) EXPECT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(::chmod(file.c_str(), 0666), 0);
  }
};

// Logs in to https://new as nobody in a child whose replacement steps call at_step with their number
// (from 1) and name; the steps reached, and the child's wait status.
std::pair<std::vector<std::string>, int> LoginInChild(const std::string& home,
                                                      const std::function<void(int, std::string_view)>& at_step) {
  int steps[2];
  EXPECT_EQ(::pipe(steps), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(steps[0]);
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
    int n = 0;
    SetReplaceStepHookForTesting([&](std::string_view step) {
      std::string line = std::string(step) + "\n";
      if (::write(steps[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(101);
      at_step(++n, step);
    });
    ::_exit(Login(home, "https://new", "n"));
  }
  ::close(steps[1]);
  std::string names;
  char buf[256];
  for (ssize_t got; (got = ::read(steps[0], buf, sizeof buf)) > 0;) names.append(buf, static_cast<size_t>(got));
  ::close(steps[0]);
  int status = -1;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  std::vector<std::string> reached;
  for (size_t at = 0, end; (end = names.find('\n', at)) != std::string::npos; at = end + 1)
    reached.push_back(names.substr(at, end - at));
  return {reached, status};
}

TEST(TokenFile, AKillAtAnyStepOfAWriteInPlaceLeavesAWholeFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  const std::set<std::string> old_only{"https://old"}, with_new{"https://old", "https://new"};
  std::vector<std::string> all_steps;
  for (int kill_at = 1;; ++kill_at) {
    SCOPED_TRACE("killed at step " + std::to_string(kill_at));
    InPlaceHome h;
    auto [reached, status] = LoginInChild(h.home, [&](int n, std::string_view) {
      if (n == kill_at) ::raise(SIGKILL);
    });
    if (WIFEXITED(status)) {
      // No step left to be killed at: the write ran whole.
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(AddressesIn(h.file), with_new);
      all_steps = reached;
      break;
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    SCOPED_TRACE("after " + reached.back());
    // A reader finds the old entries or the new ones, whole.
    const std::set<std::string> found = AddressesIn(h.file);
    EXPECT_TRUE(found == old_only || found == with_new) << ::testing::PrintToString(found);
    // So does the next login, which keeps them and leaves no copy behind.
    ASSERT_EQ(AsNobody([&] { return Login(h.home, "https://next", "x"); }), 0);
    std::set<std::string> after = found;
    after.insert("https://next");
    EXPECT_EQ(AddressesIn(h.file), after);
    EXPECT_FALSE(fs::exists(h.file + ".old"));
    // Nor a temporary file of the killed write.
    EXPECT_EQ(FolderEntries(h.dir), (std::vector<std::string>{"tokens.toml", "tokens.toml.lock"}));
    EXPECT_EQ(StatusOf(h.file), (Status{0, 0, 0666}));
    ASSERT_LT(kill_at, 50) << "the write never ended";
  }
  // The kills met every step of a write in place.
  for (const char* step : {"checked", "backup-placed", "half-written", "written", "truncated"})
    EXPECT_NE(std::find(all_steps.begin(), all_steps.end(), step), all_steps.end()) << step;
}

TEST(TokenFile, AReaderDuringAWriteInPlaceFindsAWholeFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  const std::set<std::string> old_only{"https://old"}, with_new{"https://old", "https://new"};
  for (int hold_at = 1;; ++hold_at) {
    SCOPED_TRACE("held at step " + std::to_string(hold_at));
    InPlaceHome h;
    int held[2], release[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(release), 0);
    std::future<std::set<std::string>> read_meanwhile;
    std::thread parent_side([&] {
      // Once the writer is held, a reader starts; it is given a moment to finish before the writer goes
      // on (a reader that waits for the writer ends after it).
      char c;
      if (::read(held[0], &c, 1) == 1) {
        read_meanwhile = std::async(std::launch::async, [&] { return AddressesIn(h.file); });
        read_meanwhile.wait_for(std::chrono::milliseconds(50));
      }
      // A byte, not the end of the pipe: the child holds a copy of its writing end.
      char go = 'r';
      if (::write(release[1], &go, 1) != 1) ADD_FAILURE() << "release";
    });
    auto [reached, status] = LoginInChild(h.home, [&](int n, std::string_view) {
      if (n != hold_at) return;
      char c = 'h', r;
      if (::write(held[1], &c, 1) != 1 || ::read(release[0], &r, 1) < 0) ::_exit(102);
    });
    ::close(held[1]);
    parent_side.join();
    for (int fd : {held[0], release[0], release[1]}) ::close(fd);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (!read_meanwhile.valid()) break;  // the write ended before step hold_at
    const std::set<std::string> found = read_meanwhile.get();
    EXPECT_TRUE(found == old_only || found == with_new) << reached.back() << ": " << ::testing::PrintToString(found);
    ASSERT_LT(hold_at, 50) << "the write never ended";
  }
}

// Root logs in with the user's home while the user swaps the token folder for a link to a folder of
// root's between the write's checks and its rename: the file stays in the folder that was checked.
TEST(TokenFile, AFolderSwappedDuringTheWriteGainsNoFile) {
  qv::testing::TempDir t;
  ASSERT_EQ(::chmod(t.path().c_str(), 0755), 0);
  const std::string home = t / "home", dir = home + "/.jqd", file = dir + "/tokens.toml";
  const std::string moved = home + "/moved", root_only = t / "root-only";
  std::filesystem::create_directories(dir);
  std::filesystem::create_directories(root_only);
  ASSERT_EQ(::chmod(root_only.c_str(), 0700), 0);
  const bool root = ::geteuid() == 0;
  std::ofstream(file) << EncodeTokenFile({{"https://theirs", "a", "", "classic"}}).value();
  for (const std::string& p : {home, dir, file}) {
    if (root) {
      ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
    }
  }

  Result<TokenFileData> d = LoadTokenFile(home);
  ASSERT_TRUE(d);
  ASSERT_FALSE(d->SetConnection("https://root", "r", "classic", ""));
  SetReplaceStepHookForTesting([&](std::string_view step) {
    if (step != "checked") return;
    EXPECT_EQ(::rename(dir.c_str(), moved.c_str()), 0);
    EXPECT_EQ(::symlink(root_only.c_str(), dir.c_str()), 0);
  });
  Error err = d->Save();
  SetReplaceStepHookForTesting(nullptr);
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(FolderEntries(root_only), std::vector<std::string>{});
  EXPECT_EQ(FolderEntries(moved), (std::vector<std::string>{"tokens.toml", "tokens.toml.lock"}));
  Result<std::vector<authConnection>> back = ReadTokenFileEntries(moved + "/tokens.toml");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), 2u);
  if (root) {
    EXPECT_EQ(StatusOf(moved + "/tokens.toml").uid, kNobody);
  }
}

// Root logs in with the user's home while the user swaps the token folder for a link to a folder of
// root's at an earlier moment of the login: no file of the login (the token file, its lock) appears in
// root's folder. A link already there is refused; one placed after the folder was opened is not seen.
TEST(TokenFile, AFolderSwappedBeforeTheWriteGainsNoFile) {
  struct Case {
    std::string name;
    bool before_loading;  // else after loading, before the entry is set
    bool folder_exists;   // the token folder is there before the login
    std::string error;    // of the step after the swap; empty: the login ends well
  };
  const std::vector<Case> cases = {
      {"a link in place of the folder before loading", true, true,
       "unable to open token directory: HOME/.jqd is a symbolic link"},
      {"a link in place of a missing folder", true, false,
       "unable to open token directory: HOME/.jqd is a symbolic link"},
      {"swapped between loading and the lock", false, true, ""},
      {"swapped after loading made the folder", false, false, ""},
  };
  const bool root = ::geteuid() == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qv::testing::TempDir t;
    ASSERT_EQ(::chmod(t.path().c_str(), 0755), 0);
    const std::string home = t / "home", dir = home + "/.jqd", moved = home + "/moved", root_only = t / "root-only";
    std::filesystem::create_directories(root_only);
    ASSERT_EQ(::chmod(root_only.c_str(), 0700), 0);
    std::filesystem::create_directories(c.folder_exists ? dir : home);
    if (root) {
      for (const std::string& p : {home, dir})
        if (fs::exists(p)) {
          ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
        }
    }
    auto swap = [&] {
      if (fs::exists(dir)) {
        ASSERT_EQ(::rename(dir.c_str(), moved.c_str()), 0);
      }
      ASSERT_EQ(::symlink(root_only.c_str(), dir.c_str()), 0);
    };
    if (c.before_loading) swap();
    Result<TokenFileData> d = LoadTokenFile(home);
    Error err = d ? Error() : d.error();
    if (d && !c.before_loading) {
      swap();
      err = d->SetConnection("https://root", "r", "classic", "");
      if (!err) err = d->Save();
    }
    std::string want = c.error;
    if (auto at = want.find("HOME"); at != std::string::npos) want.replace(at, 4, home);
    EXPECT_EQ(err ? err.Message() : "", want);
    EXPECT_EQ(FolderEntries(root_only), std::vector<std::string>{});
    if (!c.before_loading) {
      EXPECT_EQ(FolderEntries(moved), (std::vector<std::string>{"tokens.toml", "tokens.toml.lock"}));
      Result<std::vector<authConnection>> back = ReadTokenFileEntries(moved + "/tokens.toml");
      ASSERT_TRUE(back) << back.error().Message();
      EXPECT_EQ(back->size(), 1u);
    }
  }
}

// Root logs in with a user's home where tokens.toml is a link. The user's own link to a file of
// theirs is followed and the file keeps its owner; root's own link is followed too; a link of the
// user's to a file (or into a folder) of root's is refused at every step that would go through it,
// and root's file is left as it was.
TEST(TokenFile, ALinkAtTheTokenFileIsFollowedOnlyToItsOwnersFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give links to another user";
  struct Case {
    std::string name;
    uid_t link_owner;
    bool to_root_only;   // else to a file in a folder of the user's
    bool target_exists;  // the file the link leads to is there before the login
    bool before_loading; // else placed after loading, before the entry is set
    std::string error;   // empty: the login ends well
  };
  const std::string refused = "LINK is a link owned by another user than its target";
  const std::vector<Case> cases = {
      {"the user's link to root's file", kNobody, true, true, true, "unable to open token file: " + refused},
      {"the user's link to a missing file in root's folder", kNobody, true, false, true,
       "unable to open token file: " + refused},
      {"the user's link to root's file placed after loading", kNobody, true, true, false,
       "unable to read token file: " + refused},
      {"the user's link to their own file", kNobody, false, true, true, ""},
      {"the user's link to their own missing file", kNobody, false, false, true, ""},
      {"root's link to root's file", 0, true, true, true, ""},
  };
  const std::string theirs = "[[connections]]\naddress = \"https://theirs\"\ntoken = \"a\"\nauth_type = \"classic\"\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qv::testing::TempDir t;
    ASSERT_EQ(::chmod(t.path().c_str(), 0755), 0);
    const std::string home = t / "home", dir = home + "/.jqd", link = dir + "/tokens.toml";
    const std::string root_only = t / "root-only", dotfiles = home + "/dotfiles";
    const std::string target = (c.to_root_only ? root_only : dotfiles) + "/tokens.toml";
    for (const std::string& p : {dir, root_only, dotfiles}) std::filesystem::create_directories(p);
    ASSERT_EQ(::chmod(root_only.c_str(), 0700), 0);
    for (const std::string& p : {home, dir, dotfiles}) ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
    if (c.target_exists) {
      std::ofstream(target) << theirs;
      ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
      if (!c.to_root_only) {
        ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
      }
    }
    const Status before = c.target_exists ? StatusOf(target) : Status{};
    auto place = [&] {
      ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
      ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner), 0);
    };
    if (c.before_loading) place();
    Result<TokenFileData> d = LoadTokenFile(home);
    Error err = d ? Error() : d.error();
    if (d && !c.before_loading) {
      ASSERT_EQ(::unlink(link.c_str()), 0);
      place();
    }
    if (d && !err) err = d->SetConnection("https://root", "r", "classic", "");
    if (d && !err) err = d->Save();
    std::string want = c.error;
    if (auto at = want.find("LINK"); at != std::string::npos) want.replace(at, 4, link);
    EXPECT_EQ(err ? err.Message() : "", want);
    EXPECT_TRUE(fs::is_symlink(link));
    if (!c.error.empty()) {
      EXPECT_EQ(FolderEntries(root_only), c.target_exists ? std::vector<std::string>{"tokens.toml"}
                                                          : std::vector<std::string>{});
      if (c.target_exists) {
        EXPECT_EQ(io::ReadFile(target).value(), theirs);
        EXPECT_EQ(StatusOf(target), before);
      }
      continue;
    }
    Result<std::vector<authConnection>> back = ReadTokenFileEntries(target);
    ASSERT_TRUE(back) << back.error().Message();
    EXPECT_EQ(back->size(), c.target_exists ? 2u : 1u);
    // A file made for the login belongs to the owner of the folder it was made in.
    EXPECT_EQ(StatusOf(target), c.target_exists ? before : (Status{kNobody, kNobody, 0600}));
  }
}

// The temporary files a killed write leaves hold a token: a later write removes those of its own
// making, names of that exact form for the token file or its copy, and nothing else.
TEST(TokenFile, AWriteRemovesTheTemporaryFilesOfKilledWritesOnly) {
  qv::testing::TempDir home;
  Result<TokenFileData> data = LoadTokenFile(home.path());
  ASSERT_TRUE(data);
  const std::vector<std::string> left = {"tokens.toml.tmp-aB3xYz", "tokens.toml.old.tmp-000000"};
  const std::vector<std::string> kept = {
      "tokens.toml.tmp-abcde",   "tokens.toml.tmp-abcdefg", "tokens.toml.tmp-abc.de", "tokens.toml.tmp-abcdef.x",
      "other.toml.tmp-abcdef",   "tokens.toml.lock.tmp-abcdef", "tokens.toml.tmp-ab_def", "xtokens.toml.tmp-abcdef",
  };
  for (const std::string& n : left) home.Write(".jqd/" + n, "[[connections]]\n");
  for (const std::string& n : kept) home.Write(".jqd/" + n, "mine");
  // A folder or a link of that form is not a file this program made.
  home.Mkdir(".jqd/tokens.toml.tmp-folder");
  ASSERT_EQ(::symlink("/nonexistent", (home / ".jqd/tokens.toml.tmp-linkto").c_str()), 0);
  ASSERT_FALSE(data->SetConnection("https://x", "t", "classic", ""));
  ASSERT_FALSE(data->Save());
  std::vector<std::string> want = kept;
  for (const char* n : {"tokens.toml", "tokens.toml.lock", "tokens.toml.tmp-folder", "tokens.toml.tmp-linkto"})
    want.emplace_back(n);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(FolderEntries(home / ".jqd"), want);
}

TEST(TokenFile, SetConnectionChecksThenMergesWithTheFile) {
  qv::testing::TempDir home;
  Result<TokenFileData> data = LoadTokenFile(home.path());
  ASSERT_TRUE(data);

  struct Check {
    std::string address, auth_type, connection, error;
  };
  std::vector<Check> checks = {
      {"https://x.snowflake.app", "classic", "dev",
       "snowflake connection name can only be set for snowflake auth type"},
      {"https://x.snowflake.app", "snowflake", "",
       "snowflake connection name must be provided for snowflake auth type"},
      {"https://x.example.com", "snowflake", "dev",
       "the snowflake connection can only be created with valid Snowflake domains: https://x.example.com"},
      {"https://u:s3cret@x.example.com", "snowflake", "dev",
       "the snowflake connection can only be created with valid Snowflake domains: https://u:***@x.example.com"},
  };
  // The checks come before the file is read: a broken file does not change their answer.
  home.Write(".jqd/tokens.toml", "not toml");
  for (const Check& c : checks) {
    SCOPED_TRACE(c.error);
    Error err = data->SetConnection(c.address, "t", c.auth_type, c.connection);
    EXPECT_EQ(err ? err.Message() : "", c.error);
  }
  Error broken = data->SetConnection("https://x", "t", "classic", "");
  ASSERT_TRUE(broken);
  EXPECT_TRUE(broken.Message().starts_with("unable to parse token file: toml: line 1")) << broken.Message();
  home.Write(".jqd/tokens.toml", "");

  ASSERT_FALSE(data->SetConnection("https://a", "old", "classic", ""));
  ASSERT_FALSE(data->Save());
  // Another login writes an entry after this one loaded the file.
  Result<TokenFileData> other = LoadTokenFile(home.path());
  ASSERT_TRUE(other);
  ASSERT_FALSE(other->SetConnection("https://b", "theirs", "sso", ""));
  ASSERT_FALSE(other->Save());

  ASSERT_FALSE(data->SetConnection("https://a.snowflake.app", "s", "snowflake", "dev"));
  ASSERT_FALSE(data->Save());
  ASSERT_FALSE(data->SetConnection("https://a", "new", "sso", ""));
  ASSERT_FALSE(data->Save());
  Result<TokenFileData> back = LoadTokenFile(home.path());
  ASSERT_TRUE(back);
  ASSERT_EQ(back->Connections.size(), 3u);
  const authConnection* a = back->FindConnectionData("https://a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Token, "new");
  EXPECT_EQ(a->AuthType, "sso");
  ASSERT_NE(back->FindConnectionData("https://b"), nullptr);
  EXPECT_EQ(back->FindConnectionData("https://b")->Token, "theirs");
  EXPECT_EQ(back->FindConnectionData("https://a.snowflake.app")->SnowflakeConnection, "dev");
  EXPECT_EQ(back->FindConnectionData("https://a/"), nullptr);
}

TEST(TokenFile, ConcurrentLoginsKeepEveryEntry) {
  qv::testing::TempDir home;
  ASSERT_TRUE(LoadTokenFile(home.path()));
  constexpr int kProcs = 4, kLogins = 15;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = ::fork();
    if (pid == 0) {
      for (int i = 0; i < kLogins; ++i) {
        Result<TokenFileData> d = LoadTokenFile(home.path());
        if (!d) ::_exit(2);
        std::string addr = "https://h" + std::to_string(p) + "-" + std::to_string(i);
        if (d->SetConnection(addr, "t", "classic", "") || d->Save()) ::_exit(3);
      }
      ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  Result<TokenFileData> back = LoadTokenFile(home.path());
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->Connections.size(), static_cast<size_t>(kProcs * kLogins));
}

TEST(TokenFile, FailuresOfLoadingAndSaving) {
  qv::testing::TempDir t;
  std::string not_a_folder = t.Write("plain", "x");
  Result<TokenFileData> r = LoadTokenFile(not_a_folder);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "unable to create token directory: mkdir " + not_a_folder + ": not a directory");

  t.Mkdir("h1/.jqd/tokens.toml");
  r = LoadTokenFile(t / "h1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "unable to read token file: read " + (t / "h1/.jqd/tokens.toml") + ": is a directory");

  t.Write("h2/.jqd/tokens.toml", "[[connections]]\naddress = \n");
  r = LoadTokenFile(t / "h2");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("unable to parse token file: toml: line 2")) << r.error().Message();

  // Text that TOML cannot hold is refused before the file is touched.
  r = LoadTokenFile(t / "h3");
  ASSERT_TRUE(r);
  r->Connections = {{"https://x", "ok", "", "classic"}};
  ASSERT_FALSE(r->Save());
  r->Connections = {{"https://x", "bad\xff", "", "classic"}};
  Error err = r->Save();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "unable to encode token file: toml: value of \"token\" is not valid UTF-8");
  EXPECT_EQ(io::ReadFile(r->Path).value(),
            "[[connections]]\naddress = \"https://x\"\ntoken = \"ok\"\nauth_type = \"classic\"\n");

  // A folder that has gone away.
  r->Connections = {{"https://x", "ok", "", "classic"}};
  r->Path = t / "gone/tokens.toml";
  err = r->Save();
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Message().starts_with("unable to lock token file: open " + (t / "gone/tokens.toml.lock")))
      << err.Message();
}

}  // namespace
}  // namespace qv::connection

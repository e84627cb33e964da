#include "foundation/io/read_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "foundation/testing/temp_dir.h"

namespace qv::io {
namespace {

// A read of a pipe whose writer never comes or never ends a line would wait for good, so a read the
// context should end is held only to a bound that tells ending from never, with a loaded machine's margin.
constexpr auto kEndsAtOnce = std::chrono::seconds(30);

TEST(ReadFile, ContentAndErrors) {
  testing::TempDir dir;
  std::string content(20000, 'x');
  content += "end";
  const std::string file = dir.Write("f.txt", content);
  auto got = ReadFile(file);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, content);

  auto missing = ReadFile(dir.path() + "/none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "open " + dir.path() + "/none: no such file or directory");
  EXPECT_TRUE(IsNotExist(missing.error()));

  auto folder = ReadFile(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().Message(), "read " + dir.path() + ": is a directory");

  // The system sees a path only up to a NUL byte: such a path must not open the file before it.
  const std::string with_nul = file + std::string("\0.bak", 5);
  auto nul = ReadFile(with_nul);
  ASSERT_FALSE(nul) << "read " << nul->size() << " bytes of " << file;
  EXPECT_EQ(nul.error().Message(), "open " + with_nul + ": invalid argument");
}

TEST(ReadSmallFile, BoundedAndRefusals) {
  testing::TempDir dir;
  const std::string exact = dir.Write("exact", std::string(64, 'x'));
  const std::string over = dir.Write("over", std::string(65, 'x'));
  const std::string sparse = dir.Write("sparse");
  ASSERT_EQ(::truncate(sparse.c_str(), off_t{100} << 30), 0);
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = dir / "link";
  ASSERT_EQ(::symlink("/dev/zero", link.c_str()), 0);

  struct Case {
    std::string path;
    SmallFileRules rules;
    std::string want;  // the content, or the error's message after "!"
  };
  const Case cases[] = {
      {exact, {64}, std::string(64, 'x')},
      {over, {64}, "!read " + over + ": larger than 64B"},
      {sparse, {}, "!read " + sparse + ": larger than 4MB"},
      {"/dev/zero", {}, "!read /dev/zero: larger than 4MB"},
      {"/dev/zero", {1000}, "!read /dev/zero: larger than 1000B"},
      {"/dev/null", {}, ""},
      {dir.path(), {}, "!read " + dir.path() + ": is a directory"},
      {dir / "none", {}, "!open " + dir.path() + "/none: no such file or directory"},
      // What the program keeps itself is a regular file or nothing; a pipe is refused without a wait.
      {link, {kSmallFileLimit, true}, "!read " + link + ": not a regular file"},
      {fifo, {kSmallFileLimit, true}, "!read " + fifo + ": not a regular file"},
      {exact, {kSmallFileLimit, true}, std::string(64, 'x')},
      {dir.path(), {kSmallFileLimit, true}, "!read " + dir.path() + ": is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result<std::string> got = ReadSmallFile(sync::Background(), c.path, c.rules);
    if (c.want.starts_with("!")) {
      ASSERT_FALSE(got) << got->size() << " bytes";
      EXPECT_EQ(got.error().Message(), c.want.substr(1));
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(ReadInputFile, DevicesRefusedHugeFilesRefusedByTheirSize) {
  testing::TempDir dir;
  const std::string file = dir.Write("rules.json", "[]");
  const std::string sparse = dir.Write("sparse");
  ASSERT_EQ(::truncate(sparse.c_str(), off_t{100} << 30), 0);
  const std::string link = dir / "link";
  ASSERT_EQ(::symlink("/dev/zero", link.c_str()), 0);
  struct Case {
    std::string path;
    std::string want;  // the content, or the error's message after "!"
  };
  const Case cases[] = {
      {file, "[]"},
      {"/dev/zero", "!read /dev/zero: is a device"},
      {link, "!read " + link + ": is a device"},
      {"/dev/null", "!read /dev/null: is a device"},
      {sparse, "!read " + sparse + ": larger than 256MB"},
      {dir.path(), "!read " + dir.path() + ": is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result<std::string> got = ReadInputFile(sync::Background(), c.path);
    if (c.want.starts_with("!")) {
      ASSERT_FALSE(got) << got->size() << " bytes";
      EXPECT_EQ(got.error().Message(), c.want.substr(1));
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    }
  }
  // A pipe is read as a file is, and waited on with the context.
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto [ctx, cancel] = sync::WithCancel(sync::Background());
  cancel();
  Result<std::string> got = ReadInputFile(ctx, fifo);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "context canceled");
}

TEST(ReadSmallFile, PipeWithoutAWriterEndsWithTheContext) {
  testing::TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto [ctx, cancel] = sync::WithCancel(sync::Background());
  std::chrono::steady_clock::time_point cancelled;
  std::thread canceller([&, cancel = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancelled = std::chrono::steady_clock::now();
    cancel();
  });
  Result<std::string> got = ReadSmallFile(ctx, fifo);
  const auto ended = std::chrono::steady_clock::now();
  canceller.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "context canceled");
  EXPECT_LT(ended - cancelled, kEndsAtOnce);
}

TEST(ReadSmallFile, PipeIsReadOnceItsWriterComes) {
  testing::TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The writer opens after the reader: a read before it came would see an end at once.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "secret", 6), 6);
    ::close(fd);
  });
  Result<std::string> got = ReadSmallFile(sync::Background(), fifo);
  writer.join();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, "secret");
}

TEST(ReadSmallFd, EndlessPipeIsCutAtTheLimit) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::thread writer([fd = fds[1]] {
    // Its write after the reader has gone fails with EPIPE instead of raising the signal.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    const std::string chunk(4096, 'z');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    ::close(fd);
  });
  Result<std::string> got = ReadSmallFd(sync::Background(), fds[0], "/dev/stdin", 10000);
  ::close(fds[0]);  // the writer's next write fails and it ends
  writer.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "read /dev/stdin: larger than 10000B");
}

// What is left on fd for the next reader, to its end.
// want: the line, or the error's message after "!".
void ExpectLine(const Result<std::string>& got, const std::string& want) {
  if (want.starts_with("!")) {
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error().Message(), want.substr(1));
  } else {
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, want);
  }
}

std::string Rest(int fd) {
  std::string rest;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) rest.append(buf, static_cast<size_t>(n));
  return rest;
}

TEST(ReadSmallLine, OneLineAtMostTheLimitAndNothingAfterIt) {
  testing::TempDir dir;
  struct Case {
    std::string input;
    size_t limit;
    std::string want;  // the line, or the error's message after "!"
    std::string rest;  // what is left for the next reader
  };
  // Longer than what the reader takes in one go, and with a line feed past its first block.
  const std::string lng(150000, 'v');
  const Case cases[] = {
      {"yes\nmore\n", 8, "yes\n", "more\n"},
      {"no line feed", 100, "no line feed", ""},
      {"", 8, "", ""},
      {"\n", 8, "\n", ""},
      // The limit counts the bytes before the line feed.
      {"12345678\nrest", 8, "12345678\n", "rest"},
      {"12345678", 8, "12345678", ""},
      {"123456789\n", 8, "!read /dev/stdin: larger than 8B", "\n"},
      {lng + "\nrest\nmore", kSmallFileLimit, lng + "\n", "rest\nmore"},
      {lng, kSmallFileLimit, lng, ""},
      {lng + "\n", lng.size(), lng + "\n", ""},
      {lng + "w\nrest", lng.size(), "!read /dev/stdin: larger than 150000B", "\nrest"},
  };
  for (const Case& c : cases) {
    for (const bool piped : {false, true}) {
      SCOPED_TRACE(c.input.substr(0, 20) + (piped ? " (piped)" : " (file)"));
      int fd = -1;
      std::thread writer;
      if (piped) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        fd = fds[0];
        // Written in pieces, so that the reader also finds a part of a line waiting.
        writer = std::thread([w = fds[1], &c] {
          for (size_t at = 0; at < c.input.size(); at += 40000) {
            const std::string piece = c.input.substr(at, 40000);
            EXPECT_EQ(::write(w, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
          }
          ::close(w);
        });
      } else {
        const std::string file = dir.Write("in", c.input);
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      }
      ASSERT_GE(fd, 0);
      Result<std::string> got = ReadSmallLine(sync::Background(), fd, "/dev/stdin", c.limit);
      ExpectLine(got, c.want);
      EXPECT_EQ(Rest(fd), c.rest);
      if (writer.joinable()) writer.join();
      ::close(fd);
    }
  }
  const int zero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(zero, 0);
  Result<std::string> endless = ReadSmallLine(sync::Background(), zero, "/dev/stdin", 1000);
  ::close(zero);
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().Message(), "read /dev/stdin: larger than 1000B");
}

TEST(ReadSmallLine, AnotherReaderTakingBytesBetweenTheLookAndTheReadFails) {
  testing::TempDir dir;
  const std::string shared = "!read /dev/stdin: another program is reading the same input: no line was read whole";
  struct Case {
    std::string input;
    size_t taken;      // the bytes the other reader takes once the line has been looked at
    std::string want;  // the line, or the error's message after "!"
  };
  const Case cases[] = {
      {"secret-value\n", 0, "secret-value\n"},
      {"secret-value\n", 4, shared},         // the head of the only line
      {"secret-value\n", 12, shared},        // all of it but its line feed
      {"secret-value", 4, shared},            // a last line without a line feed
      {"secret-value\nnext\n", 4, shared},   // the read reaches into the next line
  };
  enum Kind { kFile, kPipe, kSocketPair };
  for (const Case& c : cases) {
    for (const Kind kind : {kFile, kPipe, kSocketPair}) {
      SCOPED_TRACE(c.input + " taken " + std::to_string(c.taken) + " kind " + std::to_string(kind));
      int fds[2] = {-1, -1};
      if (kind == kFile) {
        fds[0] = ::open(dir.Write("in", c.input).c_str(), O_RDONLY | O_CLOEXEC);
      } else {
        ASSERT_EQ(kind == kPipe ? ::pipe(fds) : ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        ASSERT_EQ(::write(fds[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
        ::close(fds[1]);
      }
      ASSERT_GE(fds[0], 0);
      size_t took = 0;
      SetLineReadHookForTesting([&](int fd) {
        if (took > 0 || c.taken == 0) return;
        std::string head(c.taken, '\0');
        took = static_cast<size_t>(::read(fd, head.data(), head.size()));
      });
      Result<std::string> got = ReadSmallLine(sync::Background(), fds[0], "/dev/stdin");
      SetLineReadHookForTesting(nullptr);
      ::close(fds[0]);
      EXPECT_EQ(took, c.taken);
      ExpectLine(got, c.want);
    }
  }
}

TEST(ReadSmallLine, PipeWithoutALineEndsWithTheContext) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "half", 4), 4);  // a line begun, never ended: the writer stays
  auto [ctx, cancel] = sync::WithCancel(sync::Background());
  std::chrono::steady_clock::time_point cancelled;
  std::thread canceller([&, cancel = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancelled = std::chrono::steady_clock::now();
    cancel();
  });
  Result<std::string> got = ReadSmallLine(ctx, fds[0], "/dev/stdin");
  const auto ended = std::chrono::steady_clock::now();
  canceller.join();
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "context canceled");
  EXPECT_LT(ended - cancelled, kEndsAtOnce);
}

}  // namespace
}  // namespace qv::io

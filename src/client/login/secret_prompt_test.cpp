#include "client/login/secret_prompt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace qv::login {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal: the test types on the master side, the reader reads the slave side.
class Pty {
 public:
  Pty() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) master_ = slave_ = -1;
  }
  ~Pty() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  bool ok() const { return master_ >= 0; }
  int slave() const { return slave_; }
  void Type(std::string_view s) const { ASSERT_EQ(::write(master_, s.data(), s.size()), ssize_t(s.size())); }
  // What the terminal showed (its echo) within a short wait.
  std::string Shown() const {
    std::string out;
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, 20) > 0) {
      char buf[256];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  // The reader has turned echo off (it is then waiting for input).
  bool WaitForEchoOff() const {
    for (int i = 0; i < 2000 && Echoing(); ++i) std::this_thread::sleep_for(1ms);
    return !Echoing();
  }
  bool Echoing() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return (t.c_lflag & ECHO) != 0;
  }

 private:
  int master_ = -1, slave_ = -1;
};

TEST(ReadSecretLine, LinesFromATerminalWithoutEcho) {
  struct Case {
    std::string typed, line;
  };
  for (const Case& c : std::vector<Case>{
           {"s3cret\n", "s3cret"},
           {"s3cret\r", "s3cret"},  // the terminal turns the return key into a line feed
           {"ab\bc\n", "ac"},
           {"\b\bx\n", "x"},
           {"\n", ""},
           {"tok en=1;$x\nnext\n", "tok en=1;$x"},
       }) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_TRUE(pty.Echoing());
    Result<std::string> got = Error::New("not read");
    std::thread reader([&] { got = ReadSecretLine(sync::Background(), pty.slave()); });
    ASSERT_TRUE(pty.WaitForEchoOff());
    pty.Type(c.typed);
    reader.join();
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, c.line);
    EXPECT_EQ(pty.Shown().find_first_not_of("\r\n"), std::string::npos) << "echoed: " << c.typed;
    EXPECT_TRUE(pty.Echoing()) << "echo not restored";
  }
}

TEST(ReadSecretLine, EndsOfInput) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  pty.Type("\x04");  // end of input at the start of a line
  Result<std::string> eof = ReadSecretLine(sync::Background(), pty.slave());
  ASSERT_FALSE(eof);
  EXPECT_EQ(eof.error().Message(), "EOF");

  pty.Type("abc\x04\x04");  // the first hands over the bytes, the second is the end; they count
  Result<std::string> partial = ReadSecretLine(sync::Background(), pty.slave());
  ASSERT_TRUE(partial) << partial.error().Message();
  EXPECT_EQ(*partial, "abc");

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Result<std::string> piped = ReadSecretLine(sync::Background(), fds[0]);
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_FALSE(piped);
  EXPECT_EQ(piped.error().Message(), "inappropriate ioctl for device");
}

TEST(ReadSecretLine, CancelledWhileWaiting) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  auto [ctx, cancel] = sync::WithCancel(sync::Background());
  std::thread later([cancel = cancel] {
    std::this_thread::sleep_for(20ms);
    cancel();
  });
  Result<std::string> got = ReadSecretLine(ctx, pty.slave());
  later.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "context canceled");
  EXPECT_TRUE(pty.Echoing());
}

}  // namespace
}  // namespace qv::login

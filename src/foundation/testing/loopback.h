// Loopback TCP ports for tests: a listening socket on 127.0.0.1 at an ephemeral port, and a port that
// nothing listens on. Header only: used by test binaries, linked into nothing else.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace qv::testing {

// A socket bound to 127.0.0.1 at an ephemeral port and listening (backlog as given); -1 on failure.
// The port is stored in *port. The caller closes the socket.
inline int ListenLoopback(int* port, int backlog = 16) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// A loopback port that was free a moment ago and has nothing listening on it.
inline int ClosedLoopbackPort() {
  int port = 0;
  int fd = ListenLoopback(&port, 1);
  if (fd >= 0) ::close(fd);
  return port;
}

// A peer that never says a word: the kernel takes its connections (as many as the backlog holds;
// the next ones wait unanswered) and nobody reads them. Closed, with its own connections, when it goes.
class SilentPeer {
 public:
  explicit SilentPeer(int backlog = 16) : fd_(ListenLoopback(&port_, backlog)) {}
  ~SilentPeer() {
    for (int fd : fds_) ::close(fd);
    if (fd_ >= 0) ::close(fd_);
  }
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;

  bool ok() const { return fd_ >= 0; }
  int port() const { return port_; }
  // Opens a connection to it and keeps it open: with backlog 0 the one that fills the queue.
  bool Fill() {
    int c = ::socket(AF_INET, SOCK_STREAM, 0);
    if (c < 0) return false;
    fds_.push_back(c);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }

 private:
  int port_ = 0;
  int fd_ = -1;
  std::vector<int> fds_;
};

}  // namespace qv::testing

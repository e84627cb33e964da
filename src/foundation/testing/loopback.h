// Loopback TCP ports for tests: a listening socket on 127.0.0.1 at an ephemeral port, and a port that
// nothing listens on. Header only: used by test binaries, linked into nothing else.
#pragma once

#include <vector>

#include "platform/loopback.h"

namespace qv::testing {

// A socket bound to 127.0.0.1 at an ephemeral port and listening (backlog as given); kNoSocket on
// failure. The port is stored in *port. The caller closes the socket.
inline platform::Socket ListenLoopback(int* port, int backlog = 16) {
  Result<platform::Socket> s = platform::ListenLoopback(backlog, port);
  return s ? *s : platform::kNoSocket;
}

// A loopback port that was free a moment ago and has nothing listening on it.
inline int ClosedLoopbackPort() {
  int port = 0;
  const platform::Socket s = ListenLoopback(&port, 1);
  if (s != platform::kNoSocket) platform::CloseSocket(s);
  return port;
}

// A peer that never says a word: the kernel takes its connections (as many as the backlog holds;
// the next ones wait unanswered) and nobody reads them. Closed, with its own connections, when it goes.
class SilentPeer {
 public:
  explicit SilentPeer(int backlog = 16) : socket_(ListenLoopback(&port_, backlog)) {}
  ~SilentPeer() {
    for (platform::Socket s : connections_) platform::CloseSocket(s);
    if (ok()) platform::CloseSocket(socket_);
  }
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;

  bool ok() const { return socket_ != platform::kNoSocket; }
  int port() const { return port_; }
  // Opens a connection to it and keeps it open: with backlog 0 the one that fills the queue.
  bool Fill() {
    Result<platform::Socket> c = platform::ConnectLoopback(port_);
    if (!c) return false;
    connections_.push_back(*c);
    return true;
  }

 private:
  int port_ = 0;
  platform::Socket socket_ = platform::kNoSocket;
  std::vector<platform::Socket> connections_;
};

}  // namespace qv::testing

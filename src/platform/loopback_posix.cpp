/*
 * Wraps the system's TCP calls, turning failed setup, waits and transfers into errors built from
 * errno. A test listens, connects to the port reported, accepts, then moves bytes with calls that
 * may transfer less than asked. The caller owns each descriptor returned and gives it up with
 * CloseSocket.
 */
#include "platform/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace qv::platform {

namespace {

int Fd(Socket s) { return static_cast<int>(s); }

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Builds the error first, since close may overwrite errno. Callers pass -1 when there is no
// descriptor to give up.
Error Failed(const char* op, int fd) {
  Error err = NewSyscallError(op, errno);
  if (fd >= 0) ::close(fd);
  return err;
}

}  // namespace

Result<Socket> ListenLoopback(int backlog, int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Failed("listen", -1);
  // Port 0 lets the system pick a free one; getsockname then writes the choice back into a, from
  // which *port is read.
  sockaddr_in a = LoopbackAddress(0);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return Failed("listen", fd);
  *port = ntohs(a.sin_port);
  return Socket{fd};
}

Result<Socket> ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Failed("connect", -1);
  const sockaddr_in a = LoopbackAddress(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return Failed("connect", fd);
  return Socket{fd};
}

Result<Socket> AcceptConnection(Socket listener) {
  for (;;) {
    const int fd = ::accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return Socket{fd};
    // A signal that interrupts the wait is not a failure, so the call is repeated. The listener
    // stays open on error because it belongs to the caller.
    if (errno != EINTR) return Failed("accept", -1);
  }
}

Result<std::size_t> ReceiveSome(Socket s, void* buf, std::size_t n) {
  for (;;) {
    const ssize_t got = ::recv(Fd(s), buf, n, 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return NewSyscallError("read", errno);
  }
}

Result<std::size_t> SendSome(Socket s, const void* buf, std::size_t n) {
  for (;;) {
    // Without MSG_NOSIGNAL, sending to a closed peer raises SIGPIPE, which by default ends the
    // process; with it the call fails with EPIPE.
    const ssize_t sent = ::send(Fd(s), buf, n, MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (errno != EINTR) return NewSyscallError("write", errno);
  }
}

void ShutdownSocket(Socket s) { ::shutdown(Fd(s), SHUT_RDWR); }

void CloseSocket(Socket s) { ::close(Fd(s)); }

}  // namespace qv::platform

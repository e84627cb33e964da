#include "platform/loopback.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <climits>

namespace qv::platform {

namespace {

SOCKET Handle(Socket s) { return static_cast<SOCKET>(s); }

// The socket library is started once for the process, on first use, and left running.
bool Started() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u_short>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// The socket library's codes have texts of their own among ours.
Error Failed(const char* op, SOCKET s) {
  Error err = NewSyscallError(op, WSAGetLastError());
  if (s != INVALID_SOCKET) closesocket(s);
  return err;
}

// A socket that no program this one starts inherits.
SOCKET NewSocket() {
  return WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

// One call takes an int count.
int Count(std::size_t n) { return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n); }

}  // namespace

Result<Socket> ListenLoopback(int backlog, int* port) {
  if (!Started()) return Failed("listen", INVALID_SOCKET);
  const SOCKET s = NewSocket();
  if (s == INVALID_SOCKET) return Failed("listen", INVALID_SOCKET);
  sockaddr_in a = LoopbackAddress(0);
  int len = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, backlog) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return Failed("listen", s);
  *port = ntohs(a.sin_port);
  return static_cast<Socket>(s);
}

Result<Socket> ConnectLoopback(int port) {
  if (!Started()) return Failed("connect", INVALID_SOCKET);
  const SOCKET s = NewSocket();
  if (s == INVALID_SOCKET) return Failed("connect", INVALID_SOCKET);
  const sockaddr_in a = LoopbackAddress(port);
  if (connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return Failed("connect", s);
  return static_cast<Socket>(s);
}

Result<Socket> AcceptConnection(Socket listener) {
  const SOCKET s = accept(Handle(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return Failed("accept", INVALID_SOCKET);
  return static_cast<Socket>(s);
}

Result<std::size_t> ReceiveSome(Socket s, void* buf, std::size_t n) {
  const int got = recv(Handle(s), static_cast<char*>(buf), Count(n), 0);
  if (got == SOCKET_ERROR) return NewSyscallError("read", WSAGetLastError());
  return static_cast<std::size_t>(got);
}

Result<std::size_t> SendSome(Socket s, const void* buf, std::size_t n) {
  const int sent = send(Handle(s), static_cast<const char*>(buf), Count(n), 0);
  if (sent == SOCKET_ERROR) return NewSyscallError("write", WSAGetLastError());
  return static_cast<std::size_t>(sent);
}

// A listening socket cannot be shut down there (it is not connected); closing it is what ends a wait
// in accept, and the callers close after they shut down.
void ShutdownSocket(Socket s) { shutdown(Handle(s), SD_BOTH); }

void CloseSocket(Socket s) { closesocket(Handle(s)); }

}  // namespace qv::platform

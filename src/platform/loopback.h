// TCP on the loopback address, for the small peers that tests stand up (HTTP doubles, ports that refuse
// or never answer). A socket is a descriptor on POSIX; on Windows it is the socket library's handle,
// which the C runtime's read, write and close do not take, so sockets have calls of their own here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/errors.h"

namespace qv::platform {

using Socket = std::intptr_t;
constexpr Socket kNoSocket = -1;

// A socket bound to 127.0.0.1 at an ephemeral port and listening with the backlog given; its port in
// *port ("listen: reason" whichever step failed). Closed in every program this one starts.
Result<Socket> ListenLoopback(int backlog, int* port);
// A connection to 127.0.0.1 at port ("connect: reason").
Result<Socket> ConnectLoopback(int port);
// Waits for the next connection to a listening socket ("accept: reason"); it fails once another thread
// shuts the listener down or closes it.
Result<Socket> AcceptConnection(Socket listener);
// Receives up to n bytes: the count, 0 at the end ("read: reason").
Result<std::size_t> ReceiveSome(Socket s, void* buf, std::size_t n);
// Sends up to n bytes: the count sent, which may be short ("write: reason"). A peer gone away is an
// error, never a signal.
Result<std::size_t> SendSome(Socket s, const void* buf, std::size_t n);
// Ends both directions, so that a wait in another thread (a receive, an accept) returns.
void ShutdownSocket(Socket s);
void CloseSocket(Socket s);

}  // namespace qv::platform

// Network names and numbers: the host's own name and the numeric forms of addresses.
#pragma once

#include <string>

#include "foundation/errors.h"

namespace qv::platform {

// inet_pton for AF_INET (out: 4 bytes) and AF_INET6 (out: 16 bytes); true when text is one.
bool ParseIPv4(const std::string& text, unsigned char out[4]);
bool ParseIPv6(const std::string& text, unsigned char out[16]);
// Whether the system keeps the certificates it trusts in a store of its own (Windows) rather than in
// the files that TLS libraries read by default.
extern const bool kCertificateStoreOfItsOwn;

// The code a connection's failure carries when the system gave up waiting for the peer's answer (its
// SYNs unanswered): ETIMEDOUT, or on Windows the socket library's own, as libcurl reports it there.
extern const int kConnectTimedOut;

// Whether the server's local socket can be reached from here: the server runs on Linux and keeps its
// socket in its Linux file layout, which a Windows machine does not have.
extern const bool kReachesLocalServer;

// The host's own name ("gethostname: reason" on failure).
Result<std::string> HostName();

}  // namespace qv::platform

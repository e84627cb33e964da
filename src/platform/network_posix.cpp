/*
 * Answers the network questions with inet_pton, gethostname and constants fixed for POSIX systems.
 */
#include "platform/network.h"

#include <arpa/inet.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

namespace qv::platform {

const bool kReachesLocalServer = true;
const bool kCertificateStoreOfItsOwn = false;
const int kConnectTimedOut = ETIMEDOUT;

bool ParseIPv4(const std::string& text, unsigned char out[4]) { return ::inet_pton(AF_INET, text.c_str(), out) == 1; }

bool ParseIPv6(const std::string& text, unsigned char out[16]) {
  return ::inet_pton(AF_INET6, text.c_str(), out) == 1;
}

Result<std::string> HostName() {
  // The extra byte leaves room for the terminating null after a name of the greatest length.
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host) != 0) return NewSyscallError("gethostname", errno);
  return std::string(host);
}

}  // namespace qv::platform

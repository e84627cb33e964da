#include "errors/os_error.h"

#include <io.h>
#include <string.h>
#include <winsock2.h>

#include <cerrno>

namespace qv::platform {

namespace {

// The texts the C runtime lacks (it knows only the classic codes) or words otherwise: the network's,
// given both as its POSIX codes and as the socket library's own, which is what curl reports here.
struct CodeText {
  int posix;
  int socket;
  const char* text;
};
constexpr CodeText kNetworkTexts[] = {
    {ECONNREFUSED, WSAECONNREFUSED, "Connection refused"},
    {ECONNRESET, WSAECONNRESET, "Connection reset by peer"},
    {ECONNABORTED, WSAECONNABORTED, "Software caused connection abort"},
    {ETIMEDOUT, WSAETIMEDOUT, "Connection timed out"},
    {ENETUNREACH, WSAENETUNREACH, "Network is unreachable"},
    {EHOSTUNREACH, WSAEHOSTUNREACH, "No route to host"},
    {ENETDOWN, WSAENETDOWN, "Network is down"},
    {ENETRESET, WSAENETRESET, "Network dropped connection on reset"},
    {EADDRINUSE, WSAEADDRINUSE, "Address already in use"},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL, "Cannot assign requested address"},
    {ENOTCONN, WSAENOTCONN, "Transport endpoint is not connected"},
    {EWOULDBLOCK, WSAEWOULDBLOCK, "Resource temporarily unavailable"},
    {EINPROGRESS, WSAEINPROGRESS, "Operation now in progress"},
    {EALREADY, WSAEALREADY, "Operation already in progress"},
    {ENOTSOCK, WSAENOTSOCK, "Socket operation on non-socket"},
    {EMSGSIZE, WSAEMSGSIZE, "Message too long"},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT, "Address family not supported by protocol"},
    {EINTR, WSAEINTR, "Interrupted system call"},
    {EACCES, WSAEACCES, "Permission denied"},
    {0, WSAESHUTDOWN, "Cannot send after transport endpoint shutdown"},
    {0, WSAEHOSTDOWN, "Host is down"},
    {EIO, 0, "Input/output error"},
    {ENOTTY, 0, "Inappropriate ioctl for device"},
    {ENXIO, 0, "No such device or address"},
};

}  // namespace

std::string ErrorCodeText(int code) {
  for (const CodeText& c : kNetworkTexts)
    if ((c.posix != 0 && code == c.posix) || (c.socket != 0 && code == c.socket)) return c.text;
  char buf[256];
  if (strerror_s(buf, sizeof buf, code) != 0) return "unknown error";
  return buf;
}

void WriteStandardErrorRaw(std::string_view text) {
  // The C runtime takes the count as an unsigned int; a last message is never near that size.
  const int ignored = ::_write(2, text.data(), static_cast<unsigned>(text.size()));
  static_cast<void>(ignored);
}

}  // namespace qv::platform

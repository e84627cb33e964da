/*
 * Answers the network questions on Windows with inet_pton, the computer's DNS host name and fixed
 * constants.
 */
#include "platform/network.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cerrno>

#include "platform/windows_text.h"

namespace qv::platform {

const bool kReachesLocalServer = false;
const bool kCertificateStoreOfItsOwn = true;
const int kConnectTimedOut = WSAETIMEDOUT;

bool ParseIPv4(const std::string& text, unsigned char out[4]) { return ::inet_pton(AF_INET, text.c_str(), out) == 1; }

bool ParseIPv6(const std::string& text, unsigned char out[16]) {
  return ::inet_pton(AF_INET6, text.c_str(), out) == 1;
}

Result<std::string> HostName() {
  // The socket library's gethostname needs it started; the computer's name needs nothing.
  wchar_t buf[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
  // On entry n is the buffer's capacity including the terminator; on success it becomes the length
  // without it, so the string is built from exactly n wide characters.
  if (!GetComputerNameExW(ComputerNameDnsHostname, buf, &n))
    return NewSyscallError("gethostname", ErrnoOfWindowsError(GetLastError()));
  return Narrow(std::wstring(buf, n));
}

}  // namespace qv::platform

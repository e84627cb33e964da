// Network names and numbers: the host's own name and the numeric forms of addresses.
#pragma once

#include <string>

namespace qv::platform {

// inet_pton for AF_INET (out: 4 bytes) and AF_INET6 (out: 16 bytes); true when text is one.
bool ParseIPv4(const std::string& text, unsigned char out[4]);
bool ParseIPv6(const std::string& text, unsigned char out[16]);
// 0 or the error code.
int HostName(std::string* name);

}  // namespace qv::platform

// Windows helpers of this layer's own files: UTF-8 to and from the system's UTF-16, and its error
// codes as the POSIX codes the layer reports.
#pragma once

#include <string>

namespace qv::platform {

std::wstring Widen(const std::string& s);
std::string Narrow(const std::wstring& s);
// A GetLastError code as the nearest POSIX error code.
int ErrnoOfWindowsError(unsigned long code);

}  // namespace qv::platform

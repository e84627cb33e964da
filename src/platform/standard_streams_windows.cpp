#include "platform/standard_streams.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <initializer_list>

namespace qv::platform {

void UseBinaryStandardStreams() {
  for (int fd : {0, 1, 2}) (void)::_setmode(fd, _O_BINARY);  // fails only for a stream that is not open
}

void OpenClosedStandardDescriptors() {
  // Asked of the system rather than of the C library, whose checks of a descriptor that is not open may
  // end the program.
  constexpr DWORD kHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int fd = 0; fd <= 2; ++fd) {
    HANDLE h = GetStdHandle(kHandles[fd]);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) continue;
    const int null = ::_open("NUL", (fd == 0 ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
    if (null < 0) continue;
    if (null != fd) {
      (void)::_dup2(null, fd);
      ::_close(null);
    }
    SetStdHandle(kHandles[fd], reinterpret_cast<HANDLE>(::_get_osfhandle(fd)));
  }
}

}  // namespace qv::platform

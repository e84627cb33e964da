/*
 * Builds a FileState from a Windows handle, taken from a C runtime descriptor or opened briefly
 * for a path. Both ways end in StateOfHandle, whose errno-style code becomes a "stat" path error.
 */
#include "platform/file_identity.h"

#include <io.h>
#include <windows.h>

#include <cerrno>

#include "platform/windows_text.h"

namespace qv::platform {
namespace {

// A file time (100 ns since 1601) as nanoseconds since 1970.
std::int64_t UnixNanos(LARGE_INTEGER t) { return (t.QuadPart - 116444736000000000LL) * 100; }

// Returns 0 or an errno value. Two queries are needed because the first has no change time and the
// second no volume, index or size; both finish before *state is touched, so a failure leaves it
// unchanged.
int StateOfHandle(HANDLE h, FileState* state) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return ErrnoOfWindowsError(GetLastError());
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return ErrnoOfWindowsError(GetLastError());
  // The index and the size come as 32-bit halves: a high half of 1 and a low half of 5 make
  // 4294967301.
  state->identity = {info.dwVolumeSerialNumber,
                     (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  state->size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  state->modified = UnixNanos(basic.LastWriteTime);
  state->changed = UnixNanos(basic.ChangeTime);
  return 0;
}

}  // namespace

Error FileStateOf(int fd, FileState* state, std::string_view name) {
  // The handle still belongs to the descriptor, so it isn't closed here.
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  const int code = h == INVALID_HANDLE_VALUE ? EBADF : StateOfHandle(h, state);
  return code == 0 ? Error() : NewPathError("stat", name, code);
}

Error FileStateAt(const std::string& path, FileState* state) {
  // Attributes alone are read, so the open disturbs no other program's use of the file; the flag lets a
  // folder open too.
  HANDLE h = CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return NewPathError("stat", path, ErrnoOfWindowsError(GetLastError()));
  const int code = StateOfHandle(h, state);
  // The handle was opened here and is closed whether or not the queries succeeded; code already
  // holds the error by then.
  CloseHandle(h);
  return code == 0 ? Error() : NewPathError("stat", path, code);
}

}  // namespace qv::platform

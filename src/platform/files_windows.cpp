#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "platform/windows_text.h"

namespace qv::platform {

const int kOpenFlags = _O_BINARY | _O_NOINHERIT;
const int kOpenNoFollow = 0;
const int kOpenNonBlock = 0;

int MakeDirectory(const std::string& path, unsigned) {
  return ::_wmkdir(Widen(path).c_str()) == 0 ? 0 : errno;
}

int LinkStatus(const std::string& path, struct stat* st) { return ::stat(path.c_str(), st) == 0 ? 0 : errno; }

bool IsSymbolicLink(const struct stat&) { return false; }

int SyncFile(int fd) { return ::_commit(fd) == 0 ? 0 : errno; }

int SetFileMode(int fd, unsigned mode) {
  // Only the owner's write bit has a meaning: without it the file is read-only.
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return EBADF;
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) return ErrnoOfWindowsError(GetLastError());
  if (mode & 0200) {
    info.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  } else {
    info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
  }
  if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info)) return ErrnoOfWindowsError(GetLastError());
  return 0;
}

int ReplaceFile(const std::string& from, const std::string& to) {
  // rename of the C library refuses an existing target here.
  if (MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  return ErrnoOfWindowsError(GetLastError());
}

std::int64_t ReadAt(int fd, void* buf, std::size_t n, std::int64_t offset) {
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xffffffffu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD got = 0;
  DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  if (!ReadFile(h, buf, want, &got, &at)) {
    DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF) return 0;
    errno = ErrnoOfWindowsError(code);
    return -1;
  }
  return got;
}

std::int64_t ModifiedNanos(const struct stat& st) { return static_cast<std::int64_t>(st.st_mtime) * 1000000000; }

std::int64_t ChangedNanos(const struct stat& st) { return static_cast<std::int64_t>(st.st_ctime) * 1000000000; }

int ExecutablePath(std::string* path) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return ErrnoOfWindowsError(GetLastError());
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);
  }
  *path = Narrow(buf);
  for (char& c : *path)
    if (c == '\\') c = '/';
  return 0;
}

}  // namespace qv::platform

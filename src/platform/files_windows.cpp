// rand_s of the C runtime is declared only when asked for, before any of its headers.
#define _CRT_RAND_S

#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>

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

int RenameReplacing(const std::string& from, const std::string& to) {
  // rename of the C library refuses an existing target here.
  if (MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  return ErrnoOfWindowsError(GetLastError());
}

int OpenForReading(const std::string& path) {
  // Without FILE_SHARE_DELETE the open fails as long as any handle with delete access is open: a file
  // another process has just moved into place stays so until that process closes its handle.
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = ErrnoOfWindowsError(GetLastError());
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    const int code = errno;
    CloseHandle(h);
    errno = code;
  }
  return fd;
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
  // A read at an offset moves the position of a handle opened for ordinary reads: it is put back.
  const __int64 position = ::_lseeki64(fd, 0, SEEK_CUR);
  if (position < 0) return -1;
  const BOOL ok = ReadFile(h, buf, want, &got, &at);
  const DWORD code = ok ? 0 : GetLastError();
  (void)::_lseeki64(fd, position, SEEK_SET);
  if (!ok) {
    if (code == ERROR_HANDLE_EOF) return 0;
    errno = ErrnoOfWindowsError(code);
    return -1;
  }
  return got;
}

std::int64_t ModifiedNanos(const struct stat& st) { return static_cast<std::int64_t>(st.st_mtime) * 1000000000; }

std::int64_t ChangedNanos(const struct stat& st) { return static_cast<std::int64_t>(st.st_ctime) * 1000000000; }

int OpenDirectory(const std::string& path, DIR** dir) {
  *dir = ::opendir(path.c_str());
  return *dir ? 0 : errno;
}

int LockFile(int fd) {
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return EBADF;
  OVERLAPPED from{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &from)) return ErrnoOfWindowsError(GetLastError());
  return 0;
}

int MakeTempFile(std::string* path_template) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::size_t at = path_template->size() - 6;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned int r = 0;
    for (std::size_t i = 0; i < 6; ++i) {
      if (rand_s(&r) != 0) return -1;
      (*path_template)[at + i] = kLetters[r % (sizeof kLetters - 1)];
    }
    int fd = ::_wopen(Widen(*path_template).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | kOpenFlags, _S_IREAD | _S_IWRITE);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

int SyncDirectory(const std::string&, const char**) { return 0; }

void TakeOwnership(int, const struct stat&) {}

int KeepOwner(int, const struct stat&) { return 0; }

bool OwnedByCallerOrFolderOwner(const struct stat&, const struct stat&) { return true; }

std::string ResolvedPath(const std::string& path) {
  HANDLE h = CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::wstring buf(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
  }
  CloseHandle(h);
  if (n == 0 || n >= buf.size()) return {};
  buf.resize(n);
  // The name comes back as "\\?\C:\...": the plain form is the one users and the rest of us know.
  if (buf.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    buf = L"\\\\" + buf.substr(8);
  } else if (buf.rfind(L"\\\\?\\", 0) == 0) {
    buf = buf.substr(4);
  }
  return Narrow(buf);
}

int SetEnvironment(const std::string& name, const std::string& value) {
  return ::_wputenv_s(Widen(name).c_str(), Widen(value).c_str()) == 0 ? 0 : errno;
}

unsigned SetCreationMask(unsigned) { return 0; }

int FileSystemType(const std::string&, std::int64_t*) { return ENOSYS; }

int OwnBySelf(const std::string&) { return 0; }

int MoveIfAbsent(const std::string& from, const std::string& to) {
  if (MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
  return ErrnoOfWindowsError(GetLastError());
}

int HardLink(const std::string& from, const std::string& to) {
  if (CreateHardLinkW(Widen(to).c_str(), Widen(from).c_str(), nullptr)) return 0;
  return ErrnoOfWindowsError(GetLastError());
}

int FileSystemSpaceOf(const std::string&, FileSystemSpace*) { return ENOSYS; }

const char* const kNoFileSystemSpace = "Statfs is not supported on Windows";

std::uint64_t DeviceOf(const struct stat&) { return 0; }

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

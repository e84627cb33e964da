#include "platform/file_status.h"

#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "platform/files_internal.h"
#include "platform/windows_text.h"

namespace qv::platform {
namespace {

// A file time (100 ns since 1601) as nanoseconds since 1970.
std::int64_t UnixNanos(LARGE_INTEGER t) { return (t.QuadPart - 116444736000000000LL) * 100; }

// The C runtime's status has no file index and only whole seconds, and its change time is the creation
// time: where the handle answers, which file it is and its times come from the file system instead.
void AddHandleInfo(HANDLE h, FileStatus* st) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandle(h, &info) ||
      !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
    return;
  st->identity = {info.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  st->size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  st->links = info.nNumberOfLinks;
  st->modified = UnixNanos(basic.LastWriteTime);
  st->changed = UnixNanos(basic.ChangeTime);
}

Error PathStatus(const char* op, const std::string& path, FileStatus* st) {
  struct stat got {};
  if (::stat(path.c_str(), &got) != 0) return NewPathError(op, path, errno);
  *st = StatusOf(got);
  // Attributes alone are read, so the open disturbs no other program's use of the file; the flag lets a
  // folder open too.
  HANDLE h = CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    AddHandleInfo(h, st);
    CloseHandle(h);
  }
  return Error();
}

}  // namespace

// Windows' status does not show links: both read what the path names.
Error LinkStatus(const std::string& path, FileStatus* st) { return PathStatus("lstat", path, st); }

Error Status(const std::string& path, FileStatus* st) { return PathStatus("stat", path, st); }

Error DescriptorStatus(int fd, FileStatus* st, std::string_view name) {
  struct stat got {};
  if (::fstat(fd, &got) != 0) return NewPathError("stat", name, errno);
  *st = StatusOf(got);
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h != INVALID_HANDLE_VALUE) AddHandleInfo(h, st);
  return Error();
}

}  // namespace qv::platform

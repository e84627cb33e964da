// rand_s of the C runtime is declared only when asked for, before any of its headers.
#define _CRT_RAND_S

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/folder_names.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <system_error>

#include "platform/windows_text.h"

namespace qv::platform {

namespace {

// Added to every open of ours.
constexpr int kCrtOpenFlags = _O_BINARY | _O_NOINHERIT;

}  // namespace

int SystemOpenFlags(OpenFlags flags) {
  int out = kCrtOpenFlags;
  if (Has(flags, OpenFlags::kReadWrite)) {
    out |= _O_RDWR;
  } else if (Has(flags, OpenFlags::kWrite)) {
    out |= _O_WRONLY;
  } else {
    out |= _O_RDONLY;
  }
  if (Has(flags, OpenFlags::kCreate)) out |= _O_CREAT;
  if (Has(flags, OpenFlags::kExclusive)) out |= _O_EXCL;
  if (Has(flags, OpenFlags::kTruncate)) out |= _O_TRUNC;
  if (Has(flags, OpenFlags::kAppend)) out |= _O_APPEND;
  return out;
}

FileStatus StatusOf(const struct stat& st) {
  FileStatus out;
  if (S_ISREG(st.st_mode)) {
    out.kind = FileKind::kRegular;
  } else if (S_ISDIR(st.st_mode)) {
    out.kind = FileKind::kFolder;
  } else if (S_ISFIFO(st.st_mode)) {
    out.kind = FileKind::kFifo;
  } else if (S_ISCHR(st.st_mode)) {
    out.kind = FileKind::kDevice;
  }
  out.mode = static_cast<unsigned>(st.st_mode) & 07777;
  out.size = static_cast<std::int64_t>(st.st_size);
  out.links = static_cast<std::uint64_t>(st.st_nlink);
  out.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  out.modified = static_cast<std::int64_t>(st.st_mtime) * 1000000000;
  out.changed = static_cast<std::int64_t>(st.st_ctime) * 1000000000;
  return out;
}

namespace {

Error Failed(std::string_view op, std::string_view name, int code) { return NewPathError(op, name, code); }
// The failure of a call of the C runtime, from errno as the call left it.
Error FailedCrt(std::string_view op, std::string_view name) { return NewPathError(op, name, errno); }
// The failure of a call of the system, from its last error.
Error FailedSystem(std::string_view op, std::string_view name) {
  return NewPathError(op, name, ErrnoOfWindowsError(GetLastError()));
}

std::string Pair(const std::string& from, const std::string& to) { return from + " " + to; }

// A path of the system's with "/" between its names, as our callers write them on every system.
std::string ForwardSlashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

Error FailedIo(std::string_view op, std::string_view name) {
  return name.empty() ? NewSyscallError(op, errno) : NewPathError(op, name, errno);
}

}  // namespace

Error MakeDirectory(const std::string& path, unsigned) {
  return ::_wmkdir(Widen(path).c_str()) == 0 ? Error() : FailedCrt("mkdir", path);
}

Error RemoveFile(const std::string& path) {
  return ::_wunlink(Widen(path).c_str()) == 0 ? Error() : FailedCrt("unlink", path);
}

Error RemoveFolder(const std::string& path) {
  return ::_wrmdir(Widen(path).c_str()) == 0 ? Error() : FailedCrt("rmdir", path);
}

Error SyncFile(int fd, std::string_view name) { return ::_commit(fd) == 0 ? Error() : FailedCrt("sync", name); }

Error SetFileMode(int fd, unsigned mode, std::string_view name) {
  // Only the owner's write bit has a meaning: without it the file is read-only.
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return Failed("chmod", name, EBADF);
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) return FailedSystem("chmod", name);
  if (mode & 0200) {
    info.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  } else {
    info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
  }
  if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info)) return FailedSystem("chmod", name);
  return Error();
}

Error RenameReplacing(const std::string& from, const std::string& to) {
  // rename of the C library refuses an existing target here.
  if (MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return Error();
  return FailedSystem("rename", Pair(from, to));
}

Result<int> OpenFile(const std::string& path, OpenFlags flags, unsigned mode) {
  // The C runtime knows only the owner's read and write bits; the rest of a POSIX mode is dropped.
  const int crt_mode = ((mode & 0400) ? _S_IREAD : 0) | ((mode & 0200) ? _S_IWRITE : 0);
  const int fd = ::_wopen(Widen(path).c_str(), SystemOpenFlags(flags), crt_mode);
  if (fd < 0) return FailedCrt("open", path);
  return fd;
}

Result<std::int64_t> Seek(int fd, std::int64_t offset, int whence, std::string_view name) {
  const __int64 at = ::_lseeki64(fd, offset, whence);
  if (at < 0) return FailedCrt("seek", name);
  return static_cast<std::int64_t>(at);
}

Error Close(int fd, std::string_view name) { return ::_close(fd) == 0 ? Error() : FailedCrt("close", name); }

Result<int> OpenForReading(const std::string& path) {
  // Without FILE_SHARE_DELETE the open fails as long as any handle with delete access is open: a file
  // another process has just moved into place stays so until that process closes its handle.
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FailedSystem("open", path);
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    Error err = FailedCrt("open", path);
    CloseHandle(h);
    return err;
  }
  return fd;
}

Result<std::size_t> Read(int fd, void* buf, std::size_t n, std::string_view name) {
  const int got = ::_read(fd, buf, IoCount(n));
  if (got < 0) return FailedIo("read", name);
  return static_cast<std::size_t>(got);
}

Result<std::size_t> Write(int fd, const void* buf, std::size_t n, std::string_view name) {
  const int put = ::_write(fd, buf, IoCount(n));
  if (put < 0) return FailedIo("write", name);
  return static_cast<std::size_t>(put);
}

Result<std::size_t> ReadAt(int fd, void* buf, std::size_t n, std::int64_t offset, std::string_view name) {
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return Failed("read", name, EBADF);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xffffffffu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD got = 0;
  // A read at an offset moves the position of a handle opened for ordinary reads: it is put back.
  const __int64 position = ::_lseeki64(fd, 0, SEEK_CUR);
  if (position < 0) return FailedCrt("read", name);
  const BOOL ok = ReadFile(h, buf, static_cast<DWORD>(IoCount(n)), &got, &at);
  const DWORD code = ok ? 0 : GetLastError();
  (void)::_lseeki64(fd, position, SEEK_SET);
  if (!ok) {
    if (code == ERROR_HANDLE_EOF) return std::size_t{0};
    return Failed("read", name, ErrnoOfWindowsError(code));
  }
  return static_cast<std::size_t>(got);
}

Result<std::vector<std::string>> DirectoryNames(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return FailedCrt("open", path);
  return TakeFolderNames(dir, path);
}

Error LockFile(int fd, std::string_view name) {
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return Failed("lock", name, EBADF);
  OVERLAPPED from{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &from)) return FailedSystem("lock", name);
  return Error();
}

Error LockFileShared(int fd, std::string_view name) {
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return Failed("lock", name, EBADF);
  OVERLAPPED from{};
  if (!LockFileEx(h, 0, 0, MAXDWORD, MAXDWORD, &from)) return FailedSystem("lock", name);
  return Error();
}

Error TruncateFile(int fd, std::int64_t size, std::string_view name) {
  const errno_t code = ::_chsize_s(fd, size);
  return code == 0 ? Error() : Failed("truncate", name, code);
}

namespace {

// Replaces the template's last six characters with random letters and digits; false when the system's
// random source failed (errno tells why).
bool FillRandomSuffix(std::string* path_template) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::size_t at = path_template->size() - 6;
  for (std::size_t i = 0; i < 6; ++i) {
    unsigned int r = 0;
    if (rand_s(&r) != 0) return false;
    (*path_template)[at + i] = kLetters[r % (sizeof kLetters - 1)];
  }
  return true;
}

}  // namespace

Result<int> MakeTempFile(std::string* path_template) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!FillRandomSuffix(path_template)) return FailedCrt("open", *path_template);
    int fd = ::_wopen(Widen(*path_template).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | kCrtOpenFlags,
                      _S_IREAD | _S_IWRITE);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return FailedCrt("open", *path_template);
  }
  return Failed("open", *path_template, EEXIST);
}

// The folder is made only where none was: _wmkdir refuses an existing one with EEXIST.
Error MakeTempDirectory(std::string* path_template) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!FillRandomSuffix(path_template)) return FailedCrt("mkdir", *path_template);
    if (::_wmkdir(Widen(*path_template).c_str()) == 0) return Error();
    if (errno != EEXIST) return FailedCrt("mkdir", *path_template);
  }
  return Failed("mkdir", *path_template, EEXIST);
}

std::string TemporaryFolder() {
  wchar_t buf[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 2, buf);
  std::string dir = n > 0 && n < MAX_PATH + 2 ? ForwardSlashes(Narrow(std::wstring(buf, n))) : "C:/Windows/Temp";
  while (dir.size() > 3 && dir.back() == '/') dir.pop_back();
  return dir;
}

Error SyncDirectory(const std::string&) { return Error(); }

void TakeOwnership(int, const FileStatus&) {}

Error KeepOwner(int, const FileStatus&, std::string_view) { return Error(); }

bool OwnedByCallerOrFolderOwner(const FileStatus&, const FileStatus&) { return true; }

std::string LinkText(const std::string& path) {
  std::error_code ec;
  std::filesystem::path text = std::filesystem::read_symlink(std::filesystem::path(Widen(path)), ec);
  if (ec) return {};
  return Narrow(text.wstring());
}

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

std::optional<std::string> EnvironmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Error SetEnvironment(const std::string& name, const std::string& value) {
  const int code = ::_wputenv_s(Widen(name).c_str(), Widen(value).c_str());
  return code == 0 ? Error() : NewSyscallError("setenv", code);
}

// The system's block, not the C runtime's copy: both follow _wputenv_s, and the block also holds the
// variables the runtime hides (those whose names begin with "=", the current folder of each drive).
std::vector<std::string> EnvironmentEntries() {
  std::vector<std::string> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  for (const wchar_t* e = block; *e != L'\0'; e += std::wcslen(e) + 1) entries.push_back(Narrow(e));
  FreeEnvironmentStringsW(block);
  return entries;
}

Error UnsetEnvironment(const std::string& name) {
  const int code = ::_wputenv_s(Widen(name).c_str(), L"");
  return code == 0 ? Error() : NewSyscallError("unsetenv", code);
}

Error ChangeMode(const std::string& path, unsigned mode) {
  const int crt_mode = _S_IREAD | ((mode & 0200) ? _S_IWRITE : 0);
  return ::_wchmod(Widen(path).c_str(), crt_mode) == 0 ? Error() : FailedCrt("chmod", path);
}

Error CheckWritable(const std::string& path) {
  return ::_waccess(Widen(path).c_str(), 2) == 0 ? Error() : FailedCrt("access", path);
}

bool IsReadable(const std::string& path) { return ::_waccess(Widen(path).c_str(), 4) == 0; }

bool IsExecutable(const std::string& path) { return ::_waccess(Widen(path).c_str(), 0) == 0; }

Error ChangeWorkingDirectory(const std::string& path) {
  return ::_wchdir(Widen(path).c_str()) == 0 ? Error() : FailedCrt("chdir", path);
}

Result<std::string> WorkingDirectory() {
  wchar_t* buf = ::_wgetcwd(nullptr, 0);
  if (buf == nullptr) return NewSyscallError("getwd", errno);
  std::wstring wide(buf);
  std::free(buf);
  return Narrow(wide);
}

unsigned SetCreationMask(unsigned) { return 0; }

Result<std::int64_t> FileSystemType(const std::string& dir) { return Failed("statfs", dir, ENOSYS); }

Error OwnBySelf(const std::string&) { return Error(); }

Error MoveIfAbsent(const std::string& from, const std::string& to) {
  if (MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_WRITE_THROUGH)) return Error();
  return FailedSystem("rename", Pair(from, to));
}

Error HardLink(const std::string& from, const std::string& to) {
  if (CreateHardLinkW(Widen(to).c_str(), Widen(from).c_str(), nullptr)) return Error();
  return FailedSystem("link", Pair(from, to));
}

Result<FileSystemSpace> FileSystemSpaceOf(const std::string&) {
  return Error::WithDetail("Statfs is not supported on Windows", std::make_shared<Errno>(ENOSYS));
}

Result<std::string> ExecutablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    // Worded as on Linux, where the callers' texts were fixed.
    if (n == 0) return FailedSystem("readlink", "/proc/self/exe");
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);
  }
  return ForwardSlashes(Narrow(buf));
}

}  // namespace qv::platform

/*
 * Carries out the file, folder, lock, environment and ownership operations of files.h with Linux
 * system calls. Most functions make one call and turn a failure into an Error through Failed or
 * FailedIo, which read errno, so nothing that could change errno may run between the failing call
 * and them. Open flags pass through SystemOpenFlags and the system's status through StatusOf.
 * Functions that open a descriptor for themselves close it on their own error paths, after the
 * Error is built. The environment, working folder and creation mask are shared by the whole
 * process.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/files_internal.h"
#include "platform/folder_names.h"

extern char** environ;

namespace qv::platform {

// The access mode is a choice of one value, while the other flags are added bit by bit. For
// example, kWrite | kCreate | kTruncate gives O_CLOEXEC | O_WRONLY | O_CREAT | O_TRUNC. If both
// kWrite and kReadWrite are set, kReadWrite wins because it is tested first.
int SystemOpenFlags(OpenFlags flags) {
  int out = O_CLOEXEC;
  if (Has(flags, OpenFlags::kReadWrite)) {
    out |= O_RDWR;
  } else if (Has(flags, OpenFlags::kWrite)) {
    out |= O_WRONLY;
  } else {
    // kRead is 0, so Has would find it in any flags; reading can only be what is left when neither
    // other mode is set.
    out |= O_RDONLY;
  }
  static constexpr std::pair<OpenFlags, int> kOthers[] = {
      {OpenFlags::kCreate, O_CREAT},     {OpenFlags::kExclusive, O_EXCL},    {OpenFlags::kTruncate, O_TRUNC},
      {OpenFlags::kAppend, O_APPEND},    {OpenFlags::kNoFollow, O_NOFOLLOW}, {OpenFlags::kNonBlock, O_NONBLOCK},
  };
  for (const auto& [flag, system] : kOthers)
    if (Has(flags, flag)) out |= system;
  return out;
}

namespace {

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kFolder;
  if (S_ISLNK(mode)) return FileKind::kLink;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::kDevice;
  return FileKind::kOther;
}

// Widened before multiplying, so the product is formed in 64 bits: 2 s and 5 ns give 2000000005.
std::int64_t Nanos(const struct timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

}  // namespace

FileStatus StatusOf(const struct stat& st) {
  FileStatus out;
  out.kind = KindOf(st.st_mode);
  // st_mode also holds the file's type, which the mask drops: 0100644 becomes 0644.
  out.mode = static_cast<unsigned>(st.st_mode) & 07777;
  out.size = static_cast<std::int64_t>(st.st_size);
  out.owner = static_cast<std::uint32_t>(st.st_uid);
  out.group = static_cast<std::uint32_t>(st.st_gid);
  out.links = static_cast<std::uint64_t>(st.st_nlink);
  out.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  out.modified = Nanos(st.st_mtim);
  out.changed = Nanos(st.st_ctim);
  return out;
}

namespace {

// The failure of a call on a path or descriptor name, from errno as the call left it.
Error Failed(std::string_view op, std::string_view name) { return NewPathError(op, name, errno); }

std::string Pair(const std::string& from, const std::string& to) { return from + " " + to; }

// For Read and Write, whose name may be empty: the error then names the call alone.
Error FailedIo(std::string_view op, std::string_view name) {
  return name.empty() ? NewSyscallError(op, errno) : NewPathError(op, name, errno);
}

}  // namespace

Error MakeDirectory(const std::string& path, unsigned mode) {
  return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 ? Error() : Failed("mkdir", path);
}


Error RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? Error() : Failed("unlink", path); }

Error RemoveFolder(const std::string& path) {
  return ::rmdir(path.c_str()) == 0 ? Error() : Failed("rmdir", path);
}


Error SyncFile(int fd, std::string_view name) { return ::fsync(fd) == 0 ? Error() : Failed("sync", name); }

// Unlike the mode given to OpenFile or MakeDirectory, this one is set exactly, without the
// process's creation mask taking bits away.
Error SetFileMode(int fd, unsigned mode, std::string_view name) {
  return ::fchmod(fd, static_cast<mode_t>(mode)) == 0 ? Error() : Failed("chmod", name);
}

// The replacement is one step, so others see either the old file or the new one at the target.
// Both paths must be on the same file system, or it fails with EXDEV.
Error RenameReplacing(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? Error() : Failed("rename", Pair(from, to));
}

Result<int> OpenFile(const std::string& path, OpenFlags flags, unsigned mode) {
  const int fd = ::open(path.c_str(), SystemOpenFlags(flags), static_cast<mode_t>(mode));
  if (fd < 0) return Failed("open", path);
  return fd;
}

Result<std::int64_t> Seek(int fd, std::int64_t offset, int whence, std::string_view name) {
  const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence);
  if (at < 0) return Failed("seek", name);
  return static_cast<std::int64_t>(at);
}

// Not retried on EINTR: Linux has already released the number by then, and a second close could
// hit a descriptor another thread has just been given.
Error Close(int fd, std::string_view name) { return ::close(fd) == 0 ? Error() : Failed("close", name); }

Result<int> OpenForReading(const std::string& path) {
  // A blocking open of a named pipe waits for a writer where no signal of ours can end the wait.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Failed("open", path);
  const int flags = ::fcntl(fd, F_GETFL);
  // Only O_NONBLOCK is cleared; the other status flags are written back as they were read.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    // The Error is built before the close, which may overwrite errno.
    Error err = Failed("open", path);
    ::close(fd);
    return err;
  }
  return fd;
}

Result<std::size_t> Read(int fd, void* buf, std::size_t n, std::string_view name) {
  const ssize_t got = ::read(fd, buf, IoCount(n));
  if (got < 0) return FailedIo("read", name);
  return static_cast<std::size_t>(got);
}

Result<std::size_t> Write(int fd, const void* buf, std::size_t n, std::string_view name) {
  const ssize_t put = ::write(fd, buf, IoCount(n));
  if (put < 0) return FailedIo("write", name);
  return static_cast<std::size_t>(put);
}

// pread needs a descriptor that can seek; a pipe or socket fails with ESPIPE.
Result<std::size_t> ReadAt(int fd, void* buf, std::size_t n, std::int64_t offset, std::string_view name) {
  const ssize_t got = ::pread(fd, buf, IoCount(n), static_cast<off_t>(offset));
  if (got < 0) return Failed("read", name);
  return static_cast<std::size_t>(got);
}

Result<std::vector<std::string>> DirectoryNames(const std::string& path) {
  // Opening with O_DIRECTORY first gives the open error (ENOTDIR for a file) under its own name.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failed("open", path);
  // On success the stream owns fd, so it must not be closed here separately; on failure fd is
  // still ours to close.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    Error err = Failed("open", path);
    ::close(fd);
    return err;
  }
  return TakeFolderNames(dir, path);
}

// The lock belongs to the open file, not to the process: duplicates of fd share it, while a second
// open of the same file has to wait, even in this process. A signal that interrupts the wait
// starts it again.
Error LockFile(int fd, std::string_view name) {
  int rc;
  do rc = ::flock(fd, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  return rc == 0 ? Error() : Failed("lock", name);
}

// Called while holding the exclusive lock, this converts it, but not in one step: another waiter
// may get the lock in between.
Error LockFileShared(int fd, std::string_view name) {
  int rc;
  do rc = ::flock(fd, LOCK_SH);
  while (rc != 0 && errno == EINTR);
  return rc == 0 ? Error() : Failed("lock", name);
}

Error TruncateFile(int fd, std::int64_t size, std::string_view name) {
  int rc;
  do rc = ::ftruncate(fd, static_cast<off_t>(size));
  while (rc != 0 && errno == EINTR);
  return rc == 0 ? Error() : Failed("truncate", name);
}

// mkostemp writes the chosen name into the string's own buffer, so on success *path_template is
// the path of the new file.
Result<int> MakeTempFile(std::string* path_template) {
  const int fd = ::mkostemp(path_template->data(), O_CLOEXEC);
  if (fd < 0) return Failed("open", *path_template);
  return fd;
}

Error MakeTempDirectory(std::string* path_template) {
  return ::mkdtemp(path_template->data()) != nullptr ? Error() : Failed("mkdir", *path_template);
}

std::string TemporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

Error SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failed("open", dir);
  Error err;
  // The failure is recorded before the close so that errno is still that of fsync.
  if (::fsync(fd) != 0) err = Failed("sync", dir);
  ::close(fd);
  return err;
}

// Compares and sets the effective ids. The result of fchown is dropped, so a caller that must know
// the outcome has to read the status again.
void TakeOwnership(int fd, const FileStatus& st) {
  if (st.owner != ::geteuid() || st.group != ::getegid()) (void)::fchown(fd, ::geteuid(), ::getegid());
}

Error KeepOwner(int fd, const FileStatus& st, std::string_view name) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return Failed("chown", name);
  // Matching ids return early, so a caller without the right to change owners still succeeds when
  // there is nothing to change.
  if (now.st_uid == st.owner && now.st_gid == st.group) return Error();
  return ::fchown(fd, static_cast<uid_t>(st.owner), static_cast<gid_t>(st.group)) == 0 ? Error() : Failed("chown", name);
}

bool OwnedByCallerOrFolderOwner(const FileStatus& st, const FileStatus& folder) {
  return st.owner == ::geteuid() || st.owner == folder.owner;
}

// readlink cuts a long text short without an error, so a completely filled buffer counts as too
// small. A text of 255 bytes fits the first buffer of 256; one of 256 bytes fills it and is read
// again with 512.
std::string LinkText(const std::string& path) {
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

std::string ResolvedPath(const std::string& path) {
  std::string out;
  // Given a null buffer, realpath allocates the result itself, and it must be freed here.
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    out = real;
    std::free(real);
  }
  return out;
}

std::optional<std::string> EnvironmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  // Copied because a later change of the environment may invalidate the pointer from getenv.
  return std::string(value);
}

Error SetEnvironment(const std::string& name, const std::string& value) {
  // The 1 makes setenv replace a value that is already there.
  return ::setenv(name.c_str(), value.c_str(), 1) == 0 ? Error() : NewSyscallError("setenv", errno);
}

std::vector<std::string> EnvironmentEntries() {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) entries.emplace_back(*e);
  return entries;
}

Error UnsetEnvironment(const std::string& name) {
  return ::unsetenv(name.c_str()) == 0 ? Error() : NewSyscallError("unsetenv", errno);
}

Error ChangeMode(const std::string& path, unsigned mode) {
  return ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0 ? Error() : Failed("chmod", path);
}

// access judges by the real user and group ids, whereas the ownership functions here use the
// effective ones.
Error CheckWritable(const std::string& path) {
  return ::access(path.c_str(), W_OK) == 0 ? Error() : Failed("access", path);
}

bool IsReadable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// For a folder, X_OK means that it may be searched, so this can be true of folders too.
bool IsExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// Relative paths used by any thread resolve against the new folder from here on.
Error ChangeWorkingDirectory(const std::string& path) {
  return ::chdir(path.c_str()) == 0 ? Error() : Failed("chdir", path);
}

Result<std::string> WorkingDirectory() {
  char buf[PATH_MAX + 1];
  if (!::getcwd(buf, sizeof buf)) return NewSyscallError("getwd", errno);
  return std::string(buf);
}

unsigned SetCreationMask(unsigned mask) { return static_cast<unsigned>(::umask(static_cast<mode_t>(mask))); }

Result<std::int64_t> FileSystemType(const std::string& dir) {
  struct statfs st;
  if (::statfs(dir.c_str(), &st) != 0) return Failed("statfs", dir);
  return static_cast<std::int64_t>(st.f_type);
}

Error OwnBySelf(const std::string& path) {
  return ::chown(path.c_str(), ::geteuid(), ::getegid()) == 0 ? Error() : Failed("chown", path);
}

// The kernel checks and moves in one step; a separate test for the target would let another
// process create it in between.
Error MoveIfAbsent(const std::string& from, const std::string& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0
             ? Error()
             : Failed("rename", Pair(from, to));
}

Error HardLink(const std::string& from, const std::string& to) {
  return ::link(from.c_str(), to.c_str()) == 0 ? Error() : Failed("link", Pair(from, to));
}

// Counts are in units of f_frsize. With 4096-byte units, 1000 blocks, 300 free and 250 of those
// open to unprivileged users, size is 4096000, free 1024000 and used 2867200. Free and used add up
// to less than size by the 50 reserved blocks.
Result<FileSystemSpace> FileSystemSpaceOf(const std::string& dir) {
  struct statvfs vfs;
  if (::statvfs(dir.c_str(), &vfs) != 0) return Failed("statfs", dir);
  FileSystemSpace space;
  space.size = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  space.free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  space.used = static_cast<std::uint64_t>(vfs.f_blocks - vfs.f_bfree) * vfs.f_frsize;
  return space;
}

Result<std::string> ExecutablePath() {
  char buf[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return Failed("readlink", "/proc/self/exe");
  // readlink adds no terminating zero, so the length comes from its result.
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace qv::platform

// Files and their modes. The descriptors are the C library's (open, read, write, close work on both
// systems); what differs is behind these names. On Windows a file opened by us is binary (no line-end
// translation) and not inherited by child programs; modes hold only the owner's write bit (a file is
// read-only or not), since what keeps a file private there is its folder's access list: the user
// profile, where our secret files live, is readable by its user alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"
#include "platform/file_status.h"

namespace qv::platform {

// How a file is opened: one of kRead, kWrite and kReadWrite, with any of the others. Every open of ours
// is also close-on-exec on POSIX, and binary and not inherited on Windows. kNoFollow and kNonBlock do
// nothing on Windows, which has neither symbolic links that open follows unasked nor named pipes at
// ordinary paths.
enum class OpenFlags : unsigned {
  kRead = 0,
  kWrite = 1u << 0,
  kReadWrite = 1u << 1,
  kCreate = 1u << 2,
  kExclusive = 1u << 3,  // with kCreate: fails with EEXIST where the file is there
  kTruncate = 1u << 4,
  kAppend = 1u << 5,
  kNoFollow = 1u << 6,  // a symbolic link at the last name fails (ELOOP)
  kNonBlock = 1u << 7,  // a named pipe opens without waiting for its other end
};
constexpr OpenFlags operator|(OpenFlags a, OpenFlags b) {
  return static_cast<OpenFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
// Whether flags hold every one of wanted.
constexpr bool Has(OpenFlags flags, OpenFlags wanted) {
  return (static_cast<unsigned>(flags) & static_cast<unsigned>(wanted)) == static_cast<unsigned>(wanted);
}

// The byte count one read or write call is handed: Windows' C runtime takes it as an unsigned int, so a
// larger count would wrap; Read, Write and ReadAt give no call more than 1 GiB, and every caller loops
// over short reads and writes anyway.
#if defined(_WIN32)
using IoCountType = unsigned int;
#else
using IoCountType = std::size_t;
#endif
constexpr std::size_t kMaxIoCount = std::size_t{1} << 30;
constexpr IoCountType IoCount(std::size_t n) { return static_cast<IoCountType>(n < kMaxIoCount ? n : kMaxIoCount); }

// Failures come back as errors worded "OP PATH: reason" in POSIX terms on every system (OP is the
// POSIX call: "mkdir", "lstat", "open", ...), carrying the POSIX error code (ErrnoOf); a function of a
// descriptor is given the name to word its failure with.
Error MakeDirectory(const std::string& path, unsigned mode);
// (The statuses of files: file_status.h.)
// Removes a file ("unlink PATH") or an empty folder ("rmdir PATH").
Error RemoveFile(const std::string& path);
// (Not RemoveDirectory: windows.h makes that name a macro of its own.)
Error RemoveFolder(const std::string& path);
Error SyncFile(int fd, std::string_view name);
Error SetFileMode(int fd, unsigned mode, std::string_view name);
// Moves from onto to, replacing a file there ("rename FROM TO: reason").
Error RenameReplacing(const std::string& from, const std::string& to);
// Opens path as flags say, creating it with mode where they ask; the descriptor ("open PATH: reason").
Result<int> OpenFile(const std::string& path, OpenFlags flags, unsigned mode = 0);
// Moves the descriptor's position as lseek does (whence: SEEK_SET, SEEK_CUR, SEEK_END); the new offset
// ("seek NAME: reason").
Result<std::int64_t> Seek(int fd, std::int64_t offset, int whence, std::string_view name);
// Closes a descriptor ("close NAME: reason"; the descriptor is gone either way).
Error Close(int fd, std::string_view name);
// Opens a file for reading; the descriptor. On Windows the file
// may meanwhile be renamed or deleted by others, and it opens while another program still holds the
// handle of its rename into place (the C library's open would refuse both). A named pipe is opened
// without waiting for its writer (the descriptor then blocks as any other).
Result<int> OpenForReading(const std::string& path);
// Reads up to n bytes from the descriptor's position (at most kMaxIoCount in one call); the count, 0 at
// the end ("read NAME: reason", or "read: reason" for an empty name; EINTR is the caller's to retry).
Result<std::size_t> Read(int fd, void* buf, std::size_t n, std::string_view name);
// Writes up to n bytes (at most kMaxIoCount in one call); the count written, which may be short
// ("write NAME: reason", or "write: reason" for an empty name; EINTR and EAGAIN are the caller's).
Result<std::size_t> Write(int fd, const void* buf, std::size_t n, std::string_view name);
// Reads up to n bytes at offset (at most kMaxIoCount in one call), leaving the file position where it
// was; the count, 0 at the end.
Result<std::size_t> ReadAt(int fd, void* buf, std::size_t n, std::int64_t offset, std::string_view name);

// The names of a folder's entries but "." and "..", in the system's order ("open PATH", on POSIX
// ENOTDIR for a file; "readdirent PATH" for a failed read).
Result<std::vector<std::string>> DirectoryNames(const std::string& path);

// Waits for an exclusive lock of the whole file ("lock NAME: reason").
Error LockFile(int fd, std::string_view name);
// Waits for a shared lock of the whole file, which many readers may hold while no one holds the
// exclusive one ("lock NAME: reason").
Error LockFileShared(int fd, std::string_view name);
// Cuts or extends the file to size bytes ("truncate NAME: reason").
Error TruncateFile(int fd, std::int64_t size, std::string_view name);
// Makes a new file from a template ending in "XXXXXX" (replaced in place), readable and writable by
// its owner alone, opened for reading and writing; the descriptor ("open TEMPLATE").
Result<int> MakeTempFile(std::string* path_template);
// Makes a new folder from such a template (replaced in place), made by this call alone and open to its
// owner only ("mkdir TEMPLATE").
Error MakeTempDirectory(std::string* path_template);
// The folder for temporary files: TMPDIR where set and not empty, else /tmp; on Windows the user's
// temporary folder. "/" between the names, none at the end.
std::string TemporaryFolder();
// Writes a folder's entries to the disk (a rename in it is then lasting); a failure names the step
// ("open DIR" or "sync DIR"). On Windows a folder cannot be opened for that and the rename itself is
// written through: nothing is done.
Error SyncDirectory(const std::string& dir);
// Gives a regular file whose status is st to the caller's user and group where it belongs to another
// (best effort, for a privileged caller; Windows files have no such owner numbers).
void TakeOwnership(int fd, const FileStatus& st);
// Gives the file of fd the owner and group that st shows, where they differ from its own ("chown NAME",
// EPERM for a caller that may not give a file away). Windows files have no such owner numbers: no error.
Error KeepOwner(int fd, const FileStatus& st, std::string_view name);
// Whether a file whose status is st belongs to the caller or to the owner of the folder whose status is
// folder (always on Windows, where the user profile's access list is what keeps it private).
bool OwnedByCallerOrFolderOwner(const FileStatus& st, const FileStatus& folder);
// The path with every link resolved, or an empty text when it cannot be.
std::string ResolvedPath(const std::string& path);
// What the symbolic link at path holds, as it holds it (a path relative to the link's folder, or an
// absolute one), or an empty text when path is no link or cannot be read.
std::string LinkText(const std::string& path);
// The value of an environment variable of the process, or none where it is unset.
std::optional<std::string> EnvironmentValue(const std::string& name);
// Sets an environment variable of the process ("setenv: reason").
Error SetEnvironment(const std::string& name, const std::string& value);
// The process's whole environment, NAME=VALUE each, in the system's order.
std::vector<std::string> EnvironmentEntries();
// Removes an environment variable of the process ("unsetenv: reason"). The Windows C runtime keeps
// no empty variables: a variable set empty there is removed the same way.
Error UnsetEnvironment(const std::string& name);

// Sets the mode of the file the path names ("chmod PATH"; on Windows only the owner's write bit counts,
// as for SetFileMode).
Error ChangeMode(const std::string& path, unsigned mode);
// Whether the caller may write into what the path names ("access PATH: reason" when not).
Error CheckWritable(const std::string& path);
// Whether the caller may read what the path names.
bool IsReadable(const std::string& path);
// Whether the caller may run what the path names (on Windows, which has no such bit, whether it is there).
bool IsExecutable(const std::string& path);
// The process's working folder ("getwd: reason").
Result<std::string> WorkingDirectory();
// Makes path the process's working folder ("chdir PATH: reason").
Error ChangeWorkingDirectory(const std::string& path);

// The process's file-mode creation mask: sets it and returns the one before (Windows keeps none:
// nothing is set and 0 returned).
unsigned SetCreationMask(unsigned mask);
// The kind number of the file system holding dir (statfs's f_type; "statfs DIR"); ENOSYS where the
// system has none.
Result<std::int64_t> FileSystemType(const std::string& dir);

// Gives the path to the caller's user and group ("chown PATH"); nothing to do on Windows.
Error OwnBySelf(const std::string& path);
// Moves from onto to only when nothing is there (EEXIST otherwise; "rename FROM TO"); EINVAL or ENOSYS
// where the file system cannot tell, and the caller links instead.
Error MoveIfAbsent(const std::string& from, const std::string& to);
// "link FROM TO" on failure.
Error HardLink(const std::string& from, const std::string& to);

struct FileSystemSpace {
  std::uint64_t size = 0, free = 0, used = 0;  // bytes: all, free for unprivileged users, in use
};
// The statistics of the file system holding dir ("statfs DIR"); on Windows, which keeps none, an error
// saying so.
Result<FileSystemSpace> FileSystemSpaceOf(const std::string& dir);

// The running program's own file, with "/" between the names on every system.
Result<std::string> ExecutablePath();

}  // namespace qv::platform

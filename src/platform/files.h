// Files and their modes. The descriptors are the C library's (open, read, write, close work on both
// systems); what differs is behind these names. On Windows a file opened by us is binary (no line-end
// translation) and not inherited by child programs; modes hold only the owner's write bit (a file is
// read-only or not), since what keeps a file private there is its folder's access list: the user
// profile, where our secret files live, is readable by its user alone.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv::platform {

// Added to every open of ours: close-on-exec on POSIX; binary and not inherited on Windows.
extern const int kOpenFlags;
// O_NOFOLLOW and O_NONBLOCK where the system has them, else 0 (Windows has neither symbolic links
// that open follows unasked nor named pipes at ordinary paths).
extern const int kOpenNoFollow;
extern const int kOpenNonBlock;

// Each returns 0 or the error code.
int MakeDirectory(const std::string& path, unsigned mode);
// The status of the path itself, not of what a symbolic link names (stat where links are not files).
int LinkStatus(const std::string& path, struct stat* st);
// Whether the status is that of a symbolic link (never on Windows, whose status does not show them).
bool IsSymbolicLink(const struct stat& st);
int SyncFile(int fd);
int SetFileMode(int fd, unsigned mode);
// Moves from onto to, replacing a file there.
int ReplaceFile(const std::string& from, const std::string& to);
// Reads up to n bytes at offset without moving the file position; the count, or -1 with errno.
std::int64_t ReadAt(int fd, void* buf, std::size_t n, std::int64_t offset);

// Nanoseconds since 1970 of the last change of contents and of status (Windows keeps whole seconds
// in the C library's status).
std::int64_t ModifiedNanos(const struct stat& st);
std::int64_t ChangedNanos(const struct stat& st);

// The running program's own file, with "/" between the names on every system.
int ExecutablePath(std::string* path);

}  // namespace qv::platform

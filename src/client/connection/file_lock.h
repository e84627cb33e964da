// An exclusive advisory lock on a lock file beside the file it guards, held for as long as the object
// lives: two programs that update one file take turns instead of overwriting each other's changes.
#pragma once

#include <memory>
#include <string>

#include "foundation/errors.h"
#include "platform/open_folder.h"

namespace qv::connection {

// An exclusive lock on a lock file, held from Acquire until it is destroyed.
class FileLock {
 public:
  // Opens (creating it with mode 0600) and locks the file name of folder, waiting while another process
  // holds it. The lock file is opened without following a link; anything there but a regular file owned
  // by the caller or by the owner of the folder is refused ("lock PATH: not a regular file", "lock PATH:
  // owned by another user"), so that a link or a pipe planted there makes the caller create, open or wait
  // on nothing.
  static Result<std::unique_ptr<FileLock>> Acquire(const platform::OpenFolder& folder, const std::string& name);
  // For a reader: a shared lock on the lock file at path, waiting while a writer holds the exclusive
  // one; nothing is created. No lock (nullptr) where there is no regular file at path that the caller
  // may open, a link there not followed: no writer has locked it, or the reader cannot take part.
  static std::unique_ptr<FileLock> AcquireShared(const std::string& path);
  // The same for the lock file name of folder.
  static std::unique_ptr<FileLock> AcquireShared(const platform::OpenFolder& folder, const std::string& name);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  static std::unique_ptr<FileLock> LockShared(Result<int> opened, const std::string& path);
  int fd_;
};

}  // namespace qv::connection

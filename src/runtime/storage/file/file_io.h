// The small file layer under the directory back end: every file operation of the back end except
// the native move goes through it, so that the operating system sits behind one seam.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/errors.h"
#include "foundation/io/stream.h"
#include "foundation/time/time.h"
#include "platform/files.h"

namespace qv::storage::file {

// What a status query tells the back end.
struct FileStatus {
  int64_t size = 0;
  time::Time mod_time;  // in the local zone
  bool is_dir = false;
  // Neither a regular file nor a folder (a pipe, a device, a socket): never something stored here.
  bool is_special = false;
  unsigned mode = 0;  // permission bits
};

// An open file of the layer. Failures read "op NAME: reason".
class FileIOFile : public io::ReadCloser, public io::Writer {
 public:
  // The path under which it was opened or created.
  virtual const std::string& Name() const = 0;
  // whence as for lseek; the new offset.
  virtual Result<int64_t> Seek(int64_t offset, int whence) = 0;
  virtual Result<FileStatus> Stat() = 0;
  // Makes the written data durable; files that are not on a disk have nothing to do.
  virtual Error Sync() { return Error(); }
};

// The file operations of the directory back end, behind one seam.
class FileIO {
 public:
  virtual ~FileIO() = default;
  // Queries the path's status, then gives it the process's owner and group.
  virtual Error FlushWithChownAndStat(const std::string& path) = 0;
  // Creates the folder and every missing parent with mode (subject to the umask).
  virtual Error MkdirAll(const std::string& path, unsigned mode) = 0;
  // Renames, replacing an existing target.
  virtual Error Move(const std::string& from, const std::string& to) = 0;
  // Renames only when the target does not exist; an existing target fails with EEXIST and stays.
  virtual Error MoveIfAbsent(const std::string& from, const std::string& to) = 0;
  // Opens for reading only.
  virtual Result<std::unique_ptr<FileIOFile>> Open(const std::string& path) = 0;
  // A new file named pattern followed by random characters in folder, created exclusively for
  // reading and writing with mode 0600.
  virtual Result<std::unique_ptr<FileIOFile>> OpenStaging(const std::string& folder, const std::string& pattern) = 0;
  // One file or one empty folder.
  virtual Error Remove(const std::string& path) = 0;
  // A file or a whole tree; an absent path is no error.
  virtual Error RemoveAll(const std::string& path) = 0;
  virtual Result<FileStatus> Stat(const std::string& path) = 0;
};

// The layer over the operating system.
std::shared_ptr<FileIO> DefaultFileIO();

// Creates path and its missing parents with mode, as the layer's MkdirAll does; the native move
// uses it directly.
Error MkdirAllOs(const std::string& path, unsigned mode);

}  // namespace qv::storage::file

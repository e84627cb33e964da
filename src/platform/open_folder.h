// A folder opened once, without following a link at its last name, and the files made, read and renamed
// in it through that one descriptor: a privileged program writing into a folder that another user may
// change keeps to the folder it checked, even when its path is made to lead elsewhere meanwhile.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/errors.h"
#include "platform/file_status.h"
#include "platform/files.h"

namespace qv::platform {

// Names given to the calls are single names in the folder. On Windows, which has no calls relative to
// an open folder, the folder's path is kept and each call goes through that path joined with the name,
// as the path-based calls of files.h do: a folder swapped there between two calls is not noticed.
class OpenFolder {
 public:
  // Opens the folder at path ("open PATH: ..."; a symbolic link there fails as a file does, with
  // ENOTDIR, or with ELOOP).
  static Result<OpenFolder> Open(const std::string& path);
  OpenFolder(OpenFolder&& other) noexcept;
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder();

  // The path the folder was opened with, and a name in it joined to that path (for messages).
  const std::string& path() const { return path_; }
  std::string PathOf(std::string_view name) const;

  // The status of the folder itself ("stat PATH").
  Error Status(FileStatus* st) const;
  // The status of name itself, a link there not followed ("lstat PATH").
  Error LinkStatus(std::string_view name, FileStatus* st) const;
  // Opens name as flags say (kNoFollow always added: never through a link at name; "open PATH").
  Result<int> OpenFile(std::string_view name, OpenFlags flags, unsigned mode = 0) const;
  // Makes a new file from a template name ending in "XXXXXX" (replaced in place), readable and writable
  // by its owner alone, opened for reading and writing ("open PATH").
  Result<int> MakeTempFile(std::string* name_template) const;
  // Moves from onto to, both in this folder, replacing a file there ("rename FROM TO").
  Error Rename(std::string_view from, std::string_view to) const;
  // Removes the file name ("unlink PATH").
  Error Remove(std::string_view name) const;
  // The names of the folder's entries, without "." and ".." ("open PATH").
  Result<std::vector<std::string>> Names() const;
  // Writes the folder's entries to the disk ("sync PATH"; nothing on Windows, where a rename is
  // written through).
  Error Sync() const;

 private:
  OpenFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

}  // namespace qv::platform

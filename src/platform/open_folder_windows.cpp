/*
 * Reaches a folder's entries by joining their names to the path that Open stored, then handing the
 * full path to the platform's path-based calls. Status, Names and Sync use the stored path itself.
 * Each call resolves that path anew, so a folder renamed after Open is no longer found under it.
 */
#include "platform/open_folder.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/files.h"
#include "platform/windows_text.h"

namespace qv::platform {

// Windows has no calls relative to an open folder: the path is kept and checked once to be a folder.
Result<OpenFolder> OpenFolder::Open(const std::string& path) {
  FileStatus st;
  if (Error err = platform::Status(path, &st)) return NewPathError("open", path, ErrnoOf(err));
  if (!st.folder()) return NewPathError("open", path, ENOTDIR);
  return OpenFolder(-1, path);
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  fd_ = std::exchange(other.fd_, -1);
  path_ = std::move(other.path_);
  return *this;
}

// No descriptor needs closing: Open stores -1 in fd_, and moves only pass that on.
OpenFolder::~OpenFolder() = default;

std::string OpenFolder::PathOf(std::string_view name) const {
  std::string out = path_;
  // A separator is added only where none ends the path: "C:\d" and "f" give "C:\d\f", while "C:\"
  // gains no second one. An empty path leaves the name relative.
  if (!out.empty() && out.back() != '/' && out.back() != '\\') out += '\\';
  out += name;
  return out;
}

Error OpenFolder::Status(FileStatus* st) const { return platform::Status(path_, st); }

Result<std::vector<std::string>> OpenFolder::Names() const {
  std::error_code ec;
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator it(std::filesystem::path(Widen(path_)), ec), end; !ec && it != end;
       it.increment(ec))
    names.push_back(Narrow(it->path().filename().wstring()));
  if (ec) return NewPathError("open", path_, ec.value());
  return names;
}

Error OpenFolder::LinkStatus(std::string_view name, FileStatus* st) const {
  return platform::LinkStatus(PathOf(name), st);
}

Result<int> OpenFolder::OpenFile(std::string_view name, OpenFlags flags, unsigned mode) const {
  return platform::OpenFile(PathOf(name), flags, mode);
}

Result<int> OpenFolder::MakeTempFile(std::string* name_template) const {
  std::string full = PathOf(*name_template);
  Result<int> fd = platform::MakeTempFile(&full);
  // The template must end in six replaceable characters. Only those are copied back, so
  // "f.tmp-XXXXXX" becomes a bare name that Rename and Remove accept; on failure it stays
  // unchanged.
  if (fd) name_template->replace(name_template->size() - 6, 6, full.substr(full.size() - 6));
  return fd;
}

Error OpenFolder::Rename(std::string_view from, std::string_view to) const {
  return RenameReplacing(PathOf(from), PathOf(to));
}

Error OpenFolder::Remove(std::string_view name) const { return RemoveFile(PathOf(name)); }

Error OpenFolder::Sync() const { return SyncDirectory(path_); }

}  // namespace qv::platform

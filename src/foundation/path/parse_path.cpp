#include "foundation/path/parse_path.h"

#include <sys/stat.h>

#include <cerrno>

#include "foundation/path/dir_names.h"
#include "foundation/path/path.h"

namespace qv::path {

namespace {

// stat of an item. The Windows C runtime does not find a folder named with a trailing separator
// ("pkgs/"), which names the folder there as on Linux: the name without it is asked again, for a
// folder only, and the first failure stands otherwise.
int StatItem(const std::string& item, struct stat* st) {
  int rc = ::stat(item.c_str(), st);
#ifdef _WIN32
  if (rc != 0) {
    const int first = errno;
    std::string bare = item;
    while (bare.size() > 1 && (bare.back() == '/' || bare.back() == '\\') && bare[bare.size() - 2] != ':') {
      bare.pop_back();
    }
    if (bare != item && ::stat(bare.c_str(), st) == 0 && S_ISDIR(st->st_mode)) return 0;
    errno = first;
  }
#endif
  return rc;
}

Error AppendEntries(const std::string& dir, std::vector<std::string>& out) {
  auto names = path::ReadDirNames(dir);
  if (!names) return names.error();
  for (const auto& name : *names) out.push_back(path::Join(dir, name));
  return Error();
}

}  // namespace

Result<std::vector<std::string>> ParsePath(std::string_view text) {
  std::string squeezed;
  squeezed.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') squeezed.push_back(c);

  std::vector<std::string> files;
  size_t start = 0;
  for (;;) {
    size_t comma = squeezed.find(',', start);
    std::string item = squeezed.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    auto [dir, file] = path::Split(item);
    if (file == "*") {
      if (dir.size() > 1) dir.pop_back();  // "a/" names a; "/" stays the root
      if (Error err = AppendEntries(dir.empty() ? "." : dir, files)) return err;
    } else {
      struct stat st;
      if (StatItem(item, &st) != 0) return NewPathError("stat", item, errno);
      if (S_ISDIR(st.st_mode)) {
        if (Error err = AppendEntries(item, files)) return err;
      } else {
        files.push_back(std::move(item));
      }
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return files;
}

}  // namespace qv::path

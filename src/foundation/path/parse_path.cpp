#include "foundation/path/parse_path.h"

#include <cerrno>

#include "foundation/path/dir_names.h"
#include "foundation/path/path.h"
#include "platform/files.h"

namespace qv::path {

namespace {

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
      if (Error err = platform::Status(item, &st)) return err;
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

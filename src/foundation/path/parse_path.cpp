#include "foundation/path/parse_path.h"


#include "foundation/path/dir_names.h"
#include "foundation/path/host_path.h"
#include "platform/files.h"
#include "platform/user_folders.h"

namespace qv::path {

namespace {

Error AppendEntries(const std::string& dir, std::vector<std::string>& out) {
  auto names = ReadDirNames(dir);
  if (!names) return names.error();
  for (const auto& name : *names) out.push_back(HostJoin(dir, name));
  return Error();
}

// The name to look a folder up by. Windows' C runtime finds no folder whose name ends in a
// separator ("dist\" or "dist/"), so there the name is taken without it (a drive's root keeps its
// own); POSIX's stat finds the folder, and refuses a file so named.
std::string StatName(const std::string& item) {
  if (!platform::IsPathSeparator('\\')) return item;
  std::string name = item;
  while (name.size() > 1 && platform::IsPathSeparator(name.back()) && name[name.size() - 2] != ':') name.pop_back();
  return name;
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
    // The folder is written in the system's form: on Windows "dist\*" lists dist as "dist/*" does.
    const bool listed = item.ends_with('*') && (item.size() == 1 || platform::IsPathSeparator(item[item.size() - 2]));
    if (listed) {
      if (Error err = AppendEntries(HostDir(item), files)) return err;
    } else {
      platform::FileStatus st;
      if (Error err = platform::Status(StatName(item), &st)) return err;
      if (st.folder()) {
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

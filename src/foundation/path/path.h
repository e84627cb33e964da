// Lexical operations on slash-separated paths, with the results of Go's path/filepath on Linux:
// nothing here touches the file system.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"

namespace qv::path {

// The shortest lexically equal path: doubled slashes collapsed, "." elements dropped, "name/.."
// pairs removed, ".." at the root dropped, no trailing slash. The empty path cleans to ".".
std::string Clean(std::string_view path);

// The non-empty elements joined by "/" and cleaned; all empty gives "".
std::string Join(const std::vector<std::string>& elems);
std::string Join(std::initializer_list<std::string_view> elems);
template <class... Parts>
std::string Join(std::string_view first, Parts&&... rest) {
  return Join({first, std::string_view(rest)...});
}

// The path split after its last slash: dir keeps that slash, dir + file == path.
struct SplitPath {
  std::string dir;
  std::string file;
};
SplitPath Split(std::string_view path);

// The last element, trailing slashes ignored; "" gives "." and a path of slashes gives "/".
std::string Base(std::string_view path);
// All but the last element, cleaned; "" gives ".".
std::string Dir(std::string_view path);
// The suffix from the last dot of the last element, or "".
std::string Ext(std::string_view path);
bool IsAbs(std::string_view path);

// The path that, joined to base, is lexically equal to target. Fails with
// "Rel: can't make TARGET relative to BASE" when one path is absolute and the other is not, or
// when the answer would need to know the working directory (base climbing out with "..").
Result<std::string> Rel(std::string_view base, std::string_view target);

}  // namespace qv::path

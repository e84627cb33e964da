#include "foundation/path/contain.h"

#include <algorithm>

#include "foundation/path/path.h"

namespace qv::path {

Result<bool> Contains(std::string_view parent, std::string_view child) {
  std::string clean_parent = Clean(parent);
  std::string clean_child = Clean(child);
  auto rel = Rel(clean_parent, clean_child);
  if (!rel) return rel.error();
  // Rooting the relative path drops any leading ".." steps; what is left, put back under the
  // parent, gives the child again exactly when the child never climbed out.
  std::string inside = Clean("/" + *rel);
  std::string_view remainder = inside;
  remainder.remove_prefix(std::min(remainder.find_first_not_of('/'), remainder.size()));
  std::string rejoined = Join(clean_parent, remainder);
  return rejoined == clean_child;
}

Result<std::string> JoinWithin(std::string_view root, std::string_view elem) {
  std::string joined = Join(root, elem);
  auto inside = Contains(root, joined);
  if (!inside) return inside.error();
  if (!*inside) return Errorf("path {} escapes {}", elem, root);
  return joined;
}

}  // namespace qv::path

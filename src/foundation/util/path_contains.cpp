#include "foundation/util/path_contains.h"

#include "foundation/path/contain.h"

namespace qv::util {

Result<bool> PathContains(std::string_view parent, std::string_view child) { return path::Contains(parent, child); }

}  // namespace qv::util

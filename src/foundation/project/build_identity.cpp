#include "foundation/project/build_identity.h"

namespace qv::project {

const std::string& DefaultServerName() {
  static const std::string name = "Brenn Vantor v" + std::string(Version);
  return name;
}

}  // namespace qv::project

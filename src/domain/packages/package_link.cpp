#include "domain/packages/package_link.h"

#include <array>
#include <string_view>

namespace qv::packages {

std::string String(PackageLinkType type) {
  static constexpr std::array<std::string_view, 5> kNames = {"imports", "depends", "suggests", "linking_to",
                                                             "enhances"};
  const int v = static_cast<int>(type);
  if (v < 0 || v >= 10) return "unknown";
  return std::string(kNames[static_cast<size_t>(v % 5)]);
}

}  // namespace qv::packages

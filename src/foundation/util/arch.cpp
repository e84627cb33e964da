#include "foundation/util/arch.h"

#include "foundation/text/case.h"

namespace qv::util {

const Arch& ArchX86_64() {
  static const Arch arch{"x86_64", true};
  return arch;
}

const Arch& ArchArm64() {
  static const Arch arch{"arm64", true};
  return arch;
}

Result<Arch> ParseNewArch(std::string_view text) {
  // ASCII lower-casing is enough: no non-ASCII letter lower-cases to a letter of these names
  // (the Kelvin sign gives 'k' and dotted capital I gives 'i', neither of which occurs).
  const std::string lower = text::AsciiLower(text);
  if (lower == "x86_64") return ArchX86_64();
  if (lower == "arm64" || lower == "aarch64") return ArchArm64();
  return Errorf("invalid arch value: {}", text);
}

}  // namespace qv::util

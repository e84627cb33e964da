// The processor architecture of a binary package: x86_64 or arm64, or none (the zero value).
#pragma once

#include <string>
#include <string_view>

#include "foundation/errors.h"

namespace qv::util {

struct Arch {
  std::string Type;  // "x86_64" or "arm64"
  bool Set = false;  // false: no architecture

  const std::string& String() const { return Type; }
  bool operator==(const Arch&) const = default;
};

const Arch& ArchX86_64();
const Arch& ArchArm64();

// "x86_64", "arm64" or "aarch64" in any case; anything else fails with
// "invalid arch value: TEXT" (the text as given) and the unset Arch.
Result<Arch> ParseNewArch(std::string_view text);

}  // namespace qv::util

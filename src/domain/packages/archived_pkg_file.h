// One archived file of a package in a snapshot: its size, modification time and version. It has no
// keys of its own, so its JSON uses the member names.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/json/record.h"

namespace qv::packages {

// One archived file: size, modification time and version.
struct ArchivedPkgFile {
  std::int64_t Size = 0;
  std::int64_t MTime = 0;
  std::string Version;

  // The version reduced to digits and dots, as version filters compare it.
  std::string GetFilterVersion() const;

  QV_RECORD(ArchivedPkgFile,
            QV_FIELD(Size, "", "-"),
            QV_FIELD(MTime, "", "-"),
            QV_FIELD(Version, "", "-"))
};

}  // namespace qv::packages

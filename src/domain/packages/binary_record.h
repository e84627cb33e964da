// A binary build of a stored package for one R version, distribution and architecture (an empty
// architecture serves any).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/json/record.h"

namespace qv::packages {

// One binary build of a package, as stored and listed.
struct BinaryRecord {
  std::uint64_t Id = 0;
  std::uint64_t PackageId = 0;
  std::string Checksum;
  std::string RVersion;
  std::string Distro;
  std::string Arch;
  std::string ASH;

  QV_RECORD(BinaryRecord,
            QV_FIELD(Id, "id", "id"),
            QV_FIELD(PackageId, "package_id", "package_id"),
            QV_FIELD(Checksum, "checksum", "checksum"),
            QV_FIELD(RVersion, "r_version", "r_version"),
            QV_FIELD(Distro, "distro", "distro"),
            QV_FIELD(Arch, "arch", "arch"),
            QV_FIELD(ASH, "ash", "ash"))
};

}  // namespace qv::packages

// The download count of one package version, as the database copy reads it from the download
// tables. Only its columns matter; in JSON it would use the member names.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/json/record.h"

namespace qv::packages {

// One version's download count, by name, version and source.
struct CompactDownloadRecord {
  std::string Name;
  std::string Version;
  std::uint32_t SourceId = 0;
  std::uint64_t Downloads = 0;

  QV_RECORD(CompactDownloadRecord,
            QV_FIELD(Name, "", "name"),
            QV_FIELD(Version, "", "version"),
            QV_FIELD(SourceId, "", "src"),
            QV_FIELD(Downloads, "", "downloads"))
};

}  // namespace qv::packages

// A dependency link of a stored package: which package it depends on, how (imports, depends, ...)
// and the version bound. The link kind numbers are stored; 5 to 9 repeat the kinds of 0 to 4.
#pragma once

#include <cstdint>
#include <string>

#include "domain/records/null_types.h"
#include "foundation/json/record.h"
#include "foundation/version/dotted/version.h"

namespace qv::packages {

enum class PackageLinkType : std::int16_t {};

// "imports", "depends", "suggests", "linking_to" or "enhances"; "unknown" for any other number.
std::string String(PackageLinkType type);

// One dependency link of a stored package, as its row gives it.
struct PackageLinkRecord {
  std::uint64_t PackageId = 0;
  PackageLinkType LinkType{};
  std::string Name;  // the package depended on
  records::NullInt16 Operator;
  version::dotted::Version Version;

  QV_RECORD(PackageLinkRecord,
            QV_FIELD(PackageId, "package_id", "package_id"),
            QV_FIELD(LinkType, "type", "type"),
            QV_FIELD(Name, "name", "name"),
            QV_FIELD(Operator, "operator", "operator"),
            QV_FIELD(Version, "version", "version"))
};

}  // namespace qv::packages

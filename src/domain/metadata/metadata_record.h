// The stored form of a metadata entry: its columns, with the constraints as their JSON text and the
// entry's hash, and the rule a record must meet before it is stored.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/errors.h"
#include "foundation/json/record.h"

namespace qv::metadata {

// The entry's row in the store.
struct MetadataRecord {
  uint64_t Id = 0;
  std::string PackageName;
  std::string Key;
  std::string Value;
  std::string Constraints;  // JSON of the list; empty when there are none
  std::string Hash;         // 64 lower-case hexadecimal characters

  // A key and a value, and a package name or constraints.
  Error Valid() const;
  // Same package name, key, value and constraints text; Id and Hash are not compared.
  bool Equals(const MetadataRecord& other) const;
  // "ID: 3, Package name: shiny, Key: k, ..." of the fields that are set.
  std::string String() const;

  // No JSON keys of its own: where it travels as JSON, under its member names.
  QV_RECORD(MetadataRecord,
            QV_FIELD(Id, "", "id"),
            QV_FIELD(PackageName, "", "package_name"),
            QV_FIELD(Key, "", "key"),
            QV_FIELD(Value, "", "value"),
            QV_FIELD(Constraints, "", "constraints"),
            QV_FIELD(Hash, "", "hash"))
};

}  // namespace qv::metadata

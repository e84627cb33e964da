// A metadata entry: a key and value that administrators attach to one package, or to every package
// ("global"), limited by constraints. The entry knows its hash (the same for entries that only differ
// in value), its weight (grows with the specificity of its scope), how it matches a package, its
// console text and its stored form.
#pragma once

#include <cstdint>
#include <string>

#include "domain/flattened/metadata_kv.h"
#include "domain/metadata/constraints.h"
#include "domain/metadata/metadata_record.h"
#include "domain/metadata/package.h"
#include "foundation/json/record.h"

namespace qv::metadata {

// One entry: package (or none for a global one), key, value and constraints.
struct Metadata {
  uint64_t RecordId = 0;
  std::string PackageName;  // empty: a global entry
  std::string Key;
  std::string Value;
  metadata::Constraints Constraints;

  flattened::MetadataKV ToKeyValuePair() const { return {Key, Value}; }
  // SHA-256 of package name, key and the constraints' hash text, one per line, in lower-case hex.
  std::string Hash() const;
  // Logs "Error marshalling constraints" and leaves the column empty should the constraints not write.
  MetadataRecord ToStore() const;
  // 8 for a named package, plus the weight of each kind of constraint present (at most 15).
  int Weight() const;
  // The package name must match (Python names compared canonical); then any constraint will do.
  bool MatchAny(const Package& p) const;
  // The package name must match; then of each kind of constraint at least one must hold.
  bool MatchAll(const Package& p) const;
  // The console text of the metadata commands; no final line break.
  std::string String() const;

  QV_RECORD(Metadata,
            QV_FIELD(RecordId, "id", ""),
            QV_FIELD(PackageName, "package_name,omitempty", ""),
            QV_FIELD(Key, "key,omitempty", ""),
            QV_FIELD(Value, "value,omitempty", ""),
            QV_FIELD(Constraints, "constraints,omitempty", ""))
};

}  // namespace qv::metadata

// One metadata key and value attached to a package in listings.
#pragma once

#include <string>

#include "foundation/json/record.h"

namespace qv::flattened {

// The key and value, as listings write them.
struct MetadataKV {
  std::string Key;
  std::string Value;

  bool operator==(const MetadataKV&) const = default;

  QV_RECORD(MetadataKV,
            QV_FIELD(Key, "key", ""),
            QV_FIELD(Value, "value", ""))
};

}  // namespace qv::flattened

// The request and answer records of the source operations: creating a source, the source listing and
// the start of a synchronisation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kinds/source/source_type.h"
#include "domain/records/source_records.h"
#include "foundation/json/record.h"

namespace qv::operations {

// The request that creates a source.
struct SourceCreatePayload {
  std::string Name;
  source::SourceType Type;
  std::string Pin;  // a transaction id or a snapshot date; empty when none
  bool Strict = false;
  std::string Include;  // dependency types a curated CRAN source follows
  bool NoArchived = false;

  QV_RECORD(SourceCreatePayload, QV_FIELD(Name, "name", "-"), QV_FIELD(Type, "type", "-"), QV_FIELD(Pin, "pin", "-"),
            QV_FIELD(Strict, "strict,omitempty", "-"), QV_FIELD(Include, "include,omitempty", "-"),
            QV_FIELD(NoArchived, "no_archived,omitempty", "-"))
};

struct SourceListResponse {
  std::vector<records::SourceRecord> Sources;

  QV_RECORD(SourceListResponse, QV_FIELD(Sources, "", "-"))
};

struct SyncPayload {
  std::string BiocVersion;
  std::string FullPath;  // an RSF file to synchronise from

  QV_RECORD(SyncPayload, QV_FIELD(BiocVersion, "bioc_version", "-"), QV_FIELD(FullPath, "full_path,omitempty", "-"))
};

// Err is the server's word on a synchronisation that did not start; it is no failure of the request.
struct SyncStartResult {
  std::string Err;
  std::uint64_t SourceId = 0;
  std::string SourceName;

  QV_RECORD(SyncStartResult, QV_FIELD(Err, "error", "-"), QV_FIELD(SourceId, "source_id", "-"),
            QV_FIELD(SourceName, "source_name", "-"))
};

}  // namespace qv::operations

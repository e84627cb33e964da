// The request and answer records of the repository operations: creating and editing a repository,
// its subscriptions, and a subscribed source as the server lists it (turned into a SourceRecord).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kinds/repo/repo_type.h"
#include "domain/records/source_records.h"
#include "foundation/json/record.h"

namespace qv::operations {

// The request that creates a repository or edits one.
struct RepoCreatePayload {
  std::string RepoName;
  std::string Description;
  repo::RepoType RepoType;  // 0 in an edit
  bool Hidden = false;
  std::optional<bool> Auth;

  QV_RECORD(RepoCreatePayload, QV_FIELD(RepoName, "name", "-"), QV_FIELD(Description, "description", "-"),
            QV_FIELD_AS(RepoType, repo::RepoTypeNumber, "type", "-"), QV_FIELD(Hidden, "hidden", "-"),
            QV_FIELD(Auth, "auth,omitempty", "-"))
};

struct RepoAppendSourcePayload {
  std::string SourceName;
  std::optional<std::string> BiocVersion;

  QV_RECORD(RepoAppendSourcePayload, QV_FIELD(SourceName, "source", "-"),
            QV_FIELD(BiocVersion, "bioc_version,omitempty", "-"))
};

struct RepoReorderSourcePayload {
  std::vector<std::uint64_t> SourceIds;

  QV_RECORD(RepoReorderSourcePayload, QV_FIELD(SourceIds, "source_ids", "-"))
};

// A source as a repository's listing gives it; turned into a SourceRecord for printing.
struct SourceResponse {
  std::uint64_t Id = 0;
  std::string Name;
  std::string Created;  // RFC 3339
  std::string LastSync;
  std::int16_t Type = 0;
  std::string Version;
  std::optional<std::int64_t> TranCreate;
  bool Strict = false;
  std::string Include;
  std::optional<std::int64_t> ReplacedBy;
  std::optional<std::int64_t> Position;
  std::string BiocVersion;
  std::string Snapshot;
  bool NoArchived = false;

  QV_RECORD(SourceResponse, QV_FIELD(Id, "id", "-"), QV_FIELD(Name, "name", "-"),
            QV_FIELD(Created, "created,omitempty", "-"), QV_FIELD(LastSync, "last_sync,omitempty", "-"),
            QV_FIELD(Type, "type", "-"), QV_FIELD(Version, "version", "-"),
            QV_FIELD(TranCreate, "tran_create,omitempty", "-"), QV_FIELD(Strict, "strict,omitempty", "-"),
            QV_FIELD(Include, "include,omitempty", "-"), QV_FIELD(ReplacedBy, "replaced_by,omitempty", "-"),
            QV_FIELD(Position, "order,omitempty", "-"), QV_FIELD(BiocVersion, "bioc_version,omitempty", "-"),
            QV_FIELD(Snapshot, "snapshot,omitempty", "-"), QV_FIELD(NoArchived, "no_archived,omitempty", "-"))
};

// The record of a listed source. A creation time that does not parse stays the zero time; the last
// sync, creating transaction, replacement and position are not carried over.
records::SourceRecord NewSourceRecord(const SourceResponse& s);

}  // namespace qv::operations

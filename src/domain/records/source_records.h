// Records of sources, repositories and subscriptions, each both an API body and a database row: one
// field table gives every field its JSON key and column name.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kinds/repo/repo_type.h"
#include "kinds/source/source_type.h"
#include "domain/records/guid.h"
#include "domain/records/null_types.h"
#include "foundation/time/time_json.h"
#include "foundation/errors.h"
#include "foundation/json/record.h"
#include "foundation/time/time.h"

namespace qv::records {

// One source, as stored and listed.
struct SourceRecord {
  std::uint64_t Id = 0;
  std::string Name;
  time::Time Created;
  NullTime LastSync;
  source::SourceType Type;
  GUID Guid;
  std::string Version;
  NullInt64 TranCreate;
  bool Strict = false;
  bool NoArchived = false;
  NullString Include;
  NullInt64 ReplacedBy;
  NullInt64 Position;
  std::string BiocVersion;  // API only
  std::string Snapshot;     // API only

  // The name for the mirrored kinds, whose tokens name them so; the GUID text for all others.
  std::string TokenIdentifier() const;

  QV_RECORD(SourceRecord,
            QV_FIELD(Id, "id", "id"),
            QV_FIELD(Name, "name", "name"),
            QV_FIELD(Created, "created", "created"),
            QV_FIELD(LastSync, "last_sync", "last_sync"),
            QV_FIELD(Type, "type", "type"),
            QV_FIELD(Guid, "-", "guid"),
            QV_FIELD(Version, "version", "version"),
            QV_FIELD(TranCreate, "tran_create", "tran_create"),
            QV_FIELD(Strict, "strict,omitempty", "strict"),
            QV_FIELD(NoArchived, "no_archived,omitempty", "no_archived"),
            QV_FIELD(Include, "include", "include"),
            QV_FIELD(ReplacedBy, "replaced_by", "replaced_by"),
            QV_FIELD(Position, "order", "position"),
            QV_FIELD(BiocVersion, "bioc_version,omitempty", "-"),
            QV_FIELD(Snapshot, "snapshot,omitempty", "-"))
};

// One repository, as stored and listed.
struct RepoRecord {
  std::uint64_t Id = 0;
  std::string Name;
  time::Time Created;
  NullString Description;
  repo::RepoType Type;
  bool Hidden = false;
  bool Auth = false;

  const std::string& AuthKey() const { return Name; }
  bool RequiresAuth() const { return Auth; }

  QV_RECORD(RepoRecord,
            QV_FIELD(Id, "id", "id"),
            QV_FIELD(Name, "name", "name"),
            QV_FIELD(Created, "created", "created"),
            QV_FIELD(Description, "description", "description"),
            QV_FIELD(Type, "type", "type"),
            QV_FIELD(Hidden, "hidden", "hidden"),
            QV_FIELD(Auth, "auth,omitempty", "auth"))
};

// A repository's subscription to a source over a span of transactions (a row only).
struct SubscriptionRange {
  std::uint64_t Id = 0;
  std::uint64_t SourceId = 0;
  NullString BiocVersion;
  std::uint64_t MacroTranCreate = 0;
  NullInt64 MacroTranDelete;
  std::uint64_t Position = 0;

  QV_RECORD(SubscriptionRange,
            QV_FIELD(Id, "-", "id"),
            QV_FIELD(SourceId, "-", "source_id"),
            QV_FIELD(BiocVersion, "-", "bioc_version"),
            QV_FIELD(MacroTranCreate, "-", "tran_create"),
            QV_FIELD(MacroTranDelete, "-", "tran_delete"),
            QV_FIELD(Position, "-", "position"))
};

struct SubRangeMap {
  std::map<std::uint64_t, std::vector<SubscriptionRange>> Ranges;  // per source, in the store's order
  bool Single = false;  // read for one point in time: the ranges' start is ignored

  // Whether one of the source's ranges covers the transaction.
  bool InRange(std::uint64_t source_id, std::uint64_t tx) const;
  const std::map<std::uint64_t, std::vector<SubscriptionRange>>& GetRanges() const { return Ranges; }
};

// The call context of an access check; the store defines what it carries.
class CallContext;

// A repository record (or list of them) handed out only after an access check.
template <class T>
class Protected {
 public:
  virtual ~Protected() = default;
  virtual Result<T> Access(const CallContext& ctx) const = 0;
};

// Selects packages by name, in memory and as an SQL condition.
class NameMatcher {
 public:
  virtual ~NameMatcher() = default;
  virtual bool Match(std::string_view name) const = 0;
  // The condition text on the column and its argument.
  virtual std::pair<std::string, std::string> SQL(std::string_view column) const = 0;
  virtual std::string String() const = 0;
};

}  // namespace qv::records

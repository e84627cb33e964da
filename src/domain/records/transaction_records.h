// Records of macro transactions (the numbered changes every source and repository moves through),
// their aliases, audits and pins, as API bodies and database rows.
#pragma once

#include <cstdint>
#include <string>

#include "kinds/source/source_type.h"
#include "domain/records/null_types.h"
#include "foundation/time/time_json.h"
#include "foundation/errors.h"
#include "foundation/json/record.h"
#include "foundation/time/time.h"

namespace qv::records {

// A transaction kind, 1 to 24. The kinds carry no names; callers tell them apart by the
// classifications below.
class MacroTransactionType {
 public:
  constexpr MacroTransactionType() = default;
  constexpr MacroTransactionType(std::int16_t v) : v_(v) {}  // NOLINT: kinds travel as plain numbers
  constexpr operator std::int16_t() const { return v_; }    // NOLINT
  constexpr std::int16_t value() const { return v_; }

  bool CuratedPinTx() const;
  bool CuratedSourceTx() const;
  bool LocalSourceTx() const;
  bool GitSourceTx() const;
  // Whether a transaction of this kind is listed for a source of that kind.
  bool Display(source::SourceType source_type) const;

 private:
  std::int16_t v_ = 0;
};

// One macro transaction: when it ran, of what type, and what it concerned.
struct MacroTransactionRecord {
  std::uint64_t Id = 0;
  time::Time Created;
  NullTime Completed;
  MacroTransactionType Type;
  std::string Tag;
  NullInt64 SourceId;
  NullInt64 CheckpointId;  // row only
  std::string Guid;        // 36-character text
  NullTime DeprecatedHeartbeat;  // an old column, kept for reading

  QV_RECORD(MacroTransactionRecord,
            QV_FIELD(Id, "id,omitempty", "id"),
            QV_FIELD(Created, "created", "created"),
            QV_FIELD(Completed, "completed", "completed"),
            QV_FIELD(Type, "type", "type"),
            QV_FIELD(Tag, "tag", "tag"),
            QV_FIELD(SourceId, "source_id", "source_id"),
            QV_FIELD(CheckpointId, "-", "checkpoint_id"),
            QV_FIELD(Guid, "guid", "guid"),
            QV_FIELD(DeprecatedHeartbeat, "-", "heartbeat"))
};

// A source's transaction with its counts.
struct MacroAudit {
  records::MacroTransactionRecord MacroTransactionRecord;
  NullInt64 PackagesAdded;
  NullInt64 PackagesUpdated;
  NullInt64 PackagesArchived;
  NullInt64 PackagesRemoved;
  std::string Action;
  NullTime PublishedFrom;
  NullTime PublishedTo;
  int Status = 0;  // API only

  QV_RECORD(MacroAudit,
            QV_EMBED(MacroTransactionRecord),
            QV_FIELD(PackagesAdded, "packages_added", "packages_added"),
            QV_FIELD(PackagesUpdated, "packages_updated", "packages_updated"),
            QV_FIELD(PackagesArchived, "packages_archived", "packages_archived"),
            QV_FIELD(PackagesRemoved, "packages_removed", "packages_removed"),
            QV_FIELD(Action, "action", "action"),
            QV_FIELD(PublishedFrom, "published_from", "published_from"),
            QV_FIELD(PublishedTo, "published_to", "published_to"),
            QV_FIELD(Status, "result", "-"))
};

// A transaction with its publication dates, its checkpoint's GUID and alias. CheckpointGuid, being
// shallower, takes the JSON key and column "guid" from the transaction's own Guid.
struct MacroTransactionRecordWithPublishDates {
  records::MacroTransactionRecord MacroTransactionRecord;
  NullTime PublishedFrom;
  NullTime PublishedTo;
  NullString CheckpointGuid;
  std::string Alias;

  QV_RECORD(MacroTransactionRecordWithPublishDates,
            QV_EMBED(MacroTransactionRecord),
            QV_FIELD(PublishedFrom, "published_from", "published_from"),
            QV_FIELD(PublishedTo, "published_to", "published_to"),
            QV_FIELD(CheckpointGuid, "guid", "guid"),
            QV_FIELD(Alias, "alias", "alias"))
};

// A named alias of a source's macro transaction.
struct MacroTransactionAliasRecord {
  std::uint64_t Id = 0;
  std::uint64_t SourceId = 0;
  std::string Name;
  std::uint64_t MacroId = 0;

  // The first rule the alias breaks, or no error.
  Error Validate() const;

  QV_RECORD(MacroTransactionAliasRecord,
            QV_FIELD(Id, "id", "id"),
            QV_FIELD(SourceId, "source_id", "source_id"),
            QV_FIELD(Name, "name", "name"),
            QV_FIELD(MacroId, "macro_transaction_id", "macro_transaction_id"))
};

// A source's pin to a transaction.
struct SourcePinRecord {
  std::uint64_t Id = 0;
  std::uint64_t SourceId = 0;
  std::uint64_t TranCreate = 0;
  std::uint64_t PinnedTx = 0;

  QV_RECORD(SourcePinRecord,
            QV_FIELD(Id, "id", "id"),
            QV_FIELD(SourceId, "source_id", "source_id"),
            QV_FIELD(TranCreate, "tran_create", "tran_create"),
            QV_FIELD(PinnedTx, "pinned_tx", "pinned_tx"))
};

// The same pin with the pinned transaction as text (a snapshot date, say), as its own table keeps it.
struct SourcePinRecordRSF {
  std::uint64_t Id = 0;
  std::uint64_t SourceId = 0;
  std::uint64_t TranCreate = 0;
  std::string PinnedTx;

  QV_RECORD(SourcePinRecordRSF,
            QV_FIELD(Id, "id", "id"),
            QV_FIELD(SourceId, "source_id", "source_id"),
            QV_FIELD(TranCreate, "tran_create", "tran_create"),
            QV_FIELD(PinnedTx, "pinned_snapshot", "pinned_snapshot"))
};

// An alias of a repository URL identifier.
struct UPSIAlias {
  std::uint64_t Id = 0;
  std::string UPSI;  // a repository URL identifier
  std::string Alias;

  QV_RECORD(UPSIAlias,
            QV_FIELD(Id, "id", "id"),
            QV_FIELD(UPSI, "upsi", "upsi"),
            QV_FIELD(Alias, "alias", "alias"))
};

// A curated source's snapshot data. Its fields carry no JSON keys, so JSON names them by member name.
struct CuratedRSFSnapshot {
  std::uint64_t MacroId = 0;
  std::string Snapshot;
  std::string Data;

  QV_RECORD(CuratedRSFSnapshot,
            QV_FIELD(MacroId, "", "macro_id"),
            QV_FIELD(Snapshot, "", "snapshot"),
            QV_FIELD(Data, "", "data"))
};

}  // namespace qv::records

// A transaction kind is a plain JSON number.
template <>
struct qv::json::Codec<qv::records::MacroTransactionType> {
  static std::string Name() { return "records.MacroTransactionType"; }
  static bool IsEmpty(qv::records::MacroTransactionType v) { return v == 0; }
  static void Write(Writer& w, qv::records::MacroTransactionType v) { w.Int(v); }
  static Error Read(const Node& n, qv::records::MacroTransactionType& v) {
    std::int16_t number = v;
    if (Error err = Codec<std::int16_t>::Read(n, number)) {
      if (auto* t = err.As<UnmarshalTypeError>()) return TypeError(t->value, Name());
      return err;
    }
    v = number;
    return {};
  }
};

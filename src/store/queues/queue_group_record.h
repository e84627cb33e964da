// A queue group row of the main store, answering the queue interfaces' group record.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/json/record.h"
#include "runtime/queue/queue.h"

namespace qv::queues {

// The row's columns and JSON fields; the group's id is its record id.
struct QueueGroupRecord : queue::QueueGroupRecord {
  std::int64_t Id = 0;
  std::string Name;
  bool Cancelled = false;
  bool Started = false;
  std::string ProgressGuid;
  std::uint64_t SourceId = 0;

  std::int64_t GroupId() const override { return Id; }

  QV_RECORD(QueueGroupRecord,
            QV_FIELD(Id, "id", "id"),
            QV_FIELD(Name, "name", "name"),
            QV_FIELD(Cancelled, "cancelled", "cancelled"),
            QV_FIELD(Started, "started", "started"),
            QV_FIELD(ProgressGuid, "progress_guid", "progress_guid"),
            QV_FIELD(SourceId, "source_id", "source_id"))
};

}  // namespace qv::queues

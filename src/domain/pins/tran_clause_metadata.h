// What the store derives from an identifier's pins before it builds the transaction conditions of a
// query: which kinds of condition are needed, the CRAN pin, and the pinned sources.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "domain/records/source_records.h"
#include "domain/pins/source_tx_pin.h"

namespace qv::pins {

// What the pins of one identifier ask of a query's transaction conditions.
struct TranClauseMetadata {
  bool NeedRegularClause = false;
  bool NeedSnapshotClause = false;
  std::uint64_t CranPinTx = 0;
  std::string CranPinSnapshot;
  std::uint64_t CranSnapshotSourceId = 0;
  std::shared_ptr<records::SourceRecord> CranSource;  // may be absent
  std::map<std::uint64_t, std::shared_ptr<records::SourceRecord>> Sources;
  SourceTxPins Stps;

  // The first pin of the source, in place, or nullptr.
  SourceTxPin* SourceTxPinForSource(std::uint64_t source_id);
  const SourceTxPin* SourceTxPinForSource(std::uint64_t source_id) const;

  // With a snapshot condition the CRAN snapshot source is queried as the CRAN source: its id is
  // replaced by CranSource's wherever it occurs. Without one the ids come back as given. A snapshot
  // condition without a CRAN source has nothing to replace with, so the ids also stay.
  std::vector<std::uint64_t> TransformCRANSnapshotSource(std::vector<std::uint64_t> source_ids) const;
};

}  // namespace qv::pins

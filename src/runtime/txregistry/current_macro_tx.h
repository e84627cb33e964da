// The store's in-memory registry of what it last committed: the server's current transaction, each
// source's current and newest binary transaction, the sources of each repository, source GUIDs and the
// newest blocklist and metadata versions. Readers learn what is current without a query; listeners are
// woken on every change of the current transaction. The registry also builds the "latest" pins.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "domain/snapshots/providers.h"
#include "domain/records/source_records.h"
#include "domain/pins/source_tx_pin.h"
#include "foundation/errors.h"
#include "foundation/sync/channel.h"
#include "foundation/sync/context.h"

namespace qv::txregistry {

class CurrentMacroTx;

// The base and the effective SHA-256 of a synchronised snapshot: the effective one also covers a
// pinned snapshot or a delay, so that differently pinned views never share a cached result.
struct RsfSHAs {
  std::string base;
  std::string effective;
};
Result<RsfSHAs> RsfSHA(snapshots::ReaderProvider& reader);

using SourceList = std::vector<std::shared_ptr<const records::SourceRecord>>;

// One party waiting for changes of the current transaction. C yields true once per change.
class CurrentMacroTxListener {
 public:
  sync::Channel<bool> C;

  const std::string& Guid() const { return guid_; }
  // Ends the listening; signals already on their way may still arrive for a short grace period.
  // Called once.
  void Stop();

 private:
  friend class CurrentMacroTx;
  CurrentMacroTxListener(std::string guid, CurrentMacroTx* macros) : guid_(std::move(guid)), macros_(macros) {}

  std::string guid_;
  CurrentMacroTx* macros_;
  sync::Channel<std::monostate> stop_;
};

// The grace period of one signal to a stopped listener, begun when the signal's task finds the listener
// stopped: a context under the task's own (task) that ends with the grace, and the function that
// releases it once the signal is settled (read, or given up).
using GraceTimer = std::function<std::pair<sync::Context, sync::CancelFunc>(const sync::Context& task)>;
// A grace period of a fixed length.
GraceTimer GraceOf(std::chrono::milliseconds grace);

// The registry: every getter and setter is safe to call from several threads at once.
class CurrentMacroTx {
 public:
  // stop_grace: how long a signal to a stopped listener still waits to be read.
  explicit CurrentMacroTx(std::chrono::milliseconds stop_grace = std::chrono::milliseconds(200))
      : CurrentMacroTx(GraceOf(stop_grace)) {}
  explicit CurrentMacroTx(GraceTimer stop_grace) : stop_grace_(std::move(stop_grace)) {}
  CurrentMacroTx(const CurrentMacroTx&) = delete;
  CurrentMacroTx& operator=(const CurrentMacroTx&) = delete;

  // The server's transaction becomes tx, also when it is lower.
  void Set(uint64_t tx);
  uint64_t Get() const;

  // Source 0 only raises the server's transaction.
  void SetCurrentSourceTx(uint64_t source_id, uint64_t tx);
  // The highest current transaction among the sources; 0 for none or unknown ones.
  uint64_t GetCurrentSourceTx(const std::vector<uint64_t>& source_ids) const;
  // Replaces the repositories' sources and the sources' transactions; the server's stays.
  void SetCurrentSubsAndSources(std::map<uint64_t, SourceList> repo_sources,
                                std::map<uint64_t, uint64_t> source_max);
  SourceList GetCurrentRepoSources(uint64_t repo_id) const;
  std::vector<uint64_t> GetCurrentRepoSourceIDs(uint64_t repo_id) const;
  uint64_t GetCurrentRepoTx(uint64_t repo_id) const;
  std::set<uint64_t> GetSourceIds() const;

  // Never lowers a source's binary transaction.
  void SetCurrentSourceBinaryTx(uint64_t source_id, uint64_t tx);
  std::pair<uint64_t, std::vector<uint64_t>> GetCurrentRepoBinaryTxAndSourceIDs(uint64_t repo_id) const;
  uint64_t GetCurrentRepoBinaryTx(uint64_t repo_id) const;

  void SetSourceGuids(std::map<uint64_t, std::string> guids);
  std::string GetSourceGuid(uint64_t source_id) const;

  void SetCurrentBlocklist(uint64_t version);
  void SetCurrentSourceBlocklist(uint64_t source_id, uint64_t version);
  uint64_t GetBlocklistMax() const;
  void SetCurrentMetadataVersion(uint64_t version);
  uint64_t GetMetadataVersionMax() const;

  // Set once, before the pin operations are used and before other threads read the registry.
  void SetRSFProviders(std::shared_ptr<const snapshots::Providers> providers) { rsf_providers_ = std::move(providers); }
  // The "latest" pins of every source of the repository, in order; an empty bioc_version means each
  // Bioconductor source's own release.
  Result<pins::SourceTxPins> GetLatestUPSI(uint64_t repo_id, const std::string& bioc_version) const;
  Result<pins::SourceTxPins> GetLatestUPSISource(const records::SourceRecord& source) const;

  std::shared_ptr<CurrentMacroTxListener> Listen();

 private:
  friend class CurrentMacroTxListener;
  // With the writer's exclusive locks held: one task per listener, none of which holds a lock.
  void WakeListeners();
  uint64_t MaxSourceTxLocked(const std::vector<uint64_t>& ids) const;
  std::pair<uint64_t, std::vector<uint64_t>> RepoBinaryLocked(uint64_t repo_id) const;
  Result<RsfSHAs> SourceSnapshotSHA(const records::SourceRecord& rec, const std::string& bioc_version) const;

  const GraceTimer stop_grace_;

  // Lock order: bins_mu_, repo_src_mu_, src_tx_mu_, mu_, listeners_mu_. The guid, blocklist and metadata
  // locks are never held together with another.
  mutable std::shared_mutex mu_;
  mutable std::shared_mutex src_tx_mu_;
  mutable std::shared_mutex repo_src_mu_;
  mutable std::shared_mutex guids_mu_;
  mutable std::shared_mutex bins_mu_;
  mutable std::shared_mutex blocklist_mu_;
  mutable std::shared_mutex metadata_mu_;
  mutable std::shared_mutex listeners_mu_;

  std::map<std::string, std::shared_ptr<CurrentMacroTxListener>> listeners_;
  uint64_t max_ = 0;
  uint64_t bl_max_ = 0;
  uint64_t meta_max_ = 0;
  std::map<uint64_t, uint64_t> source_max_;
  std::map<uint64_t, uint64_t> blocklist_vers_;
  std::map<uint64_t, SourceList> repo_sources_;
  std::map<uint64_t, std::string> source_guids_;
  std::map<uint64_t, uint64_t> source_binary_max_;
  std::shared_ptr<const snapshots::Providers> rsf_providers_;
};


}  // namespace qv::txregistry

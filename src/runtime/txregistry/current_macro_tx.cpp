/*
 * Answers what is current from maps and counters in memory, guarded by separate shared mutexes.
 * Writers of the current transactions take their locks exclusively and, still holding them, start
 * one task per listener, so an idle listener never delays a write. Repository transactions are not
 * stored: each call joins the repository's source list with a per-source map, holding both locks
 * so that the two belong together. The pin operations work from the same maps and, for snapshot
 * sources, fetch hashes from the provider with the locks still held.
 */
#include "runtime/txregistry/current_macro_tx.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "foundation/sync/task_group.h"
#include "foundation/util/sha256_hex.h"
#include "kinds/source/source_type.h"
#include "domain/records/guid.h"
#include "foundation/text/hex.h"

namespace qv::txregistry {
namespace {

using Exclusive = std::unique_lock<std::shared_mutex>;
using Shared = std::shared_lock<std::shared_mutex>;

// The kinds whose "latest" pin is the synchronised snapshot rather than a transaction.
bool IsSnapshotSource(source::SourceType kind) {
  // A kind listed here is pinned by hash and left out of the repository's maximum transaction. Any
  // other kind, kCRANSnapshot included, is pinned by transaction.
  return kind == source::kCRAN || kind == source::kPyPILegacy || kind == source::kBioconductor ||
         kind == source::kPyPI;
}

// 0 stands for "unknown", so a missing key never wins a maximum. The lookup must not insert,
// because callers hold only a shared lock.
uint64_t Lookup(const std::map<uint64_t, uint64_t>& m, uint64_t key) {
  auto it = m.find(key);
  return it == m.end() ? 0 : it->second;
}

std::vector<uint64_t> IdsOf(const SourceList& sources) {
  std::vector<uint64_t> ids;
  ids.reserve(sources.size());
  for (const auto& s : sources) ids.push_back(s->Id);
  return ids;
}

}  // namespace

// A pin takes precedence over a delay: SHA "abc123" with pin "2024-05-01" and a delay hashes
// "abc123_pin:2024-05-01". With neither, both values are the plain SHA.
Result<RsfSHAs> RsfSHA(snapshots::ReaderProvider& reader) {
  std::string pin = reader.GetPin();
  int64_t delay = reader.GetDelay();
  Result<std::string> sha = reader.GetSHA256();
  if (!sha) return sha.error();
  if (!pin.empty()) return RsfSHAs{*sha, util::Sha256Hex(*sha + "_pin:" + pin)};
  if (delay != 0) return RsfSHAs{*sha, util::Sha256Hex(*sha + "_delay:" + std::to_string(delay))};
  return RsfSHAs{*sha, *sha};
}

GraceTimer GraceOf(std::chrono::milliseconds grace) {
  return [grace](const sync::Context& task) { return sync::WithTimeout(task, grace); };
}

// Closing the channel sends tasks already waiting into their grace period; erasing the entry keeps
// later changes from starting new ones. A change that falls between the two steps still starts a
// task, which finds the listener stopped. The registry must still exist, as macros_ is a plain
// pointer.
void CurrentMacroTxListener::Stop() {
  stop_.Close();
  Exclusive lock(macros_->listeners_mu_);
  macros_->listeners_.erase(guid_);
}

// Sends from tasks because a send may wait for its reader while the caller holds exclusive locks.
// Signals are not merged: three changes before the first read leave three tasks, hence three
// signals.
void CurrentMacroTx::WakeListeners() {
  Shared lock(listeners_mu_);
  for (const auto& [guid, listener] : listeners_) {
    // The task holds only the two channels, so it may outlive the listener and the registry; the process
    // owns it, and its end ends the wait.
    sync::ProcessTasks().Go([c = listener->C, stop = listener->stop_, grace_of = stop_grace_](
                                const sync::Context& ctx) mutable {
      // A select takes the first case that is ready: a listener found stopped goes to its grace period
      // even when a reader waits, and a grace found over ends the signal even then.
      std::optional<std::monostate> stopped;
      sync::SelectResult r =
          sync::Select({sync::SelectCase::Recv(stop, stopped), sync::SelectCase::Send(c, true)}, ctx);
      // Index 0 is the stop case, which becomes ready only when Stop closes the channel. With any
      // other result there is nothing left to wait for.
      if (r.index != 0) return Error();
      auto [grace, release] = grace_of(ctx);
      sync::Channel<std::monostate> over;
      // Turns the end of the grace into a channel closing, so that it can stand ahead of the send
      // in the select below.
      auto unhook = sync::AfterFunc(grace, [over]() mutable { over.Close(); });
      std::optional<std::monostate> ended;
      (void)sync::Select({sync::SelectCase::Recv(over, ended), sync::SelectCase::Send(c, true)}, ctx);
      // Unhooked before the release, since releasing ends the grace context and could otherwise
      // set off the hook.
      unhook();
      release();
      return Error();
    });
  }
}

void CurrentMacroTx::Set(uint64_t tx) {
  Exclusive lock(mu_);
  max_ = tx;
  WakeListeners();
}

uint64_t CurrentMacroTx::Get() const {
  Shared lock(mu_);
  return max_;
}

// Both locks are held until both values are written. A source may go back while the server does
// not: 10 and then 7 for source 5 leaves the source at 7 and the server at 10.
void CurrentMacroTx::SetCurrentSourceTx(uint64_t source_id, uint64_t tx) {
  Exclusive src_lock(src_tx_mu_);
  Exclusive lock(mu_);
  if (source_id != 0) source_max_[source_id] = tx;
  max_ = std::max(max_, tx);
  WakeListeners();
}

// The caller holds src_tx_mu_; locking it here again would lock a shared mutex twice in one
// thread, which is undefined.
uint64_t CurrentMacroTx::MaxSourceTxLocked(const std::vector<uint64_t>& ids) const {
  uint64_t best = 0;
  for (uint64_t id : ids) best = std::max(best, Lookup(source_max_, id));
  return best;
}

uint64_t CurrentMacroTx::GetCurrentSourceTx(const std::vector<uint64_t>& source_ids) const {
  Shared lock(src_tx_mu_);
  return MaxSourceTxLocked(source_ids);
}

// Holding the locks together keeps GetCurrentRepoTx from pairing new source lists with old
// transactions. A source absent from source_max reads as 0 afterwards, and binary transactions are
// kept.
void CurrentMacroTx::SetCurrentSubsAndSources(std::map<uint64_t, SourceList> repo_sources,
                                              std::map<uint64_t, uint64_t> source_max) {
  Exclusive repo_lock(repo_src_mu_);
  Exclusive src_lock(src_tx_mu_);
  Exclusive lock(mu_);
  repo_sources_ = std::move(repo_sources);
  source_max_ = std::move(source_max);
  WakeListeners();
}

SourceList CurrentMacroTx::GetCurrentRepoSources(uint64_t repo_id) const {
  Shared lock(repo_src_mu_);
  auto it = repo_sources_.find(repo_id);
  return it == repo_sources_.end() ? SourceList{} : it->second;
}

std::vector<uint64_t> CurrentMacroTx::GetCurrentRepoSourceIDs(uint64_t repo_id) const {
  Shared lock(repo_src_mu_);
  auto it = repo_sources_.find(repo_id);
  return it == repo_sources_.end() ? std::vector<uint64_t>{} : IdsOf(it->second);
}

uint64_t CurrentMacroTx::GetCurrentRepoTx(uint64_t repo_id) const {
  Shared repo_lock(repo_src_mu_);
  Shared src_lock(src_tx_mu_);
  auto it = repo_sources_.find(repo_id);
  return it == repo_sources_.end() ? 0 : MaxSourceTxLocked(IdsOf(it->second));
}

std::set<uint64_t> CurrentMacroTx::GetSourceIds() const {
  Shared lock(src_tx_mu_);
  std::set<uint64_t> ids;
  for (const auto& [id, tx] : source_max_) ids.insert(id);
  return ids;
}

// A new entry starts at 0, so the first value is accepted; 9 and then 2 leaves 9. Source 0 is an
// ordinary key here, and no listener is woken.
void CurrentMacroTx::SetCurrentSourceBinaryTx(uint64_t source_id, uint64_t tx) {
  Exclusive lock(bins_mu_);
  uint64_t& current = source_binary_max_[source_id];
  current = std::max(current, tx);
}

// The caller holds bins_mu_ and repo_src_mu_. The ids include sources without a binary
// transaction.
std::pair<uint64_t, std::vector<uint64_t>> CurrentMacroTx::RepoBinaryLocked(uint64_t repo_id) const {
  auto it = repo_sources_.find(repo_id);
  if (it == repo_sources_.end()) return {0, {}};
  std::vector<uint64_t> ids = IdsOf(it->second);
  uint64_t best = 0;
  for (uint64_t id : ids) best = std::max(best, Lookup(source_binary_max_, id));
  return {best, std::move(ids)};
}

std::pair<uint64_t, std::vector<uint64_t>> CurrentMacroTx::GetCurrentRepoBinaryTxAndSourceIDs(uint64_t repo_id) const {
  Shared bins_lock(bins_mu_);
  Shared repo_lock(repo_src_mu_);
  return RepoBinaryLocked(repo_id);
}

uint64_t CurrentMacroTx::GetCurrentRepoBinaryTx(uint64_t repo_id) const {
  return GetCurrentRepoBinaryTxAndSourceIDs(repo_id).first;
}

void CurrentMacroTx::SetSourceGuids(std::map<uint64_t, std::string> guids) {
  Exclusive lock(guids_mu_);
  source_guids_ = std::move(guids);
}

std::string CurrentMacroTx::GetSourceGuid(uint64_t source_id) const {
  Shared lock(guids_mu_);
  auto it = source_guids_.find(source_id);
  return it == source_guids_.end() ? std::string() : it->second;
}

void CurrentMacroTx::SetCurrentBlocklist(uint64_t version) {
  Exclusive lock(blocklist_mu_);
  bl_max_ = std::max(bl_max_, version);
}

void CurrentMacroTx::SetCurrentSourceBlocklist(uint64_t source_id, uint64_t version) {
  Exclusive lock(blocklist_mu_);
  if (source_id != 0) blocklist_vers_[source_id] = version;
  bl_max_ = std::max(bl_max_, version);
}

uint64_t CurrentMacroTx::GetBlocklistMax() const {
  Shared lock(blocklist_mu_);
  return bl_max_;
}

void CurrentMacroTx::SetCurrentMetadataVersion(uint64_t version) {
  Exclusive lock(metadata_mu_);
  meta_max_ = std::max(meta_max_, version);
}

uint64_t CurrentMacroTx::GetMetadataVersionMax() const {
  Shared lock(metadata_mu_);
  return meta_max_;
}

// A registry without providers and a kind without one both end in the same error.
Result<RsfSHAs> CurrentMacroTx::SourceSnapshotSHA(const records::SourceRecord& rec,
                                                  const std::string& bioc_version) const {
  std::shared_ptr<snapshots::Provider> provider =
      rsf_providers_ ? rsf_providers_->Get(rec.Type.ToRSFReaderType()) : nullptr;
  if (!provider) return Errorf("RSF not supported for source type '{}'", rec.Type.Name());
  snapshots::Options options{std::make_shared<const snapshots::OptionBiocVersion>(bioc_version)};
  std::shared_ptr<snapshots::ReaderProvider> reader = provider->EnsureSynced(options);
  return RsfSHA(*reader);
}

// Non-snapshot sources share one transaction, the highest among them: with 40 and 25 both are
// pinned at 40, even beside a CRAN source at 99. An unknown repository gives an empty list, while
// one failed snapshot fails the whole call.
Result<pins::SourceTxPins> CurrentMacroTx::GetLatestUPSI(uint64_t repo_id, const std::string& bioc_version) const {
  Shared repo_lock(repo_src_mu_);
  Shared src_lock(src_tx_mu_);
  auto it = repo_sources_.find(repo_id);
  if (it == repo_sources_.end()) return pins::SourceTxPins{};
  const SourceList& sources = it->second;

  uint64_t repo_tx = 0;
  for (const auto& s : sources)
    if (!IsSnapshotSource(s->Type)) repo_tx = std::max(repo_tx, Lookup(source_max_, s->Id));

  pins::SourceTxPins pins;
  for (const auto& s : sources) {
    // Stored records are shared and const, so a requested release is written to a copy.
    records::SourceRecord copy = *s;
    pins::SourceTxPin pin;
    if (IsSnapshotSource(s->Type)) {
      // A given release is passed for every snapshot kind, though only a Bioconductor pin records
      // it.
      Result<RsfSHAs> shas = SourceSnapshotSHA(*s, bioc_version.empty() ? s->BiocVersion : bioc_version);
      if (!shas) return shas.error();
      if (s->Type == source::kBioconductor && !bioc_version.empty()) copy.BiocVersion = bioc_version;
      pin = pins::NewSourceTxPin(0, "latest", copy);
      pin.AddSHA(shas->effective);
      pin.AddBaseSHA(shas->base);
    } else {
      pin = pins::NewSourceTxPin(repo_tx, "latest", copy);
    }
    pin.AddType(s->Type);
    pins.push_back(std::move(pin));
  }
  return pins;
}

// Uses the source's own transaction, not a repository's maximum; an unknown source is pinned at 0.
Result<pins::SourceTxPins> CurrentMacroTx::GetLatestUPSISource(const records::SourceRecord& source) const {
  Shared repo_lock(repo_src_mu_);
  Shared src_lock(src_tx_mu_);
  pins::SourceTxPin pin;
  if (IsSnapshotSource(source.Type)) {
    Result<RsfSHAs> shas = SourceSnapshotSHA(source, source.BiocVersion);
    if (!shas) return shas.error();
    pin = pins::NewSourceTxPin(0, "latest", source);
    pin.AddSHA(shas->effective);
    pin.AddBaseSHA(shas->base);
  } else {
    pin = pins::NewSourceTxPin(Lookup(source_max_, source.Id), "latest", source);
  }
  pin.AddType(source.Type);
  return pins::SourceTxPins{std::move(pin)};
}

// The registry keeps its own reference until Stop, so dropping the returned pointer does not end
// the listening. Changes made before this call are not signalled.
std::shared_ptr<CurrentMacroTxListener> CurrentMacroTx::Listen() {
  std::shared_ptr<CurrentMacroTxListener> listener(
      new CurrentMacroTxListener(records::NewGUID().String(), this));
  Exclusive lock(listeners_mu_);
  listeners_[listener->Guid()] = listener;
  return listener;
}

}  // namespace qv::txregistry

// The distributions list that starts from the built-in tables and whose tables a distributions
// manifest replaces while lookups go on: one reader-writer lock per list, lookups shared, the
// replacement exclusive, so that a lookup sees the old tables or the new ones, never a mix.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"
#include "foundation/json/node.h"
#include "foundation/json/writer.h"
#include "foundation/sync/task_group.h"
#include "config/configuration.h"
#include "formats/distros/distro_list.h"
#include "formats/distros/distro_refresh.h"

namespace qv::distros {

// The list in use: the built-in tables until a manifest replaces them, with the refresh tasks that
// fetch it.
class DefaultDistroList : public DistroList {
 public:
  // An empty list with no tables and nothing enabled, to be filled by UnmarshalJSON.
  DefaultDistroList() = default;
  DefaultDistroList(const DefaultDistroList&) = delete;
  DefaultDistroList& operator=(const DefaultDistroList&) = delete;
  // Waits for the refresh tasks, which must have been told to stop.
  ~DefaultDistroList() override;

  std::vector<Distro> All() const override;
  std::vector<Distro> BinariesEnabled() const override;
  bool BinaryDistroEnabled(std::string_view name) const override;
  std::optional<sysreqs::System> GetBuildSystem(std::string_view key) const override;
  std::optional<sysreqs::System> GetSystem(std::string_view key) const override;
  bool IsValidMacOSArch(std::string_view r_version, std::string_view arch) const override;
  std::vector<std::string> LinuxDistributions() const override;
  util::Arch MacOSArch(std::string_view path, std::string_view r_version) const override;
  MacosUrlTable MacOSURLs() const override;
  std::shared_ptr<const sysreqs::System> MustGetSystem(std::string_view key) const override;
  std::vector<std::string> RVersions() const override;
  std::vector<std::string> SupportedBinArch(std::string_view r_version, std::string_view name) const override;
  std::vector<Distro> SysReqsEnabled() const override;
  bool ValidRVersion(std::string_view text) const override;

  // The tables in force as one compact JSON object: "All", "LinuxDistributions", "RVersions",
  // "Images", "MacosURLs", with the derived binaries flags as they stand.
  Result<std::string> MarshalJSON() const;
  // Replaces the tables from a document of that form (the distributions manifest). Keys match in any
  // case; a part that is absent or null takes its built-in default, an empty one stays empty. A
  // malformed document is an error and the tables stay as they were. The enabled set is kept.
  Error UnmarshalJSON(std::string_view document);

  // The same, as a JSON codec of the toolkit.
  void WriteJSON(json::Writer& w) const;
  Error ReadJSON(const json::Node& n);
  static std::string_view JsonTypeName() { return "distros.DefaultDistroList"; }

  // Starts a task that refreshes the list from the distributions manifest of cfg now and at every
  // notification of the refresh kind, until a value arrives on stop (or stop is closed); the task then
  // closes stop as its acknowledgement. Cancelling ctx does not end the task: the refreshes after it
  // fail. Returns at once.
  RefreshCompletion StartRefreshing(const sync::Context& ctx, const config::Configuration& cfg,
                                    std::shared_ptr<result_cache::CacheProvider> cache,
                                    sync::Channel<notify::NotificationPtr> notifications, sync::Channel<bool> stop);
  // The same over options built by the caller.
  RefreshCompletion StartRefreshingWith(const sync::Context& ctx, RefreshOptions opts,
                                        sync::Channel<notify::NotificationPtr> notifications,
                                        sync::Channel<bool> stop);

 private:
  friend std::shared_ptr<DefaultDistroList> NewDistroList(std::vector<std::string> names);

  using SystemMap = std::map<std::string, std::shared_ptr<const sysreqs::System>, std::less<>>;

  // Everything the lock guards: the tables and what is derived from them.
  struct State {
    ReloadableConfig cfg;
    std::set<std::string, std::less<>> enabledBinaryDistrosAndTags;
    SystemMap systems;
    SystemMap buildSystems;
    version::dotted::Version macosOldestR;  // kept when a new macOS table names no parseable version
  };

  // Derives the lookups of state from its tables; the caller holds the list exclusively (or alone).
  void Populate(State& state) const;
  std::optional<sysreqs::System> FindSystem(std::string_view key) const;
  // Step shared by the macOS lookups: the architectures-to-paths entry that serves r_version.
  const json::Map<std::string>* MacOSEntry(std::string_view r_version) const;

  // Lookups hold the lock shared; a replacement waiting for it closes the gate to new lookups, so that
  // a steady stream of lookups cannot postpone it indefinitely.
  std::shared_lock<std::shared_mutex> ReadLock() const;
  std::unique_lock<std::shared_mutex> WriteLock();

  // Fixed at construction.
  bool allEnabled_ = false;
  std::vector<std::string> configuredNames_;

  sync::TaskGroup refreshers_{sync::Background(), {}};

  mutable std::mutex gate_;
  mutable std::shared_mutex mu_;
  State state_;
};

// A list over the built-in tables in which the rows of names are enabled; the one name "all" (in that
// case) enables every row.
std::shared_ptr<DefaultDistroList> NewDistroList(std::vector<std::string> names);

}  // namespace qv::distros

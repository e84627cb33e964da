// The flat record of one package file in package listings, whatever its ecosystem (R, Python,
// Bioconductor, editor extensions): name, version, kind, metadata, vulnerabilities, licences,
// dependencies, snapshots and distributions, and the interface through which package records fill it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/flattened/metadata_kv.h"
#include "domain/flattened/vuln.h"
#include "kinds/repo/repo_type.h"
#include "domain/metadata/package.h"
#include "domain/records/blocklist_records.h"
#include "domain/snapshots/checkpoint_package_snippet.h"
#include "foundation/json/record.h"

namespace qv::flattened {

// A package's download counts: of this exact file, and of the package as a whole.
struct Download {
  uint64_t ExactMatches = 0;
  uint64_t PackageMatches = 0;

  bool operator==(const Download&) const = default;

  QV_RECORD(Download,
            QV_FIELD(ExactMatches, "exact_matches", ""),
            QV_FIELD(PackageMatches, "package_matches", ""))
};

// The transactions that created and archived a package file.
struct Transactions {
  uint64_t Create = 0;
  uint64_t Archive = 0;

  bool operator==(const Transactions&) const = default;

  QV_RECORD(Transactions,
            QV_FIELD(Create, "create", ""),
            QV_FIELD(Archive, "archive", ""))
};

// One distribution file of a Python release.
struct Distribution {
  bool Yanked = false;
  std::string YankedReason;
  std::string File;

  bool operator==(const Distribution&) const = default;

  QV_RECORD(Distribution,
            QV_FIELD(Yanked, "yanked,omitempty", ""),
            QV_FIELD(YankedReason, "yanked_reason,omitempty", ""),
            QV_FIELD(File, "file,omitempty", ""))
};

// One dependency of a package; each ecosystem brings its own kind and JSON form.
class Dependency {
 public:
  virtual ~Dependency() = default;
  virtual std::string GetName() const = 0;
  virtual void WriteJSON(json::Writer& w) const = 0;
};

// Dependency-kind name -> the dependencies of that kind.
using Dependencies = std::map<std::string, std::vector<std::shared_ptr<const Dependency>>>;

// What a package record gives the flat listing record; each ecosystem's record answers it.
class Flattened {
 public:
  virtual ~Flattened() = default;
  virtual std::string GetCName() const = 0;
  virtual const Dependencies& GetDependencies() const = 0;
  virtual const std::vector<Distribution>& GetDistributions() const = 0;
  virtual const std::optional<Download>& GetDownloads() const = 0;
  virtual std::string GetJsonPath() const = 0;
  virtual const std::vector<std::string>& GetLicenseTypes() const = 0;
  virtual const std::vector<std::string>& GetLicenses() const = 0;
  virtual const std::vector<MetadataKV>& GetMetadata() const = 0;
  virtual std::string GetName() const = 0;
  virtual std::string GetPath() const = 0;
  virtual std::string GetRawDependencies() const = 0;
  virtual uint64_t GetRepoId() const = 0;
  virtual repo::RepoType GetRepoType() const = 0;
  virtual const std::optional<snapshots::SnapshotAvailability>& GetSnapshots() const = 0;
  virtual uint64_t GetSourceId() const = 0;
  virtual std::string GetSysReqs() const = 0;
  virtual const std::optional<flattened::Transactions>& GetTransactions() const = 0;
  virtual std::string GetVersion() const = 0;
  virtual const std::vector<Vuln>& GetVulns() const = 0;
  virtual std::string GraphId() const = 0;
  virtual void SetBlocked(bool blocked) = 0;
  // An absent rule (nullptr) clears the record's rule; a present one is copied.
  virtual void SetBlockingRule(const records::ShortBlocklistRuleRecord* rule) = 0;
  virtual void SetDependencies(flattened::Dependencies deps) = 0;
  virtual void SetDistributions(std::vector<Distribution> distributions) = 0;
  virtual void SetDownloads(std::optional<Download> downloads) = 0;
  virtual void SetLicenseTypes(std::vector<std::string> types) = 0;
  virtual void SetLicenses(std::vector<std::string> licenses) = 0;
  virtual void SetMetadata(std::vector<MetadataKV> metadata) = 0;
  virtual void SetSnapshots(std::optional<snapshots::SnapshotAvailability> snapshots) = 0;
  virtual void SetSysReqs(std::string sysreqs) = 0;
  virtual void SetTransactions(std::optional<flattened::Transactions> transactions) = 0;
  virtual void SetVulns(std::vector<Vuln> vulns) = 0;
};

// Also what metadata constraints look at: the five answers they need are the listing's own.
struct FlattenedPackage final : Flattened, metadata::Package {
  uint64_t Id = 0;
  std::string Name;         // canonical package name
  std::string Path;
  std::string ProjectName;  // display name of a Python project
  std::string Version;
  std::string Type;         // repository kind name: "R", "Python", "Bioconductor", "VSX"
  std::string SourceType;
  std::vector<MetadataKV> Metadata;
  std::vector<Vuln> Vulns;
  uint64_t SourceId = 0;
  uint64_t RepoId = 0;
  std::optional<Download> Downloads;
  std::vector<std::string> Licenses;      // licence components as the package writes them
  std::vector<std::string> LicenseTypes;  // standardised licence types
  flattened::Dependencies Dependencies;
  std::string SysReqs;
  bool Blocked = false;
  std::optional<records::ShortBlocklistRuleRecord> BlockInfo;
  std::string JsonPath;
  std::optional<snapshots::SnapshotAvailability> Snapshots;
  std::optional<flattened::Transactions> Transactions;
  std::vector<Distribution> Distributions;
  std::vector<std::string> AvailableVersions;
  std::string RawDeps;  // the dependency fields as read

  std::string GetCName() const override { return Name; }
  const flattened::Dependencies& GetDependencies() const override { return Dependencies; }
  const std::vector<Distribution>& GetDistributions() const override { return Distributions; }
  const std::optional<Download>& GetDownloads() const override { return Downloads; }
  std::string GetJsonPath() const override { return JsonPath; }
  const std::vector<std::string>& GetLicenseTypes() const override { return LicenseTypes; }
  const std::vector<std::string>& GetLicenses() const override { return Licenses; }
  const std::vector<MetadataKV>& GetMetadata() const override { return Metadata; }
  // The display name of a Python project when there is one, else the canonical name.
  std::string GetName() const override { return ProjectName.empty() ? Name : ProjectName; }
  std::string GetPath() const override { return Path; }
  std::string GetRawDependencies() const override { return RawDeps; }
  uint64_t GetRepoId() const override { return RepoId; }
  // The kind named by Type in any letter case; kUnknownRepoType (-1) for any other text.
  repo::RepoType GetRepoType() const override;
  const std::optional<snapshots::SnapshotAvailability>& GetSnapshots() const override { return Snapshots; }
  uint64_t GetSourceId() const override { return SourceId; }
  std::string GetSysReqs() const override { return SysReqs; }
  const std::optional<flattened::Transactions>& GetTransactions() const override { return Transactions; }
  std::string GetVersion() const override { return Version; }
  const std::vector<Vuln>& GetVulns() const override { return Vulns; }
  // Id in decimal; without one, Name, "_", Version and Path run together.
  std::string GraphId() const override;
  void SetBlocked(bool blocked) override { Blocked = blocked; }
  void SetBlockingRule(const records::ShortBlocklistRuleRecord* rule) override;
  void SetDependencies(flattened::Dependencies deps) override { Dependencies = std::move(deps); }
  void SetDistributions(std::vector<Distribution> d) override { Distributions = std::move(d); }
  void SetDownloads(std::optional<Download> d) override { Downloads = std::move(d); }
  void SetLicenseTypes(std::vector<std::string> t) override { LicenseTypes = std::move(t); }
  void SetLicenses(std::vector<std::string> l) override { Licenses = std::move(l); }
  void SetMetadata(std::vector<MetadataKV> m) override { Metadata = std::move(m); }
  void SetSnapshots(std::optional<snapshots::SnapshotAvailability> s) override { Snapshots = std::move(s); }
  void SetSysReqs(std::string s) override { SysReqs = std::move(s); }
  void SetTransactions(std::optional<flattened::Transactions> t) override { Transactions = std::move(t); }
  void SetVulns(std::vector<Vuln> v) override { Vulns = std::move(v); }

  QV_RECORD(FlattenedPackage,
            QV_FIELD(Id, "id,omitempty", ""),
            QV_FIELD(Name, "name", ""),
            QV_FIELD(Path, "path,omitempty", ""),
            QV_FIELD(ProjectName, "project_name,omitempty", ""),
            QV_FIELD(Version, "version,omitempty", ""),
            QV_FIELD(Type, "type", ""),
            QV_FIELD(SourceType, "-", ""),
            QV_FIELD(Metadata, "metadata,omitempty", ""),
            QV_FIELD(Vulns, "vulns,omitempty", ""),
            QV_FIELD(SourceId, "source_id", ""),
            QV_FIELD(RepoId, "repo_id,omitempty", ""),
            QV_FIELD(Downloads, "downloads,omitempty", ""),
            QV_FIELD(Licenses, "licenses,omitempty", ""),
            QV_FIELD(LicenseTypes, "license_types,omitempty", ""),
            QV_FIELD(Dependencies, "dependencies,omitempty", ""),
            QV_FIELD(SysReqs, "system_requirements,omitempty", ""),
            QV_FIELD(Blocked, "blocked", ""),
            QV_FIELD(BlockInfo, "blocking_rule,omitempty", ""),
            QV_FIELD(JsonPath, "-", ""),
            QV_FIELD(Snapshots, "snapshots,omitempty", ""),
            QV_FIELD(Transactions, "transactions,omitempty", ""),
            QV_FIELD(Distributions, "distributions,omitempty", ""),
            QV_FIELD(AvailableVersions, "available_versions,omitempty", ""),
            QV_FIELD(RawDeps, "-", ""))
};

}  // namespace qv::flattened

// A dependency writes its own JSON form. Reading one is not possible without knowing its ecosystem:
// any value other than null is a type error, as for any interface value.
template <>
struct qv::json::Codec<std::shared_ptr<const qv::flattened::Dependency>> {
  static std::string Name() { return "flattened.Dependency"; }
  static void Write(Writer& w, const std::shared_ptr<const qv::flattened::Dependency>& d) {
    if (!d) return w.Null();
    d->WriteJSON(w);
  }
  static Error Read(const Node& n, std::shared_ptr<const qv::flattened::Dependency>&) {
    return TypeError(std::string(n.KindName()), Name());
  }
};

// The records of package listings: Package, one package of a source or repository with its blocking
// state, Python project data, links and versions; and VSXExtension, one editor extension, which
// writes itself with its own key order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "domain/flattened/metadata_kv.h"
#include "kinds/repo/repo_type.h"
#include "domain/packages/binary_record.h"
#include "domain/packages/blocked_package.h"
#include "domain/packages/package_link.h"
#include "domain/packages/package_version_record.h"
#include "domain/packages/package_vuln.h"
#include "domain/packages/pypi_package_json_record.h"
#include "domain/packages/vsx_extension_record.h"
#include "domain/records/blocklist_records.h"
#include "foundation/json/list.h"
#include "foundation/json/record.h"

namespace qv::operations {

struct DownloadMetrics {
  std::int64_t Count = 0;

  QV_RECORD(DownloadMetrics, QV_FIELD(Count, "count", "-"))
};

struct GraphedPackageLinkRecord {
  packages::PackageLinkRecord PackageLinkRecord;
  std::string LinkedTo;
  bool Reverse = false;

  QV_RECORD(GraphedPackageLinkRecord, QV_EMBED(PackageLinkRecord), QV_FIELD(LinkedTo, "linked_to", "-"),
            QV_FIELD(Reverse, "reverse", "-"))
};

struct CurrentVersion {
  std::string Version;
  std::string Path;

  QV_RECORD(CurrentVersion, QV_FIELD(Version, "version", "-"), QV_FIELD(Path, "path,omitempty", "-"))
};

// Where an embedded record repeats one of the package's own keys ("id", "name", "blocked"), the
// package's own field is the one read and written.
struct Package {
  std::uint64_t Id = 0;
  std::string SourceType;
  std::string Source;
  std::string Name;
  std::string DisplayName;
  std::string Version;
  std::uint64_t SourceId = 0;
  std::uint64_t TranCreate = 0;
  std::int32_t TranDelete = 0;
  std::uint64_t RepoId = 0;
  repo::RepoType RepoType;
  std::string LatestVersion;
  packages::BlockedPackage BlockedPackage;
  packages::PyPIPackageJSONRecord PyPIPackageJSONRecord;
  DownloadMetrics Downloads;
  json::List<GraphedPackageLinkRecord> Links;
  json::List<packages::PackageVersionRecord> Archived;
  std::string ASH;
  packages::BinaryRecord BinaryRecord;
  bool Blocked = false;
  json::List<packages::PackageVuln> Vulns;
  json::List<flattened::MetadataKV> Meta;
  json::List<operations::CurrentVersion> CurrentVersions;

  QV_RECORD(Package, QV_FIELD(Id, "id", "-"), QV_FIELD(SourceType, "source_type", "-"), QV_FIELD(Source, "source", "-"),
            QV_FIELD(Name, "name", "-"), QV_FIELD(DisplayName, "display_name,omitempty", "-"),
            QV_FIELD(Version, "version", "-"), QV_FIELD(SourceId, "source_id", "-"),
            QV_FIELD(TranCreate, "tran_create", "-"), QV_FIELD(TranDelete, "tran_delete", "-"),
            QV_FIELD(RepoId, "repo_id,omitempty", "-"), QV_FIELD(RepoType, "repo_type", "-"),
            QV_FIELD(LatestVersion, "latest_version,omitempty", "-"), QV_EMBED(BlockedPackage),
            QV_EMBED(PyPIPackageJSONRecord), QV_FIELD(Downloads, "downloads", "-"),
            QV_FIELD(Links, "links,omitempty", "-"), QV_FIELD(Archived, "archived,omitempty", "-"),
            QV_FIELD(ASH, "ash", "-"), QV_FIELD(BinaryRecord, "binary_record", "-"), QV_FIELD(Blocked, "blocked", "-"),
            QV_FIELD(Vulns, "vulns,omitempty", "-"), QV_FIELD(Meta, "metadata,omitempty", "-"),
            QV_FIELD(CurrentVersions, "current_versions,omitempty", "-"))
};

struct VSXPlatformBuild {
  std::string Platform;
  std::string SHA256;

  QV_RECORD(VSXPlatformBuild, QV_FIELD(Platform, "platform", "-"), QV_FIELD(SHA256, "sha256,omitempty", "-"))
};

// One version of an editor extension in a listing, with its platform builds and blocking state.
struct ConsolidatedVSXExtensionVersion {
  packages::VSXExtensionVersionRecord VSXExtensionVersionRecord;
  std::string TargetPlatform;  // not in JSON
  std::string SHA256;          // not in JSON
  json::List<VSXPlatformBuild> TargetPlatforms;
  json::List<packages::PackageVuln> Vulns;
  json::List<flattened::MetadataKV> Meta;
  bool Blocked = false;
  std::optional<records::ShortBlocklistRuleRecord> BlockingRule;

  QV_RECORD(ConsolidatedVSXExtensionVersion, QV_EMBED(VSXExtensionVersionRecord), QV_FIELD(TargetPlatform, "-", "-"),
            QV_FIELD(SHA256, "-", "-"), QV_FIELD(TargetPlatforms, "target_platforms,omitempty", "-"),
            QV_FIELD(Vulns, "vulns,omitempty", "-"), QV_FIELD(Meta, "metadata,omitempty", "-"),
            QV_FIELD(Blocked, "blocked,omitempty", "-"), QV_FIELD(BlockingRule, "blocking_rule,omitempty", "-"))
};

// Written with the extension record's keys first, "name" after them, then "repo_type" (always
// "VSX"), the versions, metadata, source and blocking state. Source is never read back.
struct VSXExtension {
  packages::VSXExtensionRecord VSXExtensionRecord;
  json::List<ConsolidatedVSXExtensionVersion> Versions;
  json::List<flattened::MetadataKV> Meta;
  std::string Source;
  bool Blocked = false;
  std::optional<records::ShortBlocklistRuleRecord> BlockingRule;

  void WriteJSON(json::Writer& w) const;
  Error ReadJSON(const json::Node& n);
  static std::string_view JsonTypeName() { return "VSXExtension"; }
};

}  // namespace qv::operations

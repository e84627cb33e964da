// One version of a package in a version listing, with its licence, blocking state, vulnerabilities
// and metadata entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/flattened/metadata_kv.h"
#include "kinds/repo/repo_type.h"
#include "domain/packages/blocking_rule.h"
#include "domain/packages/package_vuln.h"
#include "domain/records/blocklist_records.h"
#include "domain/records/null_types.h"
#include "foundation/json/record.h"
#include "foundation/version/dotted/version.h"

namespace qv::packages {

// One row of a version listing.
struct PackageVersionRecord {
  std::uint64_t PackageId = 0;
  std::uint64_t SourceId = 0;
  records::NullInt32 TranArchiveC;
  records::NullInt32 TranArchive;
  version::dotted::Version Version;
  records::NullTime Date;
  records::NullTime DatePublication;
  std::string License;
  std::string Name;
  std::string Path;
  bool Blocked = false;
  std::optional<records::ShortBlocklistRuleRecord> BlockingRule;
  std::optional<std::vector<PackageVuln>> Vulns;
  std::vector<flattened::MetadataKV> Meta;
  std::uint64_t RepoId = 0;  // set by the caller

  std::uint64_t GetId() const { return PackageId; }
  const std::string& GetName() const { return Name; }
  const std::string& GetCName() const { return Name; }
  std::uint64_t GetSourceId() const { return SourceId; }
  std::uint64_t GetRepoId() const { return RepoId; }
  repo::RepoType GetRepoType() const { return repo::kR; }
  const std::string& GetVersion() const { return Version.Raw; }
  std::vector<std::string> GetLicenses() const;
  std::vector<std::string> GetLicenseTypes() const;
  void SetBlocked(bool blocked) { Blocked = blocked; }
  template <AnyBlockingRule R>
  void SetBlockingRule(const R* rule) {
    if (auto short_rule = ShortRuleOf(rule)) BlockingRule = std::move(short_rule);
  }
  // The version reduced to digits and dots, as version filters compare it.
  std::string GetFilterVersion() const;

  QV_RECORD(PackageVersionRecord,
            QV_FIELD(PackageId, "id", "id"),
            QV_FIELD(SourceId, "source_id", "source_id"),
            QV_FIELD(TranArchiveC, "-", "committed_tran_archive"),
            QV_FIELD(TranArchive, "-", "tran_archive"),
            QV_FIELD(Version, "version", "version"),
            QV_FIELD(Date, "package_date", "package_date"),
            QV_FIELD(DatePublication, "date_publication", "date_publication"),
            QV_FIELD(License, "license", "license"),
            QV_FIELD(Name, "name", "name"),
            QV_FIELD(Path, "path,omitempty", "-"),
            QV_FIELD(Blocked, "blocked", "-"),
            QV_FIELD(BlockingRule, "blocking_rule", "-"),
            QV_FIELD(Vulns, "vulns,omitempty", "-"),
            QV_FIELD(Meta, "metadata,omitempty", "-"),
            QV_FIELD(RepoId, "-", "-"))
};

}  // namespace qv::packages

// One version of an R package as the server stores it and the API lists it, with the answers every
// package record gives the blocking, metadata and listing code (id, names, source, repository kind,
// version, licences) and the blocked flag and rule that code sets on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kinds/repo/repo_type.h"
#include "domain/packages/blocking_rule.h"
#include "domain/packages/package_vuln.h"
#include "domain/records/blocklist_records.h"
#include "domain/records/null_types.h"
#include "foundation/json/record.h"
#include "foundation/version/dotted/version.h"

namespace qv::packages {

// One version of an R package, as stored and listed.
struct PackageRecord {
  std::uint64_t Id = 0;
  std::uint64_t SourceId = 0;
  records::NullString Repository;
  std::string Checksum;
  std::string Name;
  version::dotted::Version Version;
  std::uint64_t TranCreate = 0;
  records::NullInt32 TranDelete;
  records::NullInt32 TranDeleteC;
  records::NullInt32 TranArchive;
  records::NullInt32 TranArchiveC;
  std::string Type;
  std::string Description;
  records::NullTime Date;
  records::NullTime DatePublication;
  std::string AuthorsR;
  std::string Author;
  std::string Maintainer;
  std::string License;
  std::string URL;
  std::string BugReports;
  records::NullTime Occurred;
  records::NullString Depends;
  records::NullString Imports;
  records::NullString Suggests;
  records::NullString LinkingTo;
  records::NullString Enhances;
  records::NullString NeedsCompilation;
  records::NullString SystemReqs;
  bool Installed = false;
  records::NullString Title;
  records::NullInt64 Size;
  records::NullString Path;
  records::NullString RDep;
  records::NullString OSType;
  records::NullString Readme;
  records::NullString RemoteSha;
  records::NullString Collate;
  records::NullString BiocViews;
  bool Archived = false;
  std::string ReadmeData;
  std::string GitRepoUrl;
  std::string BiocRepo;
  std::string BiocVersion;
  std::uint64_t RepoId = 0;  // set by the caller
  std::optional<bool> Blocked;
  std::optional<records::ShortBlocklistRuleRecord> BlockingRule;
  std::optional<std::vector<PackageVuln>> Vulns;

  std::uint64_t GetId() const { return Id; }
  const std::string& GetName() const { return Name; }
  const std::string& GetCName() const { return Name; }
  std::uint64_t GetSourceId() const { return SourceId; }
  std::uint64_t GetRepoId() const { return RepoId; }
  repo::RepoType GetRepoType() const { return repo::kR; }
  const std::string& GetVersion() const { return Version.Raw; }
  // The alternatives of License; {"UNKNOWN"} when it names none.
  std::vector<std::string> GetLicenses() const;
  std::vector<std::string> GetLicenseTypes() const;
  void SetBlocked(bool blocked) { Blocked = blocked; }
  // No rule leaves the record as it was; a rule with id 0 is recorded.
  template <AnyBlockingRule R>
  void SetBlockingRule(const R* rule) {
    if (auto short_rule = ShortRuleOf(rule)) BlockingRule = std::move(short_rule);
  }

  // The package's node in a dependency graph: Id in decimal, or without one Name, "_", the version
  // and the path run together.
  std::string GraphId() const;
  // "name+version+checksum+path", each part trimmed of white space.
  std::string UniqueId() const;
  bool Less(const PackageRecord& other) const;
  bool Equal(const PackageRecord& other) const { return Name == other.Name; }
  // Removes white space around the DESCRIPTION texts (and the set nullable ones), in place.
  void Trim();

  QV_RECORD(PackageRecord,
            QV_FIELD(Id, "id", "id"),
            QV_FIELD(SourceId, "source_id", "source_id"),
            QV_FIELD(Repository, "repository", "repository"),
            QV_FIELD(Checksum, "checksum", "checksum"),
            QV_FIELD(Name, "name", "name"),
            QV_FIELD(Version, "version", "version"),
            QV_FIELD(TranCreate, "tran_create", "tran_create"),
            QV_FIELD(TranDelete, "tran_delete", "tran_delete"),
            QV_FIELD(TranDeleteC, "-", "committed_tran_delete"),
            QV_FIELD(TranArchive, "tran_archive", "tran_archive"),
            QV_FIELD(TranArchiveC, "-", "committed_tran_archive"),
            QV_FIELD(Type, "type", "type"),
            QV_FIELD(Description, "description", "description"),
            QV_FIELD(Date, "package_date", "package_date"),
            QV_FIELD(DatePublication, "date_publication", "date_publication"),
            QV_FIELD(AuthorsR, "authors_r", "authors_r"),
            QV_FIELD(Author, "author", "author"),
            QV_FIELD(Maintainer, "maintainer", "maintainer"),
            QV_FIELD(License, "license", "license"),
            QV_FIELD(URL, "url", "url"),
            QV_FIELD(BugReports, "bug_reports", "bug_reports"),
            QV_FIELD(Occurred, "occurred", "occurred"),
            QV_FIELD(Depends, "depends", "depends"),
            QV_FIELD(Imports, "imports", "imports"),
            QV_FIELD(Suggests, "suggests", "suggests"),
            QV_FIELD(LinkingTo, "linking_to", "linking_to"),
            QV_FIELD(Enhances, "enhances", "enhances"),
            QV_FIELD(NeedsCompilation, "needs_compilation", "needs_compilation"),
            QV_FIELD(SystemReqs, "system_requirements", "system_requirements"),
            QV_FIELD(Installed, "installed", "installed"),
            QV_FIELD(Title, "title", "title"),
            QV_FIELD(Size, "package_size", "package_size"),
            QV_FIELD(Path, "path", "path"),
            QV_FIELD(RDep, "r_dep", "r_dep"),
            QV_FIELD(OSType, "os_type", "os_type"),
            QV_FIELD(Readme, "readme", "readme"),
            QV_FIELD(RemoteSha, "remote_sha", "remote_sha"),
            QV_FIELD(Collate, "collate", "collate_val"),
            QV_FIELD(BiocViews, "bioc_views", "bioc_views"),
            QV_FIELD(Archived, "is_archived,omitempty", "-"),
            QV_FIELD(ReadmeData, "readme_data,omitempty", "-"),
            QV_FIELD(GitRepoUrl, "git_repo_url,omitempty", "-"),
            QV_FIELD(BiocRepo, "bioc_repo,omitempty", "-"),
            QV_FIELD(BiocVersion, "bioc_version,omitempty", "-"),
            QV_FIELD(RepoId, "-", "-"),
            QV_FIELD(Blocked, "blocked,omitempty", "-"),
            QV_FIELD(BlockingRule, "blocking_rule,omitempty", "-"),
            QV_FIELD(Vulns, "vulns,omitempty", "-"))
};

// The licence answers of R package records, from the DESCRIPTION's License text.
std::vector<std::string> RLicenses(const std::string& license);
std::vector<std::string> RLicenseTypes(const std::string& license);

}  // namespace qv::packages

// One R package as the snapshot readers and package iterators hand it out: name and source with one
// snapshot record per version file, each carrying that version's DESCRIPTION field set. It turns
// into flattened packages for listings and into package records for the store, and a list of
// package records groups back into one such record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "domain/flattened/flattened_package.h"
#include "domain/packages/archived_pkg_file.h"
#include "domain/packages/package_record.h"
#include "domain/packages/package_version_record.h"
#include "domain/snapshots/checkpoint_package_snippet.h"
#include "domain/records/null_types.h"
#include "foundation/errors.h"
#include "foundation/json/list.h"
#include "foundation/json/record.h"
#include "foundation/time/time.h"
#include "foundation/time/time_json.h"

namespace qv::packages {

// Conversion options, combined by bitwise or.
using Option = std::uint8_t;
// ToPackageRecords of a record without files gives nothing in place of the archived placeholder.
inline constexpr Option OptionSkipArchivedPlaceholder = 0x40;
// FileToPackageRecord normalises a field set's dependency lists before reading it.
inline constexpr Option OptionRewriteFieldSets = 0x80;

// One R package with a snapshot record per version file.
struct RPackageRecord {
  std::string Name;
  std::string BiocRepo;
  std::string BiocVersion;
  std::string JsonPath;
  json::List<snapshots::CheckpointPackageSnippet> Files;
  std::uint64_t Id = 0;
  std::uint64_t SourceId = 0;
  std::string Version;
  records::NullString Summary;
  std::string Sha256Sum;
  records::NullString RDep;
  records::NullString Path;
  std::vector<PackageVersionRecord> ArchivedVersions;  // filled by the caller
  std::vector<ArchivedPkgFile> ArchivedVersionsRSF;
  std::vector<std::string> AvailableVersions;
  std::string Constraints;
  bool Archived = false;
  records::NullString Depends;
  records::NullString Imports;
  records::NullString Suggests;
  records::NullString LinkingTo;
  records::NullString Enhances;
  records::NullString NeedsCompilation;
  std::string License;
  records::NullString OSType;
  records::NullString Repository;
  std::string Type;
  std::string Description;
  records::NullTime Date;
  records::NullTime DatePublication;
  std::string AuthorsR;
  std::string Author;
  std::string Maintainer;
  std::string URL;
  std::string BugReports;
  time::Time Occurred;
  records::NullInt64 Size;
  records::NullString Readme;
  records::NullString RemoteSha;
  records::NullString SystemReqs;
  records::NullString Collate;
  records::NullString BiocViews;
  std::uint64_t TranCreate = 0;
  records::NullInt32 TranDelete;
  records::NullInt32 TranArchive;

  const std::string& Key() const { return Name; }
  const std::string& GetName() const { return Name; }
  const std::string& GetCName() const { return Name; }
  std::uint64_t GetId() const { return Id; }
  std::uint64_t GetSourceId() const { return SourceId; }
  bool IsArchived() const { return Archived; }
  bool NeedsGrouping() const { return true; }
  bool Less(const RPackageRecord& other) const;
  // Same name (as bytes) and source; never equal to no record.
  bool Equal(const RPackageRecord* other) const;

  // One flattened package per file, in order. A field set that cannot be read is logged and the
  // package goes on without its licences and dependencies.
  std::vector<flattened::FlattenedPackage> Flatten(std::uint64_t repo_id) const;
  // Loads License, Depends, Imports, Suggests and NeedsCompilation from the first file that has a
  // field set.
  Error LoadFieldSet();
  // One record with a file per record of list, carrying this record's name, source and JSON path.
  // Several files are ordered current before archived, archived ones by version (lowest first when
  // ascending), the rest by R version (highest first) and then path (greatest first).
  RPackageRecord Group(const std::vector<RPackageRecord>& list, bool ascending) const;
  // The package record of one file; an unreadable field set gives an empty record and the error.
  Result<PackageRecord> FileToPackageRecord(Option options, const snapshots::CheckpointPackageSnippet& file) const;
  // One package record per file, an empty one where a file fails; without files, an archived
  // placeholder (or nothing, with OptionSkipArchivedPlaceholder).
  std::vector<PackageRecord> ToPackageRecords(const std::vector<Option>& options = {}) const;

  QV_RECORD(RPackageRecord,
            QV_FIELD(Name, "name", "name"),
            QV_FIELD(BiocRepo, "bioc_repo,omitempty", "-"),
            QV_FIELD(BiocVersion, "bioc_version,omitempty", "-"),
            QV_FIELD(JsonPath, "json_path", "-"),
            QV_FIELD(Files, "files", "-"),
            QV_FIELD(Id, "", "id"),
            QV_FIELD(SourceId, "", "source_id"),
            QV_FIELD(Version, "", "version"),
            QV_FIELD(Summary, "", "title"),
            QV_FIELD(Sha256Sum, "", "checksum"),
            QV_FIELD(RDep, "", "r_dep"),
            QV_FIELD(Path, "", "path"),
            QV_FIELD(ArchivedVersions, "-", "-"),
            QV_FIELD(ArchivedVersionsRSF, "-", "-"),
            QV_FIELD(AvailableVersions, "-", "-"),
            QV_FIELD(Constraints, "constraints,omitempty", "-"),
            QV_FIELD(Archived, "archived,omitempty", "archived"),
            QV_FIELD(Depends, "depends", "depends"),
            QV_FIELD(Imports, "imports", "imports"),
            QV_FIELD(Suggests, "suggests", "suggests"),
            QV_FIELD(LinkingTo, "linking_to", "linking_to"),
            QV_FIELD(Enhances, "enhances", "enhances"),
            QV_FIELD(NeedsCompilation, "needs_compilation", "needs_compilation"),
            QV_FIELD(License, "license", "license"),
            QV_FIELD(OSType, "os_type", "os_type"),
            QV_FIELD(Repository, "-", "repository"),
            QV_FIELD(Type, "-", "type"),
            QV_FIELD(Description, "-", "description"),
            QV_FIELD(Date, "-", "package_date"),
            QV_FIELD(DatePublication, "-", "date_publication"),
            QV_FIELD(AuthorsR, "-", "authors_r"),
            QV_FIELD(Author, "-", "author"),
            QV_FIELD(Maintainer, "-", "maintainer"),
            QV_FIELD(URL, "-", "url"),
            QV_FIELD(BugReports, "-", "bug_reports"),
            QV_FIELD(Occurred, "-", "occurred"),
            QV_FIELD(Size, "-", "package_size"),
            QV_FIELD(Readme, "-", "readme"),
            QV_FIELD(RemoteSha, "-", "remote_sha"),
            QV_FIELD(SystemReqs, "-", "system_requirements"),
            QV_FIELD(Collate, "-", "collate_val"),
            QV_FIELD(BiocViews, "-", "bioc_views"),
            QV_FIELD(TranCreate, "tran_create", "tran_create"),
            QV_FIELD(TranDelete, "tran_delete", "tran_delete"),
            QV_FIELD(TranArchive, "tran_archive", "tran_archive"))
};

}  // namespace qv::packages

// The snapshot-format record of one R package file: checksums, field-set hash and text, transaction
// numbers, and the database facts the server keeps beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json/record.h"
#include "foundation/time/time.h"
#include "foundation/time/time_json.h"
#include "foundation/version/dotted/version.h"

namespace qv::snapshots {

// The database facts kept beside a package file's snapshot record: where it is from, its
// description and dates.
struct DbInfo {
  std::string Repository;
  std::string Type;
  std::string Description;
  time::Time Date;
  time::Time DatePublication;
  std::string AuthorsR;
  std::string Author;
  std::string Maintainer;
  std::string URL;
  std::string RemoteSha;
  std::string BugReports;
  time::Time Occurred;
  int64_t Size = 0;
  std::string Readme;
  std::string SystemReqs;
  std::string Collate;
  std::string BiocViews;

  QV_RECORD(DbInfo,
            QV_FIELD(Repository, "repository,omitempty", ""),
            QV_FIELD(Type, "type,omitempty", ""),
            QV_FIELD(Description, "description,omitempty", ""),
            QV_FIELD(Date, "package_date", ""),
            QV_FIELD(DatePublication, "date_publication", ""),
            QV_FIELD(AuthorsR, "authors_r,omitempty", ""),
            QV_FIELD(Author, "author,omitempty", ""),
            QV_FIELD(Maintainer, "maintainer,omitempty", ""),
            QV_FIELD(URL, "url,omitempty", ""),
            QV_FIELD(RemoteSha, "remote_sha,omitempty", ""),
            QV_FIELD(BugReports, "bug_reports,omitempty", ""),
            QV_FIELD(Occurred, "occurred", ""),
            QV_FIELD(Size, "package_size,omitempty", ""),
            QV_FIELD(Readme, "readme,omitempty", ""),
            QV_FIELD(SystemReqs, "system_requirements,omitempty", ""),
            QV_FIELD(Collate, "collate,omitempty", ""),
            QV_FIELD(BiocViews, "bioc_views,omitempty", ""))
};

// The snapshots a package file is available in: the first, the latest, and a bound when there is one.
struct SnapshotAvailability {
  std::string StartingSnapshot;
  std::string LatestSnapshot;
  std::string LessThanSnapshot;

  QV_RECORD(SnapshotAvailability,
            QV_FIELD(StartingSnapshot, "starting_snapshot", ""),
            QV_FIELD(LatestSnapshot, "latest_snapshot", ""),
            QV_FIELD(LessThanSnapshot, "less_than,omitempty", ""))
};

// One R package file's snapshot record.
struct CheckpointPackageSnippet {
  std::string Summary;
  uint64_t DbId = 0;
  std::string Name;
  version::dotted::Version RVer;
  bool Archived = false;
  std::string Version;
  std::string Sha256SumOriginal;   // 64 hexadecimal characters
  std::string Sha256SumRewritten;  // 64 hexadecimal characters
  std::string RDep;                // the R version the file needs
  std::string Path;
  std::string FieldSetHash;  // 32 characters
  uint64_t TranCreate = 0;
  uint64_t TranDelete = 0;
  uint64_t TranArchive = 0;
  snapshots::DbInfo DbInfo;
  std::string ReadmeData;
  std::optional<SnapshotAvailability> Snapshots;
  std::string FieldSetData;  // the DESCRIPTION field set in its control-file form

  // DbId in decimal; without one, Name, "_", Version and Path run together.
  std::string Id() const;
  std::string GetFilterVersion() const;

  QV_RECORD(CheckpointPackageSnippet,
            QV_FIELD(Summary, "s", ""),
            QV_FIELD(DbId, "db_id", ""),
            QV_FIELD(Name, "name", ""),
            QV_FIELD(RVer, "-", ""),
            QV_FIELD(Archived, "archived,omitempty", ""),
            QV_FIELD(Version, "v", ""),
            QV_FIELD(Sha256SumOriginal, "sha_original", ""),
            QV_FIELD(Sha256SumRewritten, "sha_rewritten", ""),
            QV_FIELD(RDep, "r_dep,omitempty", ""),
            QV_FIELD(Path, "path,omitempty", ""),
            QV_FIELD(FieldSetHash, "fsh", ""),
            QV_FIELD(TranCreate, "tran_create", ""),
            QV_FIELD(TranDelete, "tran_delete", ""),
            QV_FIELD(TranArchive, "tran_archive", ""),
            QV_FIELD(DbInfo, "-", ""),
            QV_FIELD(ReadmeData, "readme_data", ""),
            QV_FIELD(Snapshots, "snapshots,omitempty", ""),
            QV_FIELD(FieldSetData, "fsd", ""))
};

// How the snippet's fields are named in the snapshot files; a fixed width (0: none) is the field's
// exact length in characters there. Fields not listed are not stored in the snapshot files.
struct SnapshotFormatField {
  std::string_view member;
  std::string_view name;
  int fixed_width;
};
inline constexpr SnapshotFormatField kSnippetFormatFields[] = {
    {"Summary", "s", 0},
    {"Version", "version", 0},
    {"Sha256SumOriginal", "sha_original", 64},
    {"Sha256SumRewritten", "sha_rewritten", 64},
    {"RDep", "r_dep", 0},
    {"Path", "path", 0},
    {"FieldSetHash", "fsh", 32},
    {"FieldSetData", "fsd", 0},
};

}  // namespace qv::snapshots

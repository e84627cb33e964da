// The records of package uploads, removals and curated updates: the answers to binary and editor
// extension uploads, the removal bodies, and the requests and reports of the curated PyPI, curated
// CRAN and CRAN snapshot updates.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "domain/packages/binary_record.h"
#include "domain/packages/package_record.h"
#include "foundation/json/list.h"
#include "foundation/json/map.h"
#include "foundation/json/record.h"

namespace qv::operations {

// One entry of the answer to a binary upload. The server writes the field names as keys.
struct BinaryInstallResult {
  packages::BinaryRecord BinaryRecord;
  packages::PackageRecord PackageRecord;
  bool Replaced = false;

  QV_RECORD(BinaryInstallResult, QV_FIELD(BinaryRecord, "BinaryRecord", "-"),
            QV_FIELD(PackageRecord, "PackageRecord", "-"), QV_FIELD(Replaced, "Replaced", "-"))
};

// What a binary upload reports: how many results the server sent, and the results.
struct BinaryInstallOutcome {
  std::int64_t Count = 0;
  std::vector<BinaryInstallResult> Results;
};

// One editor extension installed by an upload.
struct VSXInstallResult {
  std::uint64_t ID = 0;
  std::string Namespace;
  std::string Name;
  std::string Version;
  std::string Platform;

  QV_RECORD(VSXInstallResult, QV_FIELD(ID, "id", "-"), QV_FIELD(Namespace, "namespace", "-"),
            QV_FIELD(Name, "name", "-"), QV_FIELD(Version, "version", "-"), QV_FIELD(Platform, "platform", "-"))
};

struct PackageDeletePayload {
  std::string Scope;
  std::string Comment;

  QV_RECORD(PackageDeletePayload, QV_FIELD(Scope, "scope", "-"), QV_FIELD(Comment, "comment", "-"))
};

struct VSXDeletePayload {
  std::string Scope;

  QV_RECORD(VSXDeletePayload, QV_FIELD(Scope, "scope", "-"))
};

// The request of every curated update; the snapshot update sends empty requirements.
struct CuratedUpdatePayload {
  std::string Requirements;
  std::string Snapshot;
  bool DryRun = false;

  QV_RECORD(CuratedUpdatePayload, QV_FIELD(Requirements, "requirements", "-"), QV_FIELD(Snapshot, "snapshot", "-"),
            QV_FIELD(DryRun, "dryrun", "-"))
};
using CuratedPyPIUpdatePayload = CuratedUpdatePayload;
using CuratedCRANRSFUpdatePayload = CuratedUpdatePayload;

// The report of a curated PyPI update: the packages by name, and how the update ran.
struct CuratedPyPIUpdateResponse {
  json::Map<json::List<std::string>> Packages;
  std::string ResultMessage;
  bool DryRun = false;
  bool Sparse = false;
  std::string Snapshot;

  QV_RECORD(CuratedPyPIUpdateResponse, QV_FIELD(Packages, "packages", "-"),
            QV_FIELD(ResultMessage, "result_message", "-"), QV_FIELD(DryRun, "dryrun", "-"),
            QV_FIELD(Sparse, "sparse", "-"), QV_FIELD(Snapshot, "snapshot", "-"))
};

// One package of a curated CRAN update's report: its versions and what the update does with it.
struct PackageRelease {
  std::string Name;
  json::List<std::string> Versions;
  std::string Action;
  std::string NeedsCompilation;
  bool Dependency = false;

  QV_RECORD(PackageRelease, QV_FIELD(Name, "name", "-"), QV_FIELD(Versions, "versions", "-"),
            QV_FIELD(Action, "action", "-"), QV_FIELD(NeedsCompilation, "needs_compilation", "-"),
            QV_FIELD(Dependency, "dependency", "-"))
};

// The report of a curated CRAN update: the packages added, updated and deleted.
struct CuratedCRANRSFUpdateResponse {
  json::Map<json::List<std::string>> Packages;
  json::List<PackageRelease> Added;
  json::List<PackageRelease> Updated;
  json::List<PackageRelease> Deleted;
  std::string ResultMessage;
  bool DryRun = false;
  std::string Snapshot;

  QV_RECORD(CuratedCRANRSFUpdateResponse, QV_FIELD(Packages, "packages", "-"), QV_FIELD(Added, "added", "-"),
            QV_FIELD(Updated, "updated", "-"), QV_FIELD(Deleted, "deleted", "-"),
            QV_FIELD(ResultMessage, "result_message", "-"), QV_FIELD(DryRun, "dryrun", "-"),
            QV_FIELD(Snapshot, "snapshot", "-"))
};

// The report of a CRAN snapshot update: the snapshot, and whether a newer one is available.
struct CRANSnapshotRSFUpdateResponse {
  std::string Snapshot;
  bool CranUpdateAvailable = false;
  std::string ResultMessage;
  bool DryRun = false;

  QV_RECORD(CRANSnapshotRSFUpdateResponse, QV_FIELD(Snapshot, "snapshot", "-"),
            QV_FIELD(CranUpdateAvailable, "update_available", "-"), QV_FIELD(ResultMessage, "result_message", "-"),
            QV_FIELD(DryRun, "dryrun", "-"))
};

}  // namespace qv::operations

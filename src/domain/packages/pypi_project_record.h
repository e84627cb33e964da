// A Python project as the server stores and lists it: canonical and published names, the current
// version and the path of its stored document, and the project data once it has been loaded.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "domain/flattened/flattened_package.h"
#include "kinds/repo/repo_type.h"
#include "domain/packages/pypi_lazy_data.h"
#include "domain/records/null_types.h"
#include "foundation/json/record.h"

namespace qv::packages {

// One Python project, as stored and listed.
struct PyPIProjectRecord {
  std::uint64_t Id = 0;
  std::uint64_t SourceId = 0;
  std::string Name;  // canonical
  std::string ProjectName;  // as published
  records::NullString Summary;
  std::string Version;  // the current version
  std::string JsonPath;
  std::uint64_t Macro = 0;
  bool Blocked = false;
  std::uint64_t RepoId = 0;  // set by the caller
  std::vector<std::string> AvailableVersions;
  std::string LatestVersion;
  std::string Constraints;
  std::string GitRepoUrl;

  std::uint64_t GetId() const { return Id; }
  const std::string& GetName() const { return ProjectName; }
  const std::string& GetCName() const { return Name; }
  const std::string& GetVersion() const { return Version; }
  std::uint64_t GetSourceId() const { return SourceId; }
  std::uint64_t GetRepoId() const { return RepoId; }
  repo::RepoType GetRepoType() const { return repo::kPython; }

  void SetLazyData(std::shared_ptr<PyPILazyData> lazy) { lazy_ = std::move(lazy); }
  // Absent until attached.
  const std::shared_ptr<PyPILazyData>& LazyData() const { return lazy_; }

  // Names compared as bytes.
  bool Less(const PyPIProjectRecord& other) const { return Name < other.Name; }
  bool Equal(const PyPIProjectRecord& other) const { return Name == other.Name; }
  bool IsArchived() const { return false; }
  // Projects are listed one record each; there is nothing to group.
  bool NeedsGrouping() const { return false; }
  std::optional<PyPIProjectRecord> Group(const std::vector<PyPIProjectRecord>&, bool) const { return std::nullopt; }

  // One flattened package per version of the loaded releases, in release order; without loaded data
  // one for the current version.
  std::vector<flattened::FlattenedPackage> Flatten(std::uint64_t repo_id) const;
  // The release order and releases of the loaded data; without, the current version with no files.
  std::pair<std::vector<std::string>, PyPIReleases> ReleasesNotNil() const;

  QV_RECORD(PyPIProjectRecord,
            QV_FIELD(Id, "id", "id"),
            QV_FIELD(SourceId, "source_id", "source_id"),
            QV_FIELD(Name, "cname", "cname"),
            QV_FIELD(ProjectName, "project_name", "project_name"),
            QV_FIELD(Summary, "summary", "summary"),
            QV_FIELD(Version, "version", "current_version"),
            QV_FIELD(JsonPath, "json_path", "json_path"),
            QV_FIELD(Macro, "tran_create", "tran_create"),
            QV_FIELD(Blocked, "blocked", "-"),
            QV_FIELD(RepoId, "-", "-"),
            QV_FIELD(AvailableVersions, "available_versions,omitempty", "-"),
            QV_FIELD(LatestVersion, "latest_version,omitempty", "-"),
            QV_FIELD(Constraints, "constraints,omitempty", "-"),
            QV_FIELD(GitRepoUrl, "git_repo_url,omitempty", "-"))

 private:
  std::shared_ptr<PyPILazyData> lazy_;
};

// A project's history row: one version it had and the transaction that added it.
struct PyPIVersionHistoryRecord {
  std::uint64_t Id = 0;
  std::uint64_t SourceId = 0;
  std::string Name;
  std::string ProjectName;
  std::string Version;
  std::uint64_t TranCreate = 0;

  QV_RECORD(PyPIVersionHistoryRecord,
            QV_FIELD(Id, "", "id"),
            QV_FIELD(SourceId, "", "source_id"),
            QV_FIELD(Name, "", "cname"),
            QV_FIELD(ProjectName, "", "project_name"),
            QV_FIELD(Version, "", "affected_version"),
            QV_FIELD(TranCreate, "", "tran_create"))
};

}  // namespace qv::packages

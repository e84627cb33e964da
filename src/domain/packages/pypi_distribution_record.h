// One file of a Python project's release as the project document lists it, and, once project data
// is attached, a package in its own right: it answers the package questions with the project's
// canonical name, source, repository and licence data.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "domain/flattened/metadata_kv.h"
#include "kinds/repo/repo_type.h"
#include "domain/packages/blocking_rule.h"
#include "domain/packages/package_vuln.h"
#include "domain/records/blocklist_records.h"
#include "domain/records/json_columns.h"
#include "domain/records/null_types.h"
#include "foundation/json/record.h"

namespace qv::packages {

struct PyPILazyData;
struct PyPIProjectRecord;

// One file of a release, which answers the package questions once project data is attached.
struct PyPIDistributionRecord {
  std::string CommentText;
  std::map<std::string, std::string> Digests;  // by algorithm name
  std::int64_t Downloads = 0;
  std::string Filename;
  bool HasSig = false;
  std::string Md5Digest;
  std::string PackageType;
  std::string PythonVersion;
  std::string RequiresPython;
  std::uint64_t Size = 0;
  std::string UploadTimeIso8601;
  std::string Url;
  bool Yanked = false;
  std::string YankedReason;
  std::string Version;
  std::optional<bool> Blocked;
  std::optional<records::ShortBlocklistRuleRecord> BlockingRule;
  std::optional<std::vector<PackageVuln>> Vulns;
  std::string MetadataMD5Sum;
  // Attached from the project (AddPackageMetadata); never in JSON.
  std::string Name;
  records::VariableStringArray Classifiers;
  records::NullString License;
  records::NullString LicenseExpression;
  std::uint64_t SourceId = 0;
  std::uint64_t RepoId = 0;
  std::vector<flattened::MetadataKV> Meta;

  const std::string& GetName() const { return Name; }
  const std::string& GetCName() const { return Name; }
  const std::string& GetVersion() const { return Version; }
  std::uint64_t GetSourceId() const { return SourceId; }
  std::uint64_t GetRepoId() const { return RepoId; }
  repo::RepoType GetRepoType() const { return repo::kPython; }
  std::vector<std::string> GetLicenses() const;
  std::vector<std::string> GetLicenseTypes() const;
  void SetBlocked(bool blocked) { Blocked = blocked; }
  // No rule, or a rule with id 0, leaves the record as it was.
  template <AnyBlockingRule R>
  void SetBlockingRule(const R* rule) {
    if (auto short_rule = ShortRuleOf(rule, ZeroIdRule::kSkip)) BlockingRule = std::move(short_rule);
  }

  // Attaches the project's data: its canonical name and source, the release's version, the licence
  // data of lazy and the repository.
  void AddPackageMetadata(const PyPILazyData& lazy, const PyPIProjectRecord& project, const std::string& version,
                          std::uint64_t repo_id);

  QV_RECORD(PyPIDistributionRecord,
            QV_FIELD(CommentText, "comment_text,omitempty", "-"),
            QV_FIELD(Digests, "digests,omitempty", "-"),
            QV_FIELD(Downloads, "downloads,omitempty", "-"),
            QV_FIELD(Filename, "filename,omitempty", "-"),
            QV_FIELD(HasSig, "has_sig,omitempty", "-"),
            QV_FIELD(Md5Digest, "md5_digest,omitempty", "-"),
            QV_FIELD(PackageType, "packagetype,omitempty", "-"),
            QV_FIELD(PythonVersion, "python_version,omitempty", "-"),
            QV_FIELD(RequiresPython, "requires_python,omitempty", "-"),
            QV_FIELD(Size, "size,omitempty", "-"),
            QV_FIELD(UploadTimeIso8601, "upload_time_iso_8601,omitempty", "-"),
            QV_FIELD(Url, "url,omitempty", "-"),
            QV_FIELD(Yanked, "yanked,omitempty", "-"),
            QV_FIELD(YankedReason, "yanked_reason,omitempty", "-"),
            QV_FIELD(Version, "version,omitempty", "-"),
            QV_FIELD(Blocked, "blocked,omitempty", "-"),
            QV_FIELD(BlockingRule, "blocking_rule,omitempty", "-"),
            QV_FIELD(Vulns, "vulns,omitempty", "-"),
            QV_FIELD(MetadataMD5Sum, "metadata_md5_sum,omitempty", "-"),
            QV_FIELD(Name, "-", "-"),
            QV_FIELD(Classifiers, "-", "-"),
            QV_FIELD(License, "-", "-"),
            QV_FIELD(LicenseExpression, "-", "-"),
            QV_FIELD(SourceId, "-", "-"),
            QV_FIELD(RepoId, "-", "-"),
            QV_FIELD(Meta, "metadata,omitempty", "-"))
};

// The files of each release by version text; absent (JSON null) until a document names any.
using PyPIReleases = json::Map<json::List<PyPIDistributionRecord>>;

}  // namespace qv::packages

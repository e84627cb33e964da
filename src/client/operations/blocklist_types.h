// The request and answer records of the blocklist-rule and metadata operations: one rule as sent,
// bulk creations with their accepted and refused lists, the blocklist test, and metadata entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/metadata/metadata.h"
#include "domain/records/blocklist_records.h"
#include "foundation/errors.h"
#include "foundation/json/encoded_list.h"
#include "foundation/json/list.h"
#include "foundation/json/record.h"

namespace qv::operations {

// Every field but the id is present only when set; a present empty text, false or zero is sent.
struct BlockRuleRequest {
  std::uint64_t RuleId = 0;
  std::optional<std::string> PackageName;
  std::optional<std::string> License;
  std::optional<std::string> LicenseTypes;  // null when absent
  std::optional<std::string> Version;
  std::optional<std::string> Source;
  std::optional<std::string> Repository;
  std::optional<bool> Vulns;
  std::optional<double> MinSeverity;
  std::optional<bool> BlockUnscored;
  std::optional<bool> DeletedPkgs;
  std::optional<bool> Exception;
  std::optional<std::uint64_t> Priority;
  std::optional<std::string> Description;
  std::optional<bool> Bioconductor;

  // Vulnerabilities on, and nothing that names packages, licences, places, priority or text.
  bool VulnsOnly() const;
  Result<std::string> Json() const;
  Result<std::string> IndentedJson() const;
  // The console form, ending in a line feed.
  std::string String() const;

  QV_RECORD(BlockRuleRequest, QV_FIELD(RuleId, "id", "-"), QV_FIELD(PackageName, "package_name,omitempty", "-"),
            QV_FIELD(License, "license,omitempty", "-"), QV_FIELD(LicenseTypes, "license_types", "-"),
            QV_FIELD(Version, "version,omitempty", "-"), QV_FIELD(Source, "source,omitempty", "-"),
            QV_FIELD(Repository, "repo,omitempty", "-"), QV_FIELD(Vulns, "vulns,omitempty", "-"),
            QV_FIELD(MinSeverity, "min_severity,omitempty", "-"),
            QV_FIELD(BlockUnscored, "block_unscored,omitempty", "-"),
            QV_FIELD(DeletedPkgs, "deleted_packages,omitempty", "-"), QV_FIELD(Exception, "exception,omitempty", "-"),
            QV_FIELD(Priority, "priority,omitempty", "-"), QV_FIELD(Description, "description,omitempty", "-"),
            QV_FIELD(Bioconductor, "bioconductor,omitempty", "-"))
};

// The bulk requests hold their lists in wire form: a rules file of any size is read, checked and sent
// holding its text and the request's, never the decoded records of all its rules at once.
struct BlockRuleBulkRequest {
  json::EncodedList<BlockRuleRequest> Rules;
  bool FailAll = false;  // one refused rule refuses them all

  QV_RECORD(BlockRuleBulkRequest, QV_FIELD(Rules, "rules", "-"), QV_FIELD(FailAll, "fail_all", "-"))
};

struct BlocklistTestPayload {
  std::string PackageName;
  std::string Repo;
  std::string Version;
  std::string BiocVersion;

  QV_RECORD(BlocklistTestPayload, QV_FIELD(PackageName, "package_name", "-"), QV_FIELD(Repo, "repo", "-"),
            QV_FIELD(Version, "version", "-"), QV_FIELD(BiocVersion, "bioc_version", "-"))
};

struct BlocklistTestResult {
  bool Blocked = false;
  std::string ResultMessage;
  std::string Duration;
  std::optional<records::BlocklistRuleRecord> MatchedRule;

  QV_RECORD(BlocklistTestResult, QV_FIELD(Blocked, "blocked", "-"), QV_FIELD(ResultMessage, "result_message", "-"),
            QV_FIELD(Duration, "duration", "-"), QV_FIELD(MatchedRule, "matched_rule,omitempty", "-"))
};

// The answer of a bulk rule creation, on success and on refusal alike.
struct BulkRuleResponse {
  json::List<records::BlocklistRuleRecord> Accepted;
  json::List<records::RejectedBlocklistRule> Rejected;

  QV_RECORD(BulkRuleResponse, QV_FIELD(Accepted, "accepted", "-"), QV_FIELD(Rejected, "rejected", "-"))
};

// One metadata entry as sent to the server: which package it is for, its key and value, and where.
struct MetadataRequest {
  std::uint64_t RecordId = 0;
  std::string PackageName;
  std::string Key;
  std::string Value;
  std::string Source;
  std::string Repo;
  std::string Version;
  bool AllowUpdate = false;
  std::uint64_t InternalSourceId = 0;
  std::uint64_t InternalRepoId = 0;

  // The entry with source, repository and version constraints from the internal ids and the version.
  metadata::Metadata ToMetadata() const;

  QV_RECORD(MetadataRequest, QV_FIELD(RecordId, "-", "-"), QV_FIELD(PackageName, "package_name,omitempty", "-"),
            QV_FIELD(Key, "key,omitempty", "-"), QV_FIELD(Value, "value,omitempty", "-"),
            QV_FIELD(Source, "source,omitempty", "-"), QV_FIELD(Repo, "repo,omitempty", "-"),
            QV_FIELD(Version, "version,omitempty", "-"), QV_FIELD(AllowUpdate, "allow_update,omitempty", "-"),
            QV_FIELD(InternalSourceId, "-", "-"), QV_FIELD(InternalRepoId, "-", "-"))
};

struct MetadataBulkRequest {
  json::EncodedList<MetadataRequest> Records;
  bool FailAll = false;

  QV_RECORD(MetadataBulkRequest, QV_FIELD(Records, "records", "-"), QV_FIELD(FailAll, "fail_all", "-"))
};

// A stored entry that a bulk creation refused, under its field names, with the reason.
struct RejectedMetadata {
  metadata::MetadataRecord MetadataRecord;
  std::string Error;

  QV_RECORD(RejectedMetadata, QV_EMBED(MetadataRecord), QV_FIELD(Error, "error", "-"))
};

struct MetadataResponse {
  json::List<metadata::Metadata> Affected;
  json::List<RejectedMetadata> Rejected;

  QV_RECORD(MetadataResponse, QV_FIELD(Affected, "affected", "-"), QV_FIELD(Rejected, "rejected", "-"))
};

}  // namespace qv::operations

// Blocklist rules: which packages the server must not serve (or, as exceptions, must serve anyway),
// the rules a bulk creation refused, and the short reference to a rule that blocked packages carry.
// Each rule is both an API body and a database row; one field table gives both forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain/records/null_types.h"
#include "foundation/errors.h"
#include "foundation/json/record.h"
#include "foundation/version/python_version.h"
#include "foundation/version/dotted/version.h"

namespace qv::records {

// What a package record keeps of the rule that blocked it.
struct ShortBlocklistRuleRecord {
  std::uint64_t Id = 0;
  NullString Description;

  std::uint64_t GetId() const { return Id; }
  // The description text; empty when unset.
  std::string GetDescription() const { return Description.Valid ? Description.String : std::string(); }

  bool operator==(const ShortBlocklistRuleRecord&) const = default;

  QV_RECORD(ShortBlocklistRuleRecord,
            QV_FIELD(Id, "id", "-"),
            QV_FIELD(Description, "description", "-"))
};

// The same answers for a short record that may be absent: 0 and the empty text.
std::uint64_t GetId(const ShortBlocklistRuleRecord* rule);
std::string GetDescription(const ShortBlocklistRuleRecord* rule);

// One blocklist rule: which packages it matches, and whether it blocks them or lets them through.
struct BlocklistRuleRecord {
  std::uint64_t Id = 0;
  std::uint64_t Priority = 0;
  NullString PackageName;
  NullString Version;  // may carry an operator, as in "<1.0.0"
  NullInt64 SourceId;
  NullInt16 SourceType;  // a source kind number
  NullInt64 RepoId;
  NullString License;
  NullString LicenseTypes;  // comma-separated
  bool Vulns = false;
  bool DeletedPkgs = false;
  NullFloat64 MinSeverityScore;
  NullBool BlockUnscored;
  bool Exception = false;
  NullString Description;
  NullString SourceName;  // for display
  NullString RepoName;    // for display

  // Matching aids the server derives from Version and PackageName; never sent, stored or read here,
  // so they stay out of the field table.
  std::int16_t Operator = 0;
  version::dotted::Version RVersion;
  version::PythonVersion PythonVersion;
  NullString PythonCanonicalName;

  // None when the rule has a criterion, and a version only together with a package name.
  Error Valid() const;
  // The rule matches by vulnerabilities alone (a severity floor and the unscored choice aside).
  bool VulnsOnly() const;
  // Whether both rules match the same packages in the same way. Values are compared without their
  // set flags; ids, priorities, descriptions, display names and the deleted-packages flag do not count.
  bool Equals(const BlocklistRuleRecord& other) const;
  // One line naming the id and the criteria that are set.
  std::string String() const;
  // The multi-line console form, without a final line break.
  std::string CLIString() const;
  // Fails only for a severity score that is not a finite number.
  Result<std::string> Json() const;
  Result<std::string> IndentedJson() const;
  std::vector<std::string> GetLicenseTypes() const;
  ShortBlocklistRuleRecord ShortRecord() const;

  QV_RECORD(BlocklistRuleRecord,
            QV_FIELD(Id, "id,omitempty", "id"),
            QV_FIELD(Priority, "priority", "priority"),
            QV_FIELD(PackageName, "package_name", "package_name"),
            QV_FIELD(Version, "version", "version"),
            QV_FIELD(SourceId, "source_id", "source_id"),
            QV_FIELD(SourceType, "source_type", "source_type"),
            QV_FIELD(RepoId, "repo_id", "repo_id"),
            QV_FIELD(License, "license", "license"),
            QV_FIELD(LicenseTypes, "license_types", "license_types"),
            QV_FIELD(Vulns, "vulns", "vulns"),
            QV_FIELD(DeletedPkgs, "deleted_packages", "deleted_packages"),
            QV_FIELD(MinSeverityScore, "min_severity", "min_severity"),
            QV_FIELD(BlockUnscored, "block_unscored", "block_unscored"),
            QV_FIELD(Exception, "exception", "exception"),
            QV_FIELD(Description, "description", "description"),
            QV_FIELD(SourceName, "source_name", "source_name"),
            QV_FIELD(RepoName, "repo", "repo_name"))
};

// The short record of a rule that may be absent: id 0 and no description then.
ShortBlocklistRuleRecord ShortRecord(const BlocklistRuleRecord* rule);

// The parts between commas, each trimmed of white space; empty parts are kept.
std::vector<std::string> ParseLicenseTypes(std::string_view text);

// A rule a bulk creation refused: the rule's keys at the top level, then "error". The rule operations
// answer for the rule alone, so Json leaves the reason out.
struct RejectedBlocklistRule {
  records::BlocklistRuleRecord BlocklistRuleRecord;
  std::string Error;

  qv::Error Valid() const { return BlocklistRuleRecord.Valid(); }
  bool VulnsOnly() const { return BlocklistRuleRecord.VulnsOnly(); }
  bool Equals(const records::BlocklistRuleRecord& other) const { return BlocklistRuleRecord.Equals(other); }
  std::string String() const { return BlocklistRuleRecord.String(); }
  std::string CLIString() const { return BlocklistRuleRecord.CLIString(); }
  Result<std::string> Json() const { return BlocklistRuleRecord.Json(); }
  Result<std::string> IndentedJson() const { return BlocklistRuleRecord.IndentedJson(); }
  std::vector<std::string> GetLicenseTypes() const { return BlocklistRuleRecord.GetLicenseTypes(); }
  ShortBlocklistRuleRecord ShortRecord() const { return BlocklistRuleRecord.ShortRecord(); }

  QV_RECORD(RejectedBlocklistRule,
            QV_EMBED(BlocklistRuleRecord),
            QV_FIELD(Error, "error", "-"))
};

}  // namespace qv::records

#include "domain/records/blocklist_records.h"

#include <fmt/format.h>

#include "kinds/source/source_type.h"
#include "foundation/json/json.h"
#include "foundation/text/number.h"
#include "foundation/text/strings.h"

namespace qv::records {

std::uint64_t GetId(const ShortBlocklistRuleRecord* rule) { return rule ? rule->GetId() : 0; }

std::string GetDescription(const ShortBlocklistRuleRecord* rule) {
  return rule ? rule->GetDescription() : std::string();
}

Error BlocklistRuleRecord::Valid() const {
  bool has_criterion = PackageName.Valid || Version.Valid || SourceId.Valid || RepoId.Valid ||
                       SourceType.Valid || License.Valid || LicenseTypes.Valid || MinSeverityScore.Valid ||
                       DeletedPkgs || Vulns;
  if (!has_criterion) return Error::New("blocklist rules must have at least one criteria");
  if (Version.Valid && !PackageName.Valid)
    return Error::New("blocklist rules with a version criteria must also have a package name criteria");
  return {};
}

bool BlocklistRuleRecord::VulnsOnly() const {
  return Vulns && !Exception && !DeletedPkgs && !PackageName.Valid && !Version.Valid && !SourceId.Valid &&
         !SourceType.Valid && !RepoId.Valid && !License.Valid && !LicenseTypes.Valid;
}

bool BlocklistRuleRecord::Equals(const BlocklistRuleRecord& o) const {
  // Plain == on the scores, so that a NaN never equals anything.
  return PackageName.String == o.PackageName.String && SourceId.Int64 == o.SourceId.Int64 &&
         SourceType.Int16 == o.SourceType.Int16 && RepoId.Int64 == o.RepoId.Int64 &&
         Version.String == o.Version.String && Exception == o.Exception && License.String == o.License.String &&
         LicenseTypes.String == o.LicenseTypes.String && Vulns == o.Vulns &&
         MinSeverityScore.Float64 == o.MinSeverityScore.Float64 && BlockUnscored.Bool == o.BlockUnscored.Bool;
}

namespace {

// The line for the unscored choice, or empty when the rule leaves it open.
std::string UnscoredPart(const NullBool& block_unscored) {
  if (!block_unscored.Valid) return {};
  return block_unscored.Bool ? "Block Unscored Vulnerabilities: yes" : "Allow Unscored Vulnerabilities: yes";
}

}  // namespace

std::string BlocklistRuleRecord::String() const {
  std::vector<std::string> parts;
  if (Id != 0) parts.push_back(fmt::format("ID: {}", Id));
  if (SourceType.Valid) parts.push_back(fmt::format("SourceType: {}", SourceType.Int16));
  if (SourceId.Valid) parts.push_back(fmt::format("SourceId: {}", SourceId.Int64));
  if (RepoId.Valid) parts.push_back(fmt::format("RepoId: {}", RepoId.Int64));
  if (PackageName.Valid) parts.push_back("Package name: " + PackageName.String);
  if (Version.Valid) parts.push_back("Version: " + Version.String);
  if (License.Valid) parts.push_back("License: " + License.String);
  if (LicenseTypes.Valid) parts.push_back("License types: " + LicenseTypes.String);
  if (Vulns) parts.push_back("Vulnerabilities: yes");
  if (MinSeverityScore.Valid) parts.push_back("Vulnerability Score: " + text::FormatFloatV(MinSeverityScore.Float64));
  if (std::string unscored = UnscoredPart(BlockUnscored); !unscored.empty()) parts.push_back(unscored);
  if (Exception) parts.push_back("Exception: yes");
  return text::Join(parts, ", ");
}

std::string BlocklistRuleRecord::CLIString() const {
  std::string out = fmt::format("ID: {}\tPriority: {}\n-- Match criteria: \n\t- ", Id, Priority);
  std::vector<std::string> criteria;
  if (PackageName.Valid) criteria.push_back("Package name: " + PackageName.String);
  if (SourceType.Valid) criteria.push_back("Source type: " + source::SourceType(SourceType.Int16).Name());
  if (SourceName.Valid) criteria.push_back("Source: " + SourceName.String);
  if (RepoName.Valid) criteria.push_back("Repo: " + RepoName.String);
  if (Version.Valid) criteria.push_back("Versions: " + Version.String);
  if (License.Valid) criteria.push_back("License: " + License.String);
  if (LicenseTypes.Valid) criteria.push_back("License types: " + text::Join(GetLicenseTypes(), ", "));
  if (Vulns) criteria.push_back("Vulnerabilities: yes");
  if (MinSeverityScore.Valid)
    criteria.push_back("Minimum Severity Score: " + text::FormatFloat(MinSeverityScore.Float64, 'f', 1));
  if (std::string unscored = UnscoredPart(BlockUnscored); !unscored.empty()) criteria.push_back(unscored);
  out += text::Join(criteria, "\n\t- ");
  if (DeletedPkgs) out += "\n-- Deleted packages: yes";
  if (Exception) out += "\n-- Exception: yes";
  if (Description.Valid) out += "\n-- Description: " + Description.String;
  return out;
}

Result<std::string> BlocklistRuleRecord::Json() const { return json::Marshal(*this); }

Result<std::string> BlocklistRuleRecord::IndentedJson() const { return json::MarshalIndent(*this, "", "  "); }

std::vector<std::string> BlocklistRuleRecord::GetLicenseTypes() const {
  if (!LicenseTypes.Valid) return {};
  return ParseLicenseTypes(LicenseTypes.String);
}

ShortBlocklistRuleRecord BlocklistRuleRecord::ShortRecord() const { return {Id, Description}; }

ShortBlocklistRuleRecord ShortRecord(const BlocklistRuleRecord* rule) {
  return rule ? rule->ShortRecord() : ShortBlocklistRuleRecord{};
}

std::vector<std::string> ParseLicenseTypes(std::string_view text) {
  std::vector<std::string> parts = text::Split(text, ",");
  for (std::string& p : parts) p = std::string(text::TrimSpace(p));
  return parts;
}

}  // namespace qv::records

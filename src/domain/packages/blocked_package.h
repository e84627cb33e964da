// A package that a blocklist rule blocks, as the blocked-package listing gives it: the package record
// with the time it was blocked, the rule and the source's name. Its own "blocked" and
// "blocking_rule" hide those of the package record in JSON.
#pragma once

#include <optional>
#include <string>

#include "domain/packages/package_record.h"
#include "domain/packages/package_record_answers.h"
#include "domain/records/blocklist_records.h"
#include "domain/records/null_types.h"
#include "foundation/json/record.h"

namespace qv::packages {

// One row of the blocked-package listing.
struct BlockedPackage : PackageRecordAnswers<BlockedPackage> {
  packages::PackageRecord PackageRecord;
  records::NullTime Blocked;
  std::optional<records::ShortBlocklistRuleRecord> BlockingRule;
  std::string SourceName;

  QV_RECORD(BlockedPackage,
            QV_EMBED(PackageRecord),
            QV_FIELD(Blocked, "blocked", "blocked_date"),
            QV_FIELD(BlockingRule, "blocking_rule,omitempty", "-"),
            QV_FIELD(SourceName, "source_name,omitempty", "source_name"))
};

}  // namespace qv::packages

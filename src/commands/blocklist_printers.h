// The printers of the blocklist-rule commands: one rule under a header, the rule list in order of
// execution, the outcome of a bulk creation (always JSON) and the outcome of a blocklist test, as
// human text or (with --output-format=json) as JSON.
#pragma once

#include <ostream>
#include <string_view>
#include <vector>

#include "client/operations/blocklist_types.h"
#include "domain/records/blocklist_records.h"
#include "foundation/errors.h"
#include "foundation/json/list.h"
#include "foundation/json/record.h"

namespace qv::commands {

// What a bulk creation prints: the rules the server took and those it refused.
struct BulkCreateOutput {
  json::List<records::BlocklistRuleRecord> Accepted;
  json::List<records::RejectedBlocklistRule> Rejected;

  QV_RECORD(BulkCreateOutput, QV_FIELD(Accepted, "accepted", "-"), QV_FIELD(Rejected, "rejected", "-"))
};

// The rule --show-example of the bulk creation shows.
records::BlocklistRuleRecord ExampleBlocklistRule();

// Human: the header line (when not empty), an empty line and the rule's console form. JSON: the rule
// alone. A document that cannot be encoded is replaced by the encoding error's text.
Error PrintRule(std::ostream& out, const records::BlocklistRuleRecord& rule, std::string_view header);
// "Blocklist is empty", or the rules in the order given, after a line saying they run in that order.
Error PrintRules(std::ostream& out, const std::vector<records::BlocklistRuleRecord>& rules);
// JSON whatever the output format.
Error PrintBulkCreateOutput(std::ostream& out, const BulkCreateOutput& result);
// The test's message and the rule that decided it; the time the test took only in JSON.
Error PrintTestResult(std::ostream& out, const operations::BlocklistTestResult& result);

}  // namespace qv::commands

/*
 * Pins the exact text of the blocklist printers in both output formats. Printed runs a printer
 * under a named format and returns what it wrote, and the expectations are built from kRule3 and
 * kRule3Json, the two forms of the rule that Rule(3, "a") makes. A change to the console form or
 * to the JSON keys of a rule therefore shows up in several tests at once.
 */
#include "commands/blocklist_printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "commands/process.h"
#include "foundation/json/json.h"
#include "commands/printed_output_test_support.h"

namespace qv::commands {
namespace {

using records::BlocklistRuleRecord;

// Sets just these three fields; the rest keep their defaults, which is where the nulls and falses
// of kRule3Json come from.
BlocklistRuleRecord Rule(std::uint64_t id, std::string package) {
  BlocklistRuleRecord r;
  r.Id = id;
  r.Priority = 100;
  r.PackageName = {std::move(package), true};
  return r;
}

// Has no newline at its end: the printers add it, so the expectations append "\n" themselves.
const std::string kRule3 = "ID: 3\tPriority: 100\n-- Match criteria: \n\t- Package name: a";
const std::string kRule3Json =
    "{\n  \"id\": 3,\n  \"priority\": 100,\n  \"package_name\": \"a\",\n  \"version\": null,\n"
    "  \"source_id\": null,\n  \"source_type\": null,\n  \"repo_id\": null,\n  \"license\": null,\n"
    "  \"license_types\": null,\n  \"vulns\": false,\n  \"deleted_packages\": false,\n  \"min_severity\": null,\n"
    "  \"block_unscored\": null,\n  \"exception\": false,\n  \"description\": null,\n  \"source_name\": null,\n"
    "  \"repo\": null\n}";

TEST(PrintRule, HeaderThenAnEmptyLineThenTheRule) {
  const BlocklistRuleRecord r = Rule(3, "a");
  // Makes a printer for a given header; r is held by reference and has to outlive it.
  auto print = [&](std::string_view header) { return [&r, header](std::ostream& o) { return PrintRule(o, r, header); }; };
  EXPECT_EQ(Printed("human", print("Rule successfully created.")),
            "Rule successfully created.\n\n" + kRule3 + "\n");
  EXPECT_EQ(Printed("human", print("")), "\n" + kRule3 + "\n");
  // JSON leaves the header out.
  EXPECT_EQ(Printed("json", print("Rule successfully created.")), kRule3Json + "\n");
  // A rule that cannot be encoded prints the encoding error instead.
  BlocklistRuleRecord bad = r;
  // JSON has no form for NaN, so this makes the encoding fail.
  bad.MinSeverityScore = {std::nan(""), true};
  std::string out = Printed("json", [&](std::ostream& o) { return PrintRule(o, bad, "h"); });
  // Only the start and the final newline are checked, which leaves the wording of the error free
  // to change.
  EXPECT_EQ(out.substr(0, 5), "json:") << out;
  EXPECT_EQ(out.back(), '\n');
}

TEST(PrintRules, InOrderOfExecution) {
  // The ids go down, 3 then 1, so a printer that sorted by id would fail here.
  const std::vector<BlocklistRuleRecord> rules = {Rule(3, "a"), Rule(1, "b")};
  // The returned printer refers to the list and doesn't copy it, so the list must live until
  // Printed has run.
  auto print = [](const std::vector<BlocklistRuleRecord>& list) {
    return [&list](std::ostream& o) { return PrintRules(o, list); };
  };
  const std::vector<BlocklistRuleRecord> none;
  EXPECT_EQ(Printed("human", print(none)), "Blocklist is empty\n");
  EXPECT_EQ(Printed("json", print(none)), "[]\n");
  // The empty line between two rules is made of the newline that ends the first and the one that
  // begins the second.
  EXPECT_EQ(Printed("human", print(rules)),
            "Rules are printed in order of execution\n\n" + kRule3 +
                "\n\nID: 1\tPriority: 100\n-- Match criteria: \n\t- Package name: b\n");
  std::string js = Printed("json", print(rules));
  Result<json::Node> parsed = json::Parse(js);
  ASSERT_TRUE(parsed) << js;
  // Elements are indented by two spaces and their keys by four, which the search for the id below
  // relies on.
  EXPECT_EQ(js.substr(0, 4), "[\n  ");
  EXPECT_NE(js.find("\n    \"id\": 1,"), std::string::npos) << js;
}

TEST(PrintBulkCreateOutput, AlwaysJson) {
  BulkCreateOutput result;
  result.Accepted.push_back(Rule(3, "a"));
  records::RejectedBlocklistRule rejected;
  rejected.BlocklistRuleRecord = Rule(0, "<b>");
  rejected.Error = "duplicate";
  result.Rejected.push_back(rejected);
  for (const std::string format : {"human", "json"}) {
    SCOPED_TRACE(format);
    std::string out = Printed(format, [&](std::ostream& o) { return PrintBulkCreateOutput(o, result); });
    EXPECT_EQ(out.substr(0, 18), "{\n  \"accepted\": [\n") << out;
    EXPECT_NE(out.find("\n  \"rejected\": [\n    {\n      \"priority\": 100,\n      \"package_name\": "
                       "\"\\u003cb\\u003e\","),
              std::string::npos)
        << out;  // the refused rule's keys at the top level, its id 0 left out
    EXPECT_NE(out.find("\"error\": \"duplicate\"\n    }\n  ]\n}\n"), std::string::npos) << out;
  }
  // A server that gave no list of refusals: null, as it came.
  BulkCreateOutput accepted_only;
  accepted_only.Accepted.push_back(Rule(3, "a"));
  std::string out = Printed("human", [&](std::ostream& o) { return PrintBulkCreateOutput(o, accepted_only); });
  EXPECT_NE(out.find("\n  \"rejected\": null\n}\n"), std::string::npos) << out;
}

TEST(PrintTestResult, MessageAndTheDecidingRule) {
  struct Case {
    bool blocked;
    bool matched;
    std::string human;
  };
  // The message says "blocked" even in the allowed cases, which shows that it is copied as it came
  // and that the last line depends on the two flags alone.
  const std::vector<Case> cases = {
      {true, true, "Package a is blocked\n\nBlocked by rule " + kRule3 + "\n"},
      {false, true, "Package a is blocked\n\nAllowed by rule " + kRule3 + "\n"},
      {false, false, "Package a is blocked\nNo matching rules found\n"},
  };
  for (const Case& c : cases) {
    operations::BlocklistTestResult result;
    result.Blocked = c.blocked;
    result.ResultMessage = "Package a is blocked";
    result.Duration = "1.5ms";
    if (c.matched) result.MatchedRule = Rule(3, "a");
    EXPECT_EQ(Printed("human", [&](std::ostream& o) { return PrintTestResult(o, result); }), c.human);
  }
  // No rule is set here, and the expected document has no key for it at all, not even a null one.
  operations::BlocklistTestResult result;
  result.Blocked = true;
  result.ResultMessage = "m";
  result.Duration = "1.5ms";
  EXPECT_EQ(Printed("json", [&](std::ostream& o) { return PrintTestResult(o, result); }),
            "{\n  \"blocked\": true,\n  \"result_message\": \"m\",\n  \"duration\": \"1.5ms\"\n}\n");
}

}  // namespace
}  // namespace qv::commands

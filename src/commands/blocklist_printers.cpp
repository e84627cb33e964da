/*
 * Renders blocklist rules and blocklist results to a stream. Apart from the bulk printer, each one
 * first asks JSONOutput(); on the human path it puts the text together in one string and hands it
 * over in a single Print call, whose error it returns. RuleText supplies the shared human form,
 * used for a single rule and for the entries of a list.
 */
#include "commands/blocklist_printers.h"

#include <string>

#include "commands/output.h"

namespace qv::commands {

using records::BlocklistRuleRecord;

namespace {

records::NullString Text(std::string s) { return {std::move(s), true}; }

// Header "H" gives "H", an empty line, then the rule; an empty header still leaves the leading
// newline, which is what sets the entries of a list apart.
std::string RuleText(const BlocklistRuleRecord& rule, std::string_view header) {
  std::string text;
  if (!header.empty()) text.append(header).push_back('\n');
  return text + "\n" + rule.CLIString() + "\n";
}

}  // namespace

BlocklistRuleRecord ExampleBlocklistRule() {
  BlocklistRuleRecord r;
  r.Id = 1;
  r.Priority = 2;
  r.PackageName = Text("ggplot2");
  r.Version = Text("2.0");
  r.SourceId = {3, true};
  r.SourceType = {4, true};
  r.License = Text("MIT");
  r.LicenseTypes = Text("GPL-1.0-or-later");
  r.Vulns = true;
  r.DeletedPkgs = false;
  r.MinSeverityScore = {10, true};
  r.BlockUnscored = {true, true};
  r.Exception = true;
  r.Description = Text("This is a description");
  r.SourceName = Text("cran");
  r.RepoName = Text("cran");
  return r;
}

Error PrintRule(std::ostream& out, const BlocklistRuleRecord& rule, std::string_view header) {
  if (JSONOutput()) return PrintDocument(out, rule);
  return Print(out, RuleText(rule, header));
}

Error PrintRules(std::ostream& out, const std::vector<BlocklistRuleRecord>& rules) {
  if (JSONOutput()) return PrintJSON(out, rules);
  if (rules.empty()) return Print(out, "Blocklist is empty\n");
  std::string text = "Rules are printed in order of execution\n";
  for (const BlocklistRuleRecord& r : rules) text += RuleText(r, "");
  return Print(out, text);
}

Error PrintBulkCreateOutput(std::ostream& out, const BulkCreateOutput& result) { return PrintDocument(out, result); }

// Blocked only chooses the wording when a rule matched; without a match the human text leaves it
// to ResultMessage.
Error PrintTestResult(std::ostream& out, const operations::BlocklistTestResult& result) {
  if (JSONOutput()) return PrintJSON(out, result);
  std::string text = result.ResultMessage + "\n";
  if (result.MatchedRule)
    text += std::string("\n") + (result.Blocked ? "Blocked by rule" : "Allowed by rule") + " " +
            result.MatchedRule->CLIString() + "\n";
  else
    text += "No matching rules found\n";
  return Print(out, text);
}

}  // namespace qv::commands

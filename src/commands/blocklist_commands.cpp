// The blocklist-rule commands: create blocklist-rule, create bulk-blocklist-rules, edit
// blocklist-rule, delete blocklist-rule, list blocklist-rules and test blocklist-rules.
#include "commands/blocklist_commands.h"

#include <cstdint>
#include <string>
#include <vector>

#include "client/operations/admin_client.h"
#include "commands/blocklist_printers.h"
#include "commands/output.h"
#include "commands/piped_input.h"
#include "commands/process.h"
#include "commands/registration.h"
#include "foundation/io/read_file.h"
#include "foundation/json/json.h"

namespace qv::commands {

namespace {

using operations::BlockRuleRequest;

// The criteria of one rule as create and edit take them; each of the two has its own.
struct RuleOptions {
  std::string package_name, version, license, license_types, source, repo, description;
  bool vulns = false, deleted_packages = false, exception = false, bioconductor = false, block_unscored = false;
  std::uint64_t priority = 100;
  double min_severity = 0;
};

struct BlocklistOptions {
  RuleOptions create;
  bool succeed_on_existing = false;
  RuleOptions edit;
  std::uint64_t edit_id = 0;
  struct {
    std::string path;
    bool fail_all = false, show_example = false;
  } bulk;
  std::string delete_ids;
  struct {
    std::string package_name, repo, version, bioc_version;
  } test;
};

BlocklistOptions& Options() {
  static BlocklistOptions o;
  return o;
}

// Only the options the command line gave fill their fields, so that an explicit empty text or false
// is sent and nothing else is.
BlockRuleRequest RuleRequest(const cli::Command& cmd, const RuleOptions& o) {
  BlockRuleRequest r;
  auto text = [&](std::optional<std::string>& field, const char* name, const std::string& v) {
    if (cmd.Changed(name)) field = v;
  };
  auto on = [&](std::optional<bool>& field, const char* name, bool v) {
    if (cmd.Changed(name)) field = v;
  };
  text(r.PackageName, "package-name", o.package_name);
  text(r.Version, "version", o.version);
  text(r.License, "license", o.license);
  text(r.LicenseTypes, "license-types", o.license_types);
  text(r.Source, "source", o.source);
  text(r.Repository, "repo", o.repo);
  on(r.Vulns, "vulns", o.vulns);
  on(r.DeletedPkgs, "deleted-packages", o.deleted_packages);
  on(r.Exception, "exception", o.exception);
  if (cmd.Changed("priority")) r.Priority = o.priority;
  text(r.Description, "description", o.description);
  on(r.Bioconductor, "bioconductor", o.bioconductor);
  if (cmd.Changed("min-severity")) r.MinSeverity = o.min_severity;
  on(r.BlockUnscored, "block-unscored", o.block_unscored);
  return r;
}

Error RunCreateRule(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  if (GivenOptionCount(cmd) == 0) return Error::New("blocklist rules must have at least one criteria");
  Result<records::BlocklistRuleRecord> created = (*client)->BlocklistRuleCreate(Ctx(), RuleRequest(cmd, Options().create));
  if (!created) return SucceedOnExisting(Options().succeed_on_existing, created.error(), cmd.Out(), "Rule already exists.");
  return PrintRule(cmd.Out(), *created, "Rule successfully created.");
}

Error RunEditRule(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  const BlocklistOptions& o = Options();
  if (o.edit_id == 0) return Error::New("must specify a valid rule ID for editing");
  if (GivenOptionCount(cmd) == 1) return Error::New("must specify at least one other flag besides --id");
  BlockRuleRequest rule = RuleRequest(cmd, o.edit);
  rule.RuleId = o.edit_id;
  Result<records::BlocklistRuleRecord> edited = (*client)->BlocklistRuleEdit(Ctx(), rule);
  if (!edited) return edited.error();
  return PrintRule(cmd.Out(), *edited, "Rule successfully edited.");
}

Error RunDeleteRule(cli::Command& cmd, const cli::Args&) {
  const std::string& ids = Options().delete_ids;
  if (ids.empty()) return Error::New("must specify a valid rule ID to delete rule(s)");
  const bool several = ids == "all" || ids.find_first_of(",-") != std::string::npos;
  auto client = Client();
  if (!client) return client.error();
  if (Error err = (*client)->BlocklistRuleDelete(Ctx(), ids)) return err;
  return Print(cmd.Out(), several ? "Rules successfully deleted.\n" : "Rule successfully deleted.\n");
}

Error RunListRules(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  Result<std::vector<records::BlocklistRuleRecord>> rules = (*client)->BlocklistRuleList(Ctx());
  if (!rules) return rules.error();
  return PrintRules(cmd.Out(), *rules);
}

Error RunTestRules(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  const auto& o = Options().test;
  if (o.repo.empty()) return Error::New("to test blocklist-rules set the --repo flag");
  if (o.package_name.empty()) return Error::New("to test blocklist-rules set the --package-name flag");
  Result<operations::BlocklistTestResult> result =
      (*client)->BlocklistTest(Ctx(), o.package_name, o.repo, o.version, o.bioc_version);
  if (!result) return result.error();
  return PrintTestResult(cmd.Out(), *result);
}

Error RunBulkCreateRules(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  const auto& o = Options().bulk;
  if (o.show_example) {
    Result<std::string> example = json::Marshal(ExampleBlocklistRule());
    if (!example) return example.error();
    return Print(cmd.Out(), *example + "\n\nSee also 'quvo create blocklist-rule --help'\n");
  }
  Result<std::string> input = BulkStandardInput(cmd);
  if (!input) return input.error();
  if (input->empty()) {
    if (o.path.empty()) return Error::New("'--path' must be set to a valid file");
    input = io::ReadInputFile(Ctx(), o.path);
    if (!input) return input.error();
  }
  operations::BlockRuleBulkRequest request;
  if (Error err = json::Unmarshal(*input, request.Rules)) return err;
  std::string().swap(*input);  // the rules are decoded; the text need not be held while they are sent
  request.FailAll = o.fail_all;
  operations::WithError<operations::BulkRuleResponse> answer = (*client)->BlocklistRuleBulkCreate(Ctx(), request);
  // The server may refuse some rules and still take others: what it took is worth showing.
  if (answer.err && answer.value.Accepted.empty()) return answer.err;
  return PrintBulkCreateOutput(cmd.Out(), BulkCreateOutput{answer.value.Accepted, answer.value.Rejected});
}

std::string LicenseTypesUsage() {
  return "A comma-separated list of license types. Each must be a non-deprecated identifier from the SPDX License "
         "List, or 'Unknown' to match packages with an unknown or missing license. See 'quvo list license-types' "
         "and https://spdx.org/licenses/.";
}

// The usage texts of create and edit differ by a full stop here and there.
struct RuleUsages {
  const char *package_name, *version, *license, *deleted_packages, *vulns, *exception, *priority, *bioconductor,
      *min_severity;
};

constexpr RuleUsages kCreateUsages = {
    "The name of the package.",
    "Version string with optional operator for matching like '<1.0.0'. Valid operators include: >, >=, <, and <=.",
    "Case-insensitive substring for matching package licenses.",
    "Block a package if it was deleted from the latest CRAN or PyPI snapshot.",
    "Block the package if it contains any known security vulnerabilities.",
    "Allow package if any of the rules match.",
    "Execution priority, lower is executed earlier.",
    "Block in all Bioconductor sources.",
    "Block packages matching or exceeding this vulnerability score.",
};

constexpr RuleUsages kEditUsages = {
    "The name of the package",
    "Version string with optional operator for matching like '<1.0.0'. Valid operators include: >, >=, <, and <=",
    "Case-insensitive substring for matching package licenses",
    "Block a package if it was deleted from the latest snapshot.",
    "Block the package if it contains any known security vulnerabilities",
    "Allow package if any of the rules match",
    "Execution priority, lower is executed earlier",
    "Block in all Bioconductor sources",
    "\"Block packages matching or exceeding this vulnerability score.\"",
};

void AddRuleFlags(cli::FlagSet& f, RuleOptions& o, const RuleUsages& u) {
  f.String(&o.package_name, "package-name", 0, "", u.package_name);
  f.String(&o.version, "version", 0, "", u.version);
  f.String(&o.license, "license", 0, "", u.license);
  f.String(&o.license_types, "license-types", 0, "", LicenseTypesUsage());
  f.String(&o.source, "source", 0, "", "The name of the source.");
  f.String(&o.repo, "repo", 0, "", "The name of the repository.");
  f.Bool(&o.vulns, "vulns", 0, false, u.vulns);
  f.Bool(&o.deleted_packages, "deleted-packages", 0, false, u.deleted_packages);
  f.Bool(&o.exception, "exception", 0, false, u.exception);
  f.Uint64(&o.priority, "priority", 0, 100, u.priority);
  f.String(&o.description, "description", 0, "", "Description text. Optional.");
  f.Bool(&o.bioconductor, "bioconductor", 0, false, u.bioconductor);
  f.Float64(&o.min_severity, "min-severity", 0, 0, u.min_severity);
  f.Bool(&o.block_unscored, "block-unscored", 0, false, "Block packages with unscored vulnerabilities.");
}

constexpr std::string_view kCreateExample =
    "  # Block a package by name in every source\n"
    "  quvo create blocklist-rule --package-name=ggplot2\n"
    "\n"
    "  # Block one version of a package in every source\n"
    "  quvo create blocklist-rule --package-name=ggplot2 --version=3.3.0\n"
    "\n"
    "  # Block a VS Code extension by name\n"
    "  quvo create blocklist-rule --package-name=ms-python.python\n"
    "\n"
    "  # Block a package in one source or in one repository\n"
    "  quvo create blocklist-rule --package-name=ggplot2 --source=cran\n"
    "  quvo create blocklist-rule --package-name=ggplot2 --repo=cran\n"
    "\n"
    "  # Allow a package in one source as an exception to other rules\n"
    "  quvo create blocklist-rule --package-name=ggplot2 --source=cran --exception\n"
    "\n"
    "  # Allow a VS Code extension as an exception to other rules\n"
    "  quvo create blocklist-rule --package-name=ms-python.python --exception\n"
    "\n"
    "  # Block a range of versions (quote the operators)\n"
    "  quvo create blocklist-rule --package-name=ggplot2 --version='<3.0.0'\n"
    "  quvo create blocklist-rule --package-name=ggplot2 --version='>=3.4.0'\n"
    "\n"
    "  # Test a package against the rules afterwards\n"
    "  quvo test blocklist-rules --package-name=ggplot2 --repo=cran\n"
    "\n"
    "  # Block a package in every Bioconductor source\n"
    "  quvo create blocklist-rule --package-name=BiocGenerics --bioconductor\n"
    "\n"
    "  # List the license types, then block packages by license type\n"
    "  quvo list license-types\n"
    "  quvo create blocklist-rule --license-types=AGPL-3.0-only,AGPL-3.0-or-later\n"
    "  quvo create blocklist-rule --license-types=Unknown\n"
    "\n"
    "  # Allow a package whose license is unknown\n"
    "  quvo create blocklist-rule --package-name=ggplot2 --license-types=Unknown --exception\n"
    "\n"
    "  # Block packages deleted from the latest CRAN or PyPI snapshot\n"
    "  quvo create blocklist-rule --deleted-packages\n"
    "\n"
    "  # Block packages with vulnerabilities scored 7 or more, with or without the unscored ones\n"
    "  quvo create blocklist-rule --vulns --min-severity=7\n"
    "  quvo create blocklist-rule --vulns --min-severity=7 --block-unscored\n"
    "\n"
    "  # Block packages with any known vulnerabilities\n"
    "  quvo create blocklist-rule --vulns\n";

constexpr std::string_view kBulkExample =
    "  # bulk.json holds an array of rules:\n"
    "  # [\n"
    "  #   {\n"
    "  #     \"package_name\": \"ggplot2\",\n"
    "  #     \"version\": \"<3.0.0\",\n"
    "  #     \"license\": \"MIT\",\n"
    "  #     \"license_types\": \"GPL-2.0-only\",\n"
    "  #     \"source\": \"cran\",\n"
    "  #     \"repo\": \"cran\",\n"
    "  #     \"vulns\": true,\n"
    "  #     \"min_severity\": 7,\n"
    "  #     \"block_unscored\": true,\n"
    "  #     \"deleted_packages\": false,\n"
    "  #     \"exception\": false,\n"
    "  #     \"priority\": 10,\n"
    "  #     \"description\": \"Old ggplot2 versions\",\n"
    "  #     \"bioconductor\": false\n"
    "  #   },\n"
    "  #   {\n"
    "  #     \"package_name\": \"dplyr\",\n"
    "  #     \"repo\": \"cran\"\n"
    "  #   }\n"
    "  # ]\n"
    "  quvo create bulk-blocklist-rules --path=bulk.json\n";

constexpr std::string_view kEditExample =
    "  # Change the criteria of rule 3\n"
    "  quvo edit blocklist-rule --id=3 --package-name=ggplot2 --version='<3.0.0'\n"
    "\n"
    "  # Turn the exception on or off\n"
    "  quvo edit blocklist-rule --id=3 --exception\n"
    "  quvo edit blocklist-rule --id=3 --exception=false\n"
    "\n"
    "  # Change the priority and the description\n"
    "  quvo edit blocklist-rule --id=3 --priority=10 --description='Old ggplot2 versions'\n"
    "\n"
    "  # Change the license and the license types\n"
    "  quvo edit blocklist-rule --id=3 --license=GPL --license-types=GPL-2.0-only,GPL-3.0-only\n"
    "\n"
    "  # Remove criteria by giving empty values\n"
    "  quvo edit blocklist-rule --id=3 --version= --license-types=\n";

constexpr std::string_view kDeleteExample =
    "  # Delete one rule\n"
    "  quvo delete blocklist-rule --id=3\n"
    "\n"
    "  # Delete a range of rules\n"
    "  quvo delete blocklist-rule --id=2-77\n"
    "\n"
    "  # Delete a list of rules\n"
    "  quvo delete blocklist-rule --id=3,4,9\n"
    "\n"
    "  # Delete every rule\n"
    "  quvo delete blocklist-rule --id=all\n";

constexpr std::string_view kTestExample =
    "  # Test the latest version of a package\n"
    "  quvo test blocklist-rules --package-name=ggplot2 --repo=cran\n"
    "\n"
    "  # Test one version of a package\n"
    "  quvo test blocklist-rules --package-name=ggplot2 --repo=cran --version=3.3.0\n"
    "\n"
    "  # Test a package of a Bioconductor repo\n"
    "  quvo test blocklist-rules --package-name=BiocGenerics --repo=bioconductor --bioc-version=3.17\n"
    "\n"
    "  # Test an extension of a VSX repo\n"
    "  quvo test blocklist-rules --package-name=ms-python.python --repo=vsx\n";

}  // namespace

int GivenOptionCount(const cli::Command& cmd) {
  int n = 0;
  for (const cli::Flag* f : cmd.EffectiveFlags())
    if (f->changed()) ++n;
  return n;
}

void RegisterBlocklistCommands(CommandTree& tree) {
  BlocklistOptions& o = Options();

  cli::Command& create = tree.At("create blocklist-rule");
  create.run = RunCreateRule;
  create.example = std::string(kCreateExample);
  AddRuleFlags(create.Flags(), o.create, kCreateUsages);
  create.Flags().Bool(&o.succeed_on_existing, "succeed-on-existing", 0, false,
                      "Do not return an error if rule already exists.");

  cli::Command& bulk = tree.At("create bulk-blocklist-rules");
  bulk.run = RunBulkCreateRules;
  bulk.example = std::string(kBulkExample);
  bulk.Flags().String(&o.bulk.path, "path", 0, "", "Path to json file. Ignored if STDIN is used");
  bulk.Flags().Bool(&o.bulk.fail_all, "fail-all", 0, false, "Fail all if at least one fails");
  bulk.Flags().Bool(&o.bulk.show_example, "show-example", 0, false, "Shows an example blocklist rule");

  cli::Command& edit = tree.At("edit blocklist-rule");
  edit.run = RunEditRule;
  edit.example = std::string(kEditExample);
  AddRuleFlags(edit.Flags(), o.edit, kEditUsages);
  edit.Flags().Uint64(&o.edit_id, "id", 0, 0, "The rule ID. Required.");
  edit.MarkRequired("id");

  cli::Command& del = tree.At("delete blocklist-rule");
  del.run = RunDeleteRule;
  del.example = std::string(kDeleteExample);
  del.Flags().String(&o.delete_ids, "id", 0, "", "The rule ID(s). Required.");

  cli::Command& list = tree.At("list blocklist-rules");
  list.run = RunListRules;
  list.example = "  quvo list blocklist-rules\n  quvo list blocklist-rules --output-format=json\n";

  cli::Command& test = tree.At("test blocklist-rules");
  test.run = RunTestRules;
  test.long_help =
      "Command to test blocklist rules\n\nTests whether an existing package will be blocked or allowed by a blocklist "
      "rule. Displays the matching rule and the time taken to evaluate the blocklist rules.";
  test.example = std::string(kTestExample);
  cli::FlagSet& tf = test.Flags();
  tf.String(&o.test.package_name, "package-name", 0, "", "Required. The name of the package");
  tf.String(&o.test.repo, "repo", 0, "", "Required. The name of the repo.");
  tf.String(&o.test.version, "version", 0, "", "Optional. The version of the package. Defaults to the latest version.");
  tf.String(&o.test.bioc_version, "bioc-version", 0, "",
            "Optional. The Bioconductor version, e.g., '3.17'. For Bioconductor repos only.");
  test.MarkRequired("package-name");
  test.MarkRequired("repo");
}

}  // namespace qv::commands

/*
 * Checks the table of command records and the command tree built from it. The first test walks the
 * raw records for rules that building a tree depends on: order, names and aliases. The others
 * build trees and run argument lists through RunTree, comparing error messages or captured output.
 * Most use a bare CommandTree, and the last one takes the fully registered root from
 * NewRootCommand.
 */
#include "commands/registration.h"

#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "commands/command_table.h"

namespace qv::commands {
namespace {

TEST(CommandTable, EveryRecordSitsUnderAnEarlierParentWithADistinctName) {
  std::set<std::string> paths;
  std::map<std::string, std::set<std::string>> names_under;  // parent path -> names and aliases
  for (const CommandRecord& r : CommandTable()) {
    const std::string path(r.path);
    const size_t sp = path.rfind(' ');
    // The root's parent is "-", which is not looked up; "create" has the parent "", and "create
    // source" has "create". A top-level record therefore passes only if the root record came
    // before it.
    const std::string parent = r.path.empty() ? "-" : sp == std::string::npos ? "" : path.substr(0, sp);
    const std::string name = sp == std::string::npos ? path : path.substr(sp + 1);
    if (!r.path.empty()) {
      EXPECT_TRUE(paths.count(parent)) << path << " comes before its parent";
      EXPECT_EQ(std::string(r.use.substr(0, r.use.find(' '))), name) << path;
      // Names and aliases of siblings share one set, so an alias equal to a sibling's name fails
      // whichever of the two comes first.
      std::set<std::string>& taken = names_under[parent];
      EXPECT_TRUE(taken.insert(name).second) << path;
      std::stringstream aliases{std::string(r.aliases)};
      for (std::string a; std::getline(aliases, a, ',');) EXPECT_TRUE(taken.insert(a).second) << path << " alias " << a;
    }
    EXPECT_TRUE(paths.insert(path).second) << path;
    EXPECT_FALSE(r.short_help.empty()) << path;
  }
  // The root's empty path is counted too. Adding or removing a record means changing this number.
  EXPECT_EQ(paths.size(), 85u);
}

// The streams are locals, so each run sets its own before Execute. Text sent to the error stream
// is dropped; tests look at the returned Error instead.
Error RunTree(cli::Command& root, const cli::Args& args, std::string* out = nullptr) {
  std::ostringstream o, e;
  root.SetOut(o);
  root.SetErr(e);
  Error err = root.Execute(args);
  if (out) *out = o.str();
  return err;
}

TEST(CommandTree, LeavesWithoutAHandlerSayWhatIsMissingAndGroupsShowHelp) {
  CommandTree tree(false);
  std::string out;
  // Flags are parsed before the missing handler is reported, so the bad flag wins here.
  EXPECT_EQ(RunTree(tree.Root(), {"create", "source", "--bogus-free"}).Message(), "unknown flag: --bogus-free");
  EXPECT_EQ(RunTree(tree.Root(), {"create", "source"}).Message(), "quvo create source: not available yet");
  // The message carries the command's full name even though it was reached through the alias "bl".
  EXPECT_EQ(RunTree(tree.Root(), {"list", "bl"}).Message(), "quvo list blocklist-rules: not available yet");
  EXPECT_EQ(RunTree(tree.Root(), {"offline"}).Message(), "quvo offline: not available yet");
  EXPECT_FALSE(RunTree(tree.Root(), {"url"}, &out));
  EXPECT_EQ(out.rfind("Commands for creating and explaining URLs\n\nUsage:\n  quvo url [command]\n", 0), 0u) << out;
}

TEST(CommandTree, RecordsKeepTheirTextsAndArgumentRules) {
  CommandTree tree(false);
  EXPECT_EQ(tree.At("cluster nodes").short_help, "Command to enumerate nodes in a cluster. Not available for remote use.");
  EXPECT_EQ(tree.At("cluster").short_help, "Commands for HA/cluster operations");
  EXPECT_EQ(tree.At("list cran").Name(), "cran");
  EXPECT_EQ(tree.At("list cran").UseLine(), "quvo list cran snapshots");
  EXPECT_EQ(tree.At("create blocklist-rule").aliases, (std::vector<std::string>{"blocklist-rules", "blocklist", "bl"}));
  EXPECT_FALSE(tree.At("bootstrap").Runnable());
  EXPECT_TRUE(tree.At("list").Runnable());
  EXPECT_EQ(RunTree(tree.Root(), {"run"}).Message(), "requires at least 1 arg(s), only received 0");
  EXPECT_EQ(RunTree(tree.Root(), {"rerun", "git-builder"}).Message(), "quvo rerun: not available yet");
  EXPECT_EQ(tree.Find("no such"), nullptr);
}

TEST(CommandTree, AshesIsAttachedOnlyWhenEnabled) {
  CommandTree off(false);
  EXPECT_EQ(off.Root().FindChild("ashes"), nullptr);
  EXPECT_EQ(off.At("ashes").Parent(), nullptr);  // still there for its registration
  // A detached command is unknown to the parser, although At still finds it.
  EXPECT_EQ(RunTree(off.Root(), {"ashes"}).Message(), "unknown command \"ashes\" for \"quvo\"");
  CommandTree on(true);
  EXPECT_EQ(on.Root().FindChild("ashes"), &on.At("ashes"));
}

TEST(CommandTree, TheWholeTreeRegistersAndCompletesWithoutAConfiguration) {
  std::unique_ptr<cli::Command> root = NewRootCommand(false);
  std::string out;
  ASSERT_FALSE(RunTree(*root, {"completion", "bash"}, &out));
  EXPECT_NE(out.find("'quvo/create/source'"), std::string::npos);
  EXPECT_EQ(RunTree(*root, {"list", "-V"}).Message(), "unknown shorthand flag: 'V' in -V");
}

}  // namespace
}  // namespace qv::commands

#include "foundation/cli/command.h"

#include <sstream>

#include <gtest/gtest.h>

namespace qv::cli {
namespace {

// A small tree shaped like the programs': a root with global options and a start-up hook, a group,
// runnable leaves with rules, required, hidden and deprecated options, and a shadowed global.
struct Sample {
  std::string config, output, address, level, level_file, version;
  bool verbose = false, show_version = false, quiet = false, blocklist = false;
  std::vector<std::string> nodes;
  uint64_t tx = 0;
  std::vector<std::string> log;  // what ran, in order
  Error hook_error;
  std::ostringstream out, err;
  std::unique_ptr<Command> root = std::make_unique<Command>();

  Sample() {
    root->use = "tool";
    root->short_help = "Sample tool";
    root->long_help = "Sample administrative tool.";
    root->SetOut(out);
    root->SetErr(err);
    auto& g = root->PersistentFlags();
    g.String(&config, "config", 'c', "", "Path to config file");
    g.Bool(&verbose, "verbose", 'v', false, "Provide additional output");
    g.String(&output, "output-format", 'o', "human", "Specify the output format");
    g.String(&address, "address", 'a', "", "The address of the remote server");
    root->Flags().Bool(&show_version, "version", 'V', false, "Show version number and quit");
    root->startup = [this](Command& cmd) -> Error {
      log.push_back("hook " + cmd.Name());
      return hook_error;
    };
    root->run = [this](Command&, const Args&) -> Error { return Error::New("Please choose a command."); };

    Command& create = root->Add("create", "Commands to create entities");
    Command& token = create.Add("token", "Command to create tokens", Record("create token"));
    token.aliases = {"tok"};
    token.Flags().Bool(&quiet, "quiet", 'q', false, "Output the token only.");
    token.Flags().StringList(&nodes, "repos", 0, {}, "Repository names");
    token.Flags().Bool(&blocklist, "blocklist", 0, false, "Create a blocklist token");
    token.MarkDeprecated("blocklist", "the --scope flag will now be used to specify blocklist");
    token.Flags().String(&level, "scope", 0, "", "The scope");
    token.Flags().String(&level_file, "scope-file", 0, "", "A file holding the scope");
    token.MarkRequiredUnless("scope", "scope-file");
    token.Flags().String(&address, "secret-address", 0, "", "hidden one");
    token.MarkHidden("secret-address");

    Command& del = root->Add("delete [source|repo]", "Commands to delete entities", Record("delete"));
    del.args = MinimumNArgs(1);

    Command& logs = root->Add("logs", "Command to retrieve logs", Record("logs"));
    logs.Flags().Uint64(&tx, "transaction-id", 0, 0, "The transaction id.");
    logs.example = "  tool logs --transaction-id=6677\n";

    Command& boot = root->Add("bootstrap", "Bootstrap");
    Command& btoken = boot.Add("token", "Generate a token", Record("bootstrap token"));
    btoken.Flags().String(&address, "address", 'a', "", "Server address for the token");

    Command& comp = root->Add("completion [bash|fish]", "Generate shell autocompletion script", Record("completion"));
    comp.args = MatchAll({ExactArgs(1), OnlyValidArgs()});
    comp.valid_args = {"bash", "fish"};
    comp.disable_flags_in_use_line = true;
  }

  Handler Record(std::string name) {
    return [this, name](Command&, const Args& args) -> Error {
      std::string line = "run " + name;
      for (const auto& a : args) line += " " + a;
      log.push_back(line);
      return {};
    };
  }

  // Runs like main: the status, with the error line on err.
  int Run(const Args& args) { return ExitStatus(root->Execute(args), err); }
};

TEST(Command, RunOrder) {
  struct Case {
    Args args;
    int status;
    std::vector<std::string> log;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"create", "token", "--scope=admin", "x"}, 0, {"hook token", "run create token x"}, ""},
      {{"-c", "f.ini", "create", "tok", "--scope", "s"}, 0, {"hook token", "run create token"}, ""},
      // Bundled one-letter options before the sub-command take the words the final parse gives them.
      {{"-vo", "json", "logs"}, 0, {"hook logs", "run logs"}, ""},
      {{"-vojson", "logs", "x"}, 0, {"hook logs", "run logs x"}, ""},
      {{"-vc=f.ini", "logs"}, 0, {"hook logs", "run logs"}, ""},
      {{"-o", "-v", "logs"}, 0, {"hook logs", "run logs"}, ""},
      // Help and groups never reach the hook.
      {{"create", "token", "--help"}, 0, {}, ""},
      {{"create", "-h"}, 0, {}, ""},
      {{"create"}, 0, {}, ""},
      {{"help", "create", "token"}, 0, {}, ""},
      {{"bootstrap"}, 0, {}, ""},
      // Argument rules come after the hook, required options after the rules.
      {{"delete"}, 1, {"hook delete"}, "Error: requires at least 1 arg(s), only received 0\n"},
      {{"delete", "source", "x"}, 0, {"hook delete", "run delete source x"}, ""},
      {{"completion"}, 1, {"hook completion"}, "Error: accepts 1 arg(s), received 0\n"},
      {{"completion", "zsh"}, 1, {"hook completion"}, "Error: invalid argument \"zsh\" for \"tool completion\"\n"},
      {{"completion", "bash", "fish"}, 1, {"hook completion"}, "Error: accepts 1 arg(s), received 2\n"},
      {{"create", "token"}, 1, {"hook token"}, "Error: required flag(s) \"scope\" not set\n"},
      // Either form of a value satisfies its requirement, even given empty.
      {{"create", "token", "--scope-file="}, 0, {"hook token", "run create token"}, ""},
      {{"create", "token", "--scope=s"}, 0, {"hook token", "run create token"}, ""},
      // Parse errors come back before anything runs.
      {{"create", "token", "--bogus"}, 1, {}, "Error: unknown flag: --bogus\n"},
      {{"create", "token", "--bogus", "--help"}, 1, {}, "Error: unknown flag: --bogus\n"},
      {{"logs", "--transaction-id=x"}, 1, {},
       "Error: invalid argument \"x\" for \"--transaction-id\" flag: strconv.ParseUint: parsing \"x\": invalid "
       "syntax\n"},
      // The root's own option is not a global one.
      {{"logs", "-V"}, 1, {}, "Error: unknown shorthand flag: 'V' in -V\n"},
      {{"--version"}, 1, {"hook tool"}, "Error: Please choose a command.\n"},
      // Only the root refuses an unknown word.
      {{"lgos"}, 1, {}, "Error: unknown command \"lgos\" for \"tool\"\n\nDid you mean this?\n\tlogs\n\n"},
      {{"frobnicate"}, 1, {}, "Error: unknown command \"frobnicate\" for \"tool\"\n"},
      {{"logs", "extra", "words"}, 0, {"hook logs", "run logs extra words"}, ""},
      {{"create", "bogus"}, 0, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Sample s;
    EXPECT_EQ(s.Run(c.args), c.status);
    EXPECT_EQ(s.log, c.log);
    EXPECT_EQ(s.err.str(), c.err);
  }
}

TEST(Command, FailedHookEndsTheRunWithoutTheErrorLine) {
  Sample s;
  s.hook_error = Error::New("The configuration file x does not exist.");
  Error err = s.root->Execute({"logs"});
  ASSERT_TRUE(err);
  EXPECT_NE(err.As<StartupFailure>(), nullptr);
  EXPECT_EQ(s.log, std::vector<std::string>{"hook logs"});  // the handler did not run
  EXPECT_EQ(ExitStatus(err, s.err), 1);
  EXPECT_EQ(s.err.str(), "");
}

TEST(Command, OptionsBindAndReportWhetherGiven) {
  Sample s;
  ASSERT_EQ(s.Run({"create", "token", "-vq", "--repos=a,b", "--repos", "c", "-o", "json", "--scope="}), 0);
  Command& token = *s.root->FindChild("create")->FindChild("token");
  EXPECT_TRUE(s.verbose && s.quiet);
  EXPECT_EQ(s.output, "json");
  EXPECT_EQ(s.nodes, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(token.Changed("scope"));  // given empty still counts as given
  EXPECT_TRUE(token.Changed("output-format"));
  EXPECT_FALSE(token.Changed("config"));
  EXPECT_FALSE(token.Changed("blocklist"));
}

TEST(Command, DeprecatedAndHiddenOptionsStillWork) {
  Sample s;
  ASSERT_EQ(s.Run({"create", "token", "--scope=x", "--blocklist", "--secret-address=h"}), 0);
  EXPECT_TRUE(s.blocklist);
  EXPECT_EQ(s.address, "h");
  EXPECT_EQ(s.err.str(), "Flag --blocklist has been deprecated, the --scope flag will now be used to specify blocklist\n");
}

TEST(Command, LocalOptionShadowsGlobal) {
  Sample s;
  ASSERT_EQ(s.Run({"bootstrap", "token", "-a", "https://x"}), 0);
  EXPECT_EQ(s.address, "https://x");
  Command& btoken = *s.root->FindChild("bootstrap")->FindChild("token");
  EXPECT_EQ(btoken.LookupFlag("address")->usage(), "Server address for the token");
  s.out.str("");
  ASSERT_EQ(s.Run({"bootstrap", "token", "--help"}), 0);
  EXPECT_EQ(s.out.str().find("The address of the remote server"), std::string::npos) << s.out.str();
}

TEST(Command, HelpPages) {
  struct Case {
    Args args;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{"--help"},
       "Sample administrative tool.\n"
       "\n"
       "Usage:\n"
       "  tool [flags]\n"
       "  tool [command]\n"
       "\n"
       "Available Commands:\n"
       "  bootstrap   Bootstrap\n"
       "  completion  Generate shell autocompletion script\n"
       "  create      Commands to create entities\n"
       "  delete      Commands to delete entities\n"
       "  help        Help about any command\n"
       "  logs        Command to retrieve logs\n"
       "\n"
       "Flags:\n"
       "  -a, --address string         The address of the remote server\n"
       "  -c, --config string          Path to config file\n"
       "  -h, --help                   help for tool\n"
       "  -o, --output-format string   Specify the output format (default \"human\")\n"
       "  -v, --verbose                Provide additional output\n"
       "  -V, --version                Show version number and quit\n"
       "\n"
       "Use \"tool [command] --help\" for more information about a command.\n"},
      {{"help", "create", "tok"},
       "Command to create tokens\n"
       "\n"
       "Usage:\n"
       "  tool create token [flags]\n"
       "\n"
       "Aliases:\n"
       "  token, tok\n"
       "\n"
       "Flags:\n"
       "  -h, --help                help for token\n"
       "  -q, --quiet               Output the token only.\n"
       "      --repos strings       Repository names\n"
       "      --scope string        The scope\n"
       "      --scope-file string   A file holding the scope\n"
       "\n"
       "Global Flags:\n"
       "  -a, --address string         The address of the remote server\n"
       "  -c, --config string          Path to config file\n"
       "  -o, --output-format string   Specify the output format (default \"human\")\n"
       "  -v, --verbose                Provide additional output\n"},
      {{"create"},
       "Commands to create entities\n"
       "\n"
       "Usage:\n"
       "  tool create [command]\n"
       "\n"
       "Available Commands:\n"
       "  token       Command to create tokens\n"
       "\n"
       "Flags:\n"
       "  -h, --help   help for create\n"
       "\n"
       "Global Flags:\n"
       "  -a, --address string         The address of the remote server\n"
       "  -c, --config string          Path to config file\n"
       "  -o, --output-format string   Specify the output format (default \"human\")\n"
       "  -v, --verbose                Provide additional output\n"
       "\n"
       "Use \"tool create [command] --help\" for more information about a command.\n"},
      {{"logs", "-h"},
       "Command to retrieve logs\n"
       "\n"
       "Usage:\n"
       "  tool logs [flags]\n"
       "\n"
       "Examples:\n"
       "  tool logs --transaction-id=6677\n"
       "\n"
       "\n"
       "Flags:\n"
       "  -h, --help                    help for logs\n"
       "      --transaction-id uint64   The transaction id.\n"
       "\n"
       "Global Flags:\n"
       "  -a, --address string         The address of the remote server\n"
       "  -c, --config string          Path to config file\n"
       "  -o, --output-format string   Specify the output format (default \"human\")\n"
       "  -v, --verbose                Provide additional output\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Sample s;
    ASSERT_EQ(s.Run(c.args), 0) << s.err.str();
    EXPECT_EQ(s.out.str(), c.want);
  }
}

TEST(Command, UsageLineHidesOptionsWhenAsked) {
  Sample s;
  ASSERT_EQ(s.Run({"completion", "--help"}), 0);
  EXPECT_NE(s.out.str().find("Usage:\n  tool completion [bash|fish]\n"), std::string::npos) << s.out.str();
}

TEST(Command, UnknownHelpTopic) {
  Sample s;
  ASSERT_EQ(s.Run({"help", "nope"}), 0);
  EXPECT_EQ(s.out.str().rfind("Unknown help topic \"nope\"\nUsage:", 0), 0u) << s.out.str();
}

TEST(Command, BundledOptionsBeforeTheSubCommand) {
  Sample s;
  ASSERT_EQ(s.Run({"-vo", "json", "create", "token", "--scope=x"}), 0) << s.err.str();
  EXPECT_TRUE(s.verbose);
  EXPECT_EQ(s.output, "json");
}

// A local option that takes a global's letter takes only the letter: the global keeps its name.
TEST(Command, LocalLetterShadowsOnlyTheLetter) {
  std::string address;
  bool all = false;
  std::ostringstream out, err;
  Command root;
  root.use = "tool";
  root.SetOut(out);
  root.SetErr(err);
  root.PersistentFlags().String(&address, "address", 'a', "", "The address of the remote server");
  Command& list = root.Add("list", "List things", [](Command&, const Args&) { return Error(); });
  list.Flags().Bool(&all, "all", 'a', false, "List everything");

  ASSERT_FALSE(root.Execute({"list", "-a", "--address", "https://x"})) << err.str();
  EXPECT_TRUE(all);
  EXPECT_EQ(address, "https://x");
  ASSERT_FALSE(root.Execute({"--address=https://y", "list"}));
  EXPECT_EQ(address, "https://y");

  ASSERT_FALSE(root.Execute({"list", "--help"}));
  EXPECT_NE(out.str().find("  -a, --all "), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("      --address string"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("-a, --address"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace qv::cli

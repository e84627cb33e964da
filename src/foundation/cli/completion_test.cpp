#include "foundation/cli/completion.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "foundation/testing/temp_dir.h"

namespace qv::cli {
namespace {

namespace fs = std::filesystem;

struct Tree {
  std::string config, name, hidden_value;
  bool quiet = false, legacy = false;
  std::unique_ptr<Command> root = std::make_unique<Command>();
  Tree() {
    root->use = "tool";
    root->PersistentFlags().String(&config, "config", 'c', "", "Path to config file");
    auto ok = [](Command&, const Args&) -> Error { return {}; };
    Command& create = root->Add("create", "Commands to create entities");
    Command& source = create.Add("source", "Command to create sources", ok);
    source.Flags().String(&name, "name", 0, "", "The source's name");
    source.Flags().String(&hidden_value, "full-path", 0, "", "secret");
    source.MarkHidden("full-path");
    source.Flags().Bool(&legacy, "legacy", 0, false, "old");
    source.MarkDeprecated("legacy", "do not use");
    Command& bl = create.Add("blocklist-rule", "Command to create blocklist rules.", ok);
    bl.aliases = {"bl"};
    bl.Flags().Bool(&quiet, "quiet", 'q', false, "It's quiet");
    Command& secret = root->Add("secret", "Hidden command", ok);
    secret.hidden = true;
    // Run once so the defaults (help, completion, --help) are in place, as in a real run.
    std::ostringstream sink;
    root->SetOut(sink);
    EXPECT_FALSE(root->Execute({"--help"}));
  }
};

struct TempDir {
  testing::TempDir dir;
  fs::path path = dir.path();
};

std::string RunShell(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

fs::path WriteScript(const TempDir& dir, const std::string& name, const std::string& text) {
  fs::path p = dir.path / name;
  std::ofstream(p) << text;
  return p;
}

std::string Bash(const Tree& t) {
  std::ostringstream out;
  EXPECT_FALSE(GenBashCompletion(*t.root, out));
  return out.str();
}

TEST(BashCompletion, ScriptPassesSyntaxCheckAndShellcheck) {
  Tree t;
  TempDir dir;
  fs::path script = WriteScript(dir, "tool.bash", Bash(t));
  int status = -1;
  std::string out = RunShell("bash -n " + script.string() + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  if (system("command -v shellcheck >/dev/null 2>&1") != 0) GTEST_SKIP() << "shellcheck is not installed";
  out = RunShell("shellcheck -s bash " + script.string() + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
}

TEST(BashCompletion, OffersCommandsAndVisibleOptions) {
  Tree t;
  TempDir dir;
  fs::path script = WriteScript(dir, "tool.bash", Bash(t));
  struct Case {
    std::vector<std::string> words;  // the last one is being completed
    std::string want;                // COMPREPLY, one per line, sorted
  };
  const std::vector<Case> cases = {
      {{"tool", ""}, "completion\ncreate\nhelp\n"},
      {{"tool", "cr"}, "create\n"},
      {{"tool", "create", ""}, "bl\nblocklist-rule\nsource\n"},
      {{"tool", "-c", "x.ini", "create", "s"}, "source\n"},
      // The value of an option is not taken for a command name.
      {{"tool", "--config", "create", ""}, "completion\ncreate\nhelp\n"},
      {{"tool", "create", "source", "--"}, "--config\n--help\n--name\n"},
      {{"tool", "create", "source", "--full-path", "create", "--n"}, "--name\n"},
      {{"tool", "create", "bl", "-"}, "--config\n--help\n--quiet\n-c\n-h\n-q\n"},
      {{"tool", "completion", ""}, "bash\nfish\n"},
      {{"tool", "sec"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    std::string words;
    for (const auto& w : c.words) words += " '" + w + "'";
    std::string cmd = "bash -c 'source \"$0\"; COMP_WORDS=(\"${@}\"); COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 )); "
                      "_tool; printf \"%s\\n\" \"${COMPREPLY[@]}\" | sort' " +
                      script.string() + words;
    int status = -1;
    std::string out = RunShell(cmd, &status);
    EXPECT_EQ(status, 0);
    if (out == "\n") out.clear();
    EXPECT_EQ(out, c.want);
  }
}

TEST(FishCompletion, ScriptPassesSyntaxCheckAndCompletes) {
  if (system("command -v fish >/dev/null 2>&1") != 0) GTEST_SKIP() << "fish is not installed";
  Tree t;
  TempDir dir;
  std::ostringstream text;
  ASSERT_FALSE(GenFishCompletion(*t.root, text, true));
  EXPECT_EQ(text.str().find("-l 'full-path'"), std::string::npos);  // hidden
  EXPECT_EQ(text.str().find("-l 'legacy'"), std::string::npos);  // deprecated
  EXPECT_EQ(text.str().find("'secret'"), std::string::npos);
  EXPECT_NE(text.str().find("-d 'It\\'s quiet'"), std::string::npos);
  fs::path script = WriteScript(dir, "tool.fish", text.str());
  int status = -1;
  std::string out = RunShell("fish -n " + script.string() + " 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  out = RunShell("HOME=" + dir.path.string() + " fish --no-config -c 'source " + script.string() +
                     "; complete -C \"tool create bl -\"' 2>&1 | cut -f1 | sort",
                 &status);
  EXPECT_EQ(out, "--config\n--help\n--quiet\n-c\n-h\n-q\n");
  out = RunShell("HOME=" + dir.path.string() + " fish --no-config -c 'source " + script.string() +
                     "; complete -C \"tool -c x create \"' 2>&1 | cut -f1 | sort",
                 &status);
  EXPECT_EQ(out, "bl\nblocklist-rule\nsource\n");
}

TEST(CompletionCommand, DefaultCommandWritesTheScripts) {
  Tree t;
  std::ostringstream out, err;
  t.root->SetOut(out);
  t.root->SetErr(err);
  ASSERT_FALSE(t.root->Execute({"completion", "bash"}));
  EXPECT_EQ(out.str(), Bash(t));
  out.str("");
  ASSERT_FALSE(t.root->Execute({"completion", "fish"}));
  EXPECT_EQ(out.str().rfind("# fish completion for tool\n", 0), 0u);
}

}  // namespace
}  // namespace qv::cli

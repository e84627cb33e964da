// The command tree both programs are built on: commands as records with their texts, options,
// positional-argument rule and handler; one run parses the command line GNU style, shows help,
// runs the start-up hook, checks arguments and required options, then runs the handler.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cli/flag.h"
#include "foundation/errors.h"

namespace qv::cli {

class Command;

using Args = std::vector<std::string>;
using Handler = std::function<Error(Command& cmd, const Args& args)>;
using ArgsRule = std::function<Error(const Command& cmd, const Args& args)>;
using StartupHook = std::function<Error(Command& cmd)>;

// "accepts %d arg(s), received %d"
ArgsRule ExactArgs(int n);
// "requires at least %d arg(s), only received %d"
ArgsRule MinimumNArgs(int n);
// Every argument must be one of the command's valid arguments.
ArgsRule OnlyValidArgs();
// The rules in order; the first error wins.
ArgsRule MatchAll(std::vector<ArgsRule> rules);

// Marks the error of a failed start-up hook: the hook has reported it in its own way, so the
// program ends with status 1 without printing it again.
class StartupFailure : public ErrorDetail {};

// One node of the tree: its texts, options, argument rule and handler, and its sub-commands. The
// program owns the root; the root's Execute parses a command line and runs the command it names.
class Command {
 public:
  Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  std::string use;  // the name, then words shown only in usage lines ("completion [bash|fish]")
  std::vector<std::string> aliases;
  std::string short_help;
  std::string long_help;  // the help page's text; short_help when empty
  std::string example;
  ArgsRule args;  // none: any arguments (the root refuses an unknown first word)
  std::vector<std::string> valid_args;
  Handler run;  // none: a group, which shows its help and succeeds
  bool hidden = false;
  bool disable_flags_in_use_line = false;
  // Runs after parsing and before the handler of any runnable command; only the root's counts.
  StartupHook startup;

  // Attaches a child and returns it.
  Command& Add(std::unique_ptr<Command> child);
  Command& Add(std::string use, std::string short_help, Handler run = nullptr);

  FlagSet& Flags() { return local_; }
  FlagSet& PersistentFlags() { return persistent_; }
  // Registration mistakes (an option name that does not exist) abort: they cannot be user errors.
  void MarkRequired(std::string_view flag);
  // Required unless alternative (another form of the same value) is given; the refusal names flag.
  void MarkRequiredUnless(std::string_view flag, std::string_view alternative);
  void MarkHidden(std::string_view flag);
  void MarkDeprecated(std::string_view flag, std::string note);

  std::string Name() const;
  std::string CommandPath() const;
  std::string UseLine() const;
  Command* Parent() const { return parent_; }
  Command& Root();
  const std::vector<std::unique_ptr<Command>>& Commands() const { return children_; }
  bool Runnable() const { return static_cast<bool>(run); }
  bool HasAvailableSubCommands() const;
  // The child named name (or by an alias), or nullptr.
  Command* FindChild(std::string_view name) const;

  void SetOut(std::ostream& out) { out_ = &out; }
  void SetErr(std::ostream& err) { err_ = &err; }
  std::ostream& Out() const;
  std::ostream& Err() const;

  // The options in force: local ones, then the persistent ones of this command and its ancestors
  // that no nearer option of the same name shadows.
  std::vector<Flag*> EffectiveFlags() const;
  std::vector<Flag*> LocalFlags() const;      // local and own persistent
  std::vector<Flag*> InheritedFlags() const;  // ancestors' persistent, not shadowed
  // Whether a nearer option in force here took f's one-letter form (f then answers only to its name).
  bool ShorthandShadowed(const Flag& f) const;
  Flag* LookupFlag(std::string_view name) const;
  // Whether the command line gave the option.
  bool Changed(std::string_view name) const;

  std::string HelpString() const;
  std::string UsageString() const;

  // Runs the tree (call on the root) with the words after the program name.
  Error Execute(const Args& args);

 private:
  void InstallDefaults();
  Error Find(const Args& args, Command*& found, Args& rest);
  Error RunFound(Args rest);

  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  FlagSet local_, persistent_;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
  bool help_requested_ = false;
  bool skips_startup_ = false;  // the built-in help command
};

// What main does with the result of Execute: prints "Error: " and the text on err_out (not for a
// failed start-up hook) and gives the exit status, 0 or 1.
int ExitStatus(const Error& err, std::ostream& err_out);

}  // namespace qv::cli

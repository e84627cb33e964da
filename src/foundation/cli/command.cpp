#include "foundation/cli/command.h"

#include "foundation/cli/completion.h"
#include "foundation/text/case.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace qv::cli {

ArgsRule ExactArgs(int n) {
  return [n](const Command&, const Args& args) -> Error {
    if (static_cast<int>(args.size()) != n) return Errorf("accepts {} arg(s), received {}", n, args.size());
    return {};
  };
}

ArgsRule MinimumNArgs(int n) {
  return [n](const Command&, const Args& args) -> Error {
    if (static_cast<int>(args.size()) < n)
      return Errorf("requires at least {} arg(s), only received {}", n, args.size());
    return {};
  };
}

ArgsRule OnlyValidArgs() {
  return [](const Command& cmd, const Args& args) -> Error {
    for (const auto& a : args)
      if (std::find(cmd.valid_args.begin(), cmd.valid_args.end(), a) == cmd.valid_args.end())
        return Errorf("invalid argument \"{}\" for \"{}\"", a, cmd.CommandPath());
    return {};
  };
}

ArgsRule MatchAll(std::vector<ArgsRule> rules) {
  return [rules = std::move(rules)](const Command& cmd, const Args& args) -> Error {
    for (const auto& r : rules)
      if (Error err = r(cmd, args)) return err;
    return {};
  };
}

Command& Command::Add(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

Command& Command::Add(std::string use_text, std::string short_text, Handler handler) {
  auto c = std::make_unique<Command>();
  c->use = std::move(use_text);
  c->short_help = std::move(short_text);
  c->run = std::move(handler);
  return Add(std::move(c));
}

namespace {

Flag& MustFind(Command& cmd, std::string_view name) {
  Flag* f = cmd.Flags().Lookup(name);
  if (!f) f = cmd.PersistentFlags().Lookup(name);
  if (!f) {
    std::cerr << "no such flag -" << name << " on command " << cmd.CommandPath() << "\n";
    std::abort();
  }
  return *f;
}

size_t Levenshtein(std::string_view a, std::string_view b) {
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++) prev[j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); j++)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

bool IsAvailable(const Command& c) { return !c.hidden && (c.Runnable() || c.HasAvailableSubCommands()); }

}  // namespace

void Command::MarkRequired(std::string_view flag) { MustFind(*this, flag).required = true; }
void Command::MarkRequiredUnless(std::string_view flag, std::string_view alternative) {
  Flag& f = MustFind(*this, flag);
  f.required = true;
  f.required_alternative = &MustFind(*this, alternative);
}
void Command::MarkHidden(std::string_view flag) { MustFind(*this, flag).hidden = true; }
void Command::MarkDeprecated(std::string_view flag, std::string note) {
  MustFind(*this, flag).deprecated = std::move(note);
}

std::string Command::Name() const {
  size_t sp = use.find(' ');
  return sp == std::string::npos ? use : use.substr(0, sp);
}

std::string Command::CommandPath() const { return parent_ ? parent_->CommandPath() + " " + Name() : Name(); }

std::string Command::UseLine() const {
  std::string line = parent_ ? parent_->CommandPath() + " " + use : use;
  bool has_flags = false;
  for (Flag* f : EffectiveFlags()) has_flags = has_flags || (!f->hidden && f->deprecated.empty());
  if (has_flags && !disable_flags_in_use_line && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

Command& Command::Root() { return parent_ ? parent_->Root() : *this; }

bool Command::HasAvailableSubCommands() const {
  for (const auto& c : children_)
    if (IsAvailable(*c)) return true;
  return false;
}

Command* Command::FindChild(std::string_view name) const {
  for (const auto& c : children_) {
    if (c->Name() == name) return c.get();
    for (const auto& a : c->aliases)
      if (a == name) return c.get();
  }
  return nullptr;
}

std::ostream& Command::Out() const {
  if (out_) return *out_;
  return parent_ ? parent_->Out() : std::cout;
}

std::ostream& Command::Err() const {
  if (err_) return *err_;
  return parent_ ? parent_->Err() : std::cerr;
}

std::vector<Flag*> Command::LocalFlags() const {
  std::vector<Flag*> out;
  for (const auto& f : local_.flags()) out.push_back(f.get());
  for (const auto& f : persistent_.flags())
    if (!local_.Lookup(f->name())) out.push_back(f.get());
  return out;
}

std::vector<Flag*> Command::InheritedFlags() const {
  std::vector<Flag*> out;
  std::vector<Flag*> seen = LocalFlags();
  for (const Command* p = parent_; p; p = p->parent_) {
    for (const auto& f : p->persistent_.flags()) {
      bool shadowed = std::any_of(seen.begin(), seen.end(), [&](Flag* s) { return s->name() == f->name(); });
      if (!shadowed) {
        out.push_back(f.get());
        seen.push_back(f.get());
      }
    }
  }
  return out;
}

std::vector<Flag*> Command::EffectiveFlags() const {
  // Local options come first, so a nearer option that took a one-letter form is the one that letter
  // finds; the farther option keeps its long form.
  std::vector<Flag*> all = LocalFlags();
  for (Flag* f : InheritedFlags()) all.push_back(f);
  return all;
}

bool Command::ShorthandShadowed(const Flag& f) const {
  if (!f.shorthand()) return false;
  for (Flag* g : EffectiveFlags()) {
    if (g == &f) return false;
    if (g->shorthand() == f.shorthand()) return true;
  }
  return false;
}

Flag* Command::LookupFlag(std::string_view name) const {
  for (Flag* f : LocalFlags())
    if (f->name() == name) return f;
  for (Flag* f : InheritedFlags())
    if (f->name() == name) return f;
  return nullptr;
}

bool Command::Changed(std::string_view name) const {
  Flag* f = LookupFlag(name);
  return f && f->changed();
}

void Command::InstallDefaults() {
  if (!LookupFlag("help")) {
    Flag& h = local_.Bool(&help_requested_, "help", local_.LookupShort('h') ? 0 : 'h', false, "help for " + Name());
    (void)h;
  }
  if (!parent_ && !children_.empty() && !FindChild("help")) {
    Command& help = Add("help [command]", "Help about any command");
    help.long_help = "Help provides help for any command in the application.\nSimply type " + Name() +
                     " help [path to command] for full details.";
    help.skips_startup_ = true;
    help.run = [](Command& cmd, const Args& args) -> Error {
      Command* target = &cmd.Root();
      for (const auto& a : args) {
        Command* next = target->FindChild(a);
        if (!next) {
          cmd.Out() << "Unknown help topic \"" << fmt::format("{}", fmt::join(args, " ")) << "\"\n";
          cmd.Out() << cmd.Root().UsageString();
          return {};
        }
        target = next;
      }
      cmd.Out() << target->HelpString();
      return {};
    };
  }
  if (!parent_ && !children_.empty() && !FindChild("completion")) Add(NewCompletionCommand());
  for (auto& c : children_) c->InstallDefaults();
}

// Walks the sub-command words from the root; option words (and the value word of an option that
// takes one) are skipped, so options may come before the sub-command names.
Error Command::Find(const Args& args, Command*& found, Args& rest) {
  Command* cur = this;
  rest = args;
  for (;;) {
    std::vector<Flag*> flags = cur->EffectiveFlags();
    size_t word = rest.size();
    for (size_t i = 0; i < rest.size(); i++) {
      const std::string& w = rest[i];
      if (w == "--") break;
      if (w.size() > 1 && w[0] == '-') {
        // Read as the final parse reads it, so bundles ("-vo json") take the same words; a word the parse
        // will refuse is skipped here and reported there.
        Result<size_t> last = ReadOptionWord(flags, rest, i, [](Flag&, std::string_view) { return Error(); });
        if (last) i = *last;
        continue;
      }
      word = i;
      break;
    }
    if (word == rest.size()) break;
    Command* next = cur->FindChild(rest[word]);
    if (!next) {
      if (!cur->parent_ && !cur->children_.empty() && !cur->args) {
        std::string msg = fmt::format("unknown command \"{}\" for \"{}\"", rest[word], cur->CommandPath());
        std::vector<std::string> suggestions;
        std::string typed = text::AsciiLower(rest[word]);
        for (const auto& c : cur->children_) {
          if (!IsAvailable(*c)) continue;
          if (Levenshtein(typed, text::AsciiLower(c->Name())) <= 2 || text::AsciiLower(c->Name()).rfind(typed, 0) == 0)
            suggestions.push_back(c->Name());
        }
        if (!suggestions.empty()) {
          msg += "\n\nDid you mean this?\n";
          for (const auto& s : suggestions) msg += "\t" + s + "\n";
        }
        return Error::New(msg);
      }
      break;
    }
    rest.erase(rest.begin() + static_cast<long>(word));
    cur = next;
  }
  found = cur;
  return {};
}

Error Command::RunFound(Args rest) {
  auto positional = ParseFlags(EffectiveFlags(), rest, Err());
  if (!positional) return positional.error();
  if (help_requested_ || !Runnable()) {
    Out() << HelpString();
    return {};
  }
  if (!skips_startup_) {
    Command& root = Root();
    if (root.startup) {
      if (Error err = root.startup(*this))
        return Error::WithDetail(err.Message(), std::make_shared<StartupFailure>(), {err});
    }
  }
  if (args) {
    if (Error err = args(*this, *positional)) return err;
  }
  std::vector<std::string> missing;
  for (Flag* f : EffectiveFlags())
    if (f->required && !f->changed() && !(f->required_alternative && f->required_alternative->changed()))
      missing.push_back(f->name());
  if (!missing.empty()) {
    std::sort(missing.begin(), missing.end());
    return Errorf("required flag(s) \"{}\" not set", fmt::join(missing, "\", \""));
  }
  return run(*this, *positional);
}

Error Command::Execute(const Args& args_in) {
  if (parent_) return Root().Execute(args_in);
  InstallDefaults();
  Command* found = nullptr;
  Args rest;
  if (Error err = Find(args_in, found, rest)) return err;
  return found->RunFound(std::move(rest));
}

int ExitStatus(const Error& err, std::ostream& err_out) {
  if (!err) return 0;
  if (!err.As<StartupFailure>()) err_out << "Error: " << err.Message() << "\n";
  return 1;
}

}  // namespace qv::cli

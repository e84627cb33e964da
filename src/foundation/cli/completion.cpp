#include "foundation/cli/completion.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "foundation/text/strings.h"

namespace qv::cli {

namespace {

// Name of the script's functions: the program's name with anything but letters and digits as "_".
std::string FuncName(const Command& root) {
  std::string s = root.Name();
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

// A shell word in single quotes (bash: close, escaped quote, reopen).
std::string BashQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Fish single quotes escape only backslash and quote.
std::string FishQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string FirstLine(std::string_view s) { return std::string(s.substr(0, s.find('\n'))); }

struct Node {
  const Command* cmd;
  std::string path;  // names joined by "/"
};

void Walk(const Command& c, const std::string& path, std::vector<Node>& out) {
  out.push_back({&c, path});
  for (const auto& child : c.Commands())
    if (!child->hidden) Walk(*child, path + "/" + child->Name(), out);
}

std::vector<Node> Nodes(const Command& root) {
  std::vector<Node> nodes;
  Walk(root, root.Name(), nodes);
  return nodes;
}

bool Visible(const Flag* f) { return !f->hidden && f->deprecated.empty(); }

Error StreamStatus(std::ostream& out) {
  out.flush();
  if (!out) return Error::New("write error");
  return {};
}

}  // namespace

Error GenBashCompletion(const Command& root, std::ostream& out) {
  const std::string fn = FuncName(root);
  const std::vector<Node> nodes = Nodes(root);
  std::string s = "# bash completion for " + root.Name() + "\n\n";

  s += "__" + fn + "_child()\n{\n    __" + fn + "_next=\n    case \"$1/$2\" in\n";
  for (const auto& n : nodes) {
    for (const auto& child : n.cmd->Commands()) {
      if (child->hidden) continue;
      std::vector<std::string> names{child->Name()};
      names.insert(names.end(), child->aliases.begin(), child->aliases.end());
      std::string patterns;
      for (const auto& name : names) patterns.append(patterns.empty() ? "" : "|").append(BashQuote(n.path + "/" + name));
      s += "        " + patterns + ") __" + fn + "_next=" + BashQuote(n.path + "/" + child->Name()) + " ;;\n";
    }
  }
  s += "    esac\n}\n\n";

  s += "__" + fn + "_info()\n{\n    __" + fn + "_cmds=\n    __" + fn + "_flags=\n    __" + fn +
       "_value_flags=\n    __" + fn + "_args=\n    case \"$1\" in\n";
  for (const auto& n : nodes) {
    std::vector<std::string> cmds, flags, value_flags;
    for (const auto& child : n.cmd->Commands()) {
      if (child->hidden) continue;
      cmds.push_back(child->Name());
      cmds.insert(cmds.end(), child->aliases.begin(), child->aliases.end());
    }
    for (const Flag* f : n.cmd->EffectiveFlags()) {
      std::vector<std::string> forms{"--" + f->name()};
      if (f->shorthand() && !n.cmd->ShorthandShadowed(*f)) forms.push_back(std::string("-") + f->shorthand());
      if (Visible(f)) flags.insert(flags.end(), forms.begin(), forms.end());
      // Hidden options still take their value word, which must not be read as a command.
      if (f->type() != FlagType::kBool) value_flags.insert(value_flags.end(), forms.begin(), forms.end());
    }
    s += "        " + BashQuote(n.path) + ")\n";
    s += "            __" + fn + "_cmds=" + BashQuote(text::Join(cmds, " ")) + "\n";
    s += "            __" + fn + "_flags=" + BashQuote(text::Join(flags, " ")) + "\n";
    s += "            __" + fn + "_value_flags=" + BashQuote(text::Join(value_flags, " ")) + "\n";
    s += "            __" + fn + "_args=" + BashQuote(text::Join(n.cmd->valid_args, " ")) + "\n";
    s += "            ;;\n";
  }
  s += "    esac\n}\n\n";

  s += "_" + fn + "()\n{\n";
  s += "    local cur word i skip path\n";
  s += "    COMPREPLY=()\n";
  s += "    cur=\"${COMP_WORDS[COMP_CWORD]}\"\n";
  s += "    path=" + BashQuote(root.Name()) + "\n";
  s += "    skip=0\n";
  s += "    for (( i=1; i<COMP_CWORD; i++ )); do\n";
  s += "        word=\"${COMP_WORDS[i]}\"\n";
  s += "        if (( skip )); then skip=0; continue; fi\n";
  s += "        case \"$word\" in\n";
  s += "            --) return 0 ;;\n";
  s += "            -*=*) continue ;;\n";
  s += "            -*)\n";
  s += "                __" + fn + "_info \"$path\"\n";
  s += "                if [[ \" ${__" + fn + "_value_flags} \" == *\" ${word} \"* ]]; then skip=1; fi\n";
  s += "                continue ;;\n";
  s += "        esac\n";
  s += "        __" + fn + "_child \"$path\" \"$word\"\n";
  s += "        if [[ -n \"${__" + fn + "_next}\" ]]; then path=\"${__" + fn + "_next}\"; fi\n";
  s += "    done\n";
  s += "    # The word is the value of the option before it: leave it to file-name completion.\n";
  s += "    if (( skip )); then return 0; fi\n";
  s += "    __" + fn + "_info \"$path\"\n";
  s += "    if [[ \"$cur\" == -* ]]; then\n";
  s += "        mapfile -t COMPREPLY < <(compgen -W \"${__" + fn + "_flags}\" -- \"$cur\")\n";
  s += "    else\n";
  s += "        mapfile -t COMPREPLY < <(compgen -W \"${__" + fn + "_cmds} ${__" + fn + "_args}\" -- \"$cur\")\n";
  s += "    fi\n";
  s += "}\n\n";
  s += "complete -o default -F _" + fn + " " + BashQuote(root.Name()) + "\n";
  out << s;
  return StreamStatus(out);
}

Error GenFishCompletion(const Command& root, std::ostream& out, bool descriptions) {
  const std::string fn = FuncName(root);
  const std::string prog = FishQuote(root.Name());
  const std::vector<Node> nodes = Nodes(root);
  std::string s = "# fish completion for " + root.Name() + "\n\n";

  s += "function __" + fn + "_child\n    switch \"$argv[1]/$argv[2]\"\n";
  for (const auto& n : nodes) {
    for (const auto& child : n.cmd->Commands()) {
      if (child->hidden) continue;
      std::vector<std::string> names{child->Name()};
      names.insert(names.end(), child->aliases.begin(), child->aliases.end());
      std::string patterns;
      for (const auto& name : names) patterns.append(" ").append(FishQuote(n.path + "/" + name));
      s += "        case" + patterns + "\n            echo " + FishQuote(n.path + "/" + child->Name()) + "\n";
    }
  }
  s += "    end\nend\n\n";

  s += "function __" + fn + "_value_flags\n    switch $argv[1]\n";
  for (const auto& n : nodes) {
    std::string forms;
    for (const Flag* f : n.cmd->EffectiveFlags()) {
      if (f->type() == FlagType::kBool) continue;
      forms.append(" ").append(FishQuote(fmt::format("--{}", f->name())));
      if (f->shorthand() && !n.cmd->ShorthandShadowed(*f)) forms += " " + FishQuote(std::string("-") + f->shorthand());
    }
    if (!forms.empty()) s += "        case " + FishQuote(n.path) + "\n            printf '%s\\n'" + forms + "\n";
  }
  s += "    end\nend\n\n";

  s += "function __" + fn + "_path\n";
  s += "    set -l words (commandline -opc)\n";
  s += "    set -e words[1]\n";
  s += "    set -l path " + prog + "\n";
  s += "    set -l skip 0\n";
  s += "    for w in $words\n";
  s += "        if test $skip -eq 1\n            set skip 0\n            continue\n        end\n";
  s += "        switch $w\n";
  s += "            case '--'\n                break\n";
  s += "            case '-*=*'\n                continue\n";
  s += "            case '-*'\n";
  s += "                if contains -- $w (__" + fn + "_value_flags $path)\n                    set skip 1\n"
       "                end\n                continue\n";
  s += "        end\n";
  s += "        set -l next (__" + fn + "_child $path $w)\n";
  s += "        if test -n \"$next\"\n            set path $next\n        end\n";
  s += "    end\n";
  s += "    echo $path\n";
  s += "end\n\n";

  s += "function __" + fn + "_using\n    test (__" + fn + "_path) = $argv[1]\nend\n\n";
  s += "complete -c " + prog + " -f\n";
  auto desc = [&](std::string_view text) {
    return descriptions && !text.empty() ? " -d " + FishQuote(FirstLine(text)) : std::string();
  };
  for (const auto& n : nodes) {
    std::string cond = " -n " + FishQuote("__" + fn + "_using " + FishQuote(n.path));
    for (const auto& child : n.cmd->Commands()) {
      if (child->hidden) continue;
      s += "complete -c " + prog + cond + " -a " + FishQuote(child->Name()) + desc(child->short_help) + "\n";
      for (const auto& a : child->aliases) s += "complete -c " + prog + cond + " -a " + FishQuote(a) + desc(child->short_help) + "\n";
    }
    for (const auto& a : n.cmd->valid_args) s += "complete -c " + prog + cond + " -a " + FishQuote(a) + "\n";
    for (const Flag* f : n.cmd->EffectiveFlags()) {
      if (!Visible(f)) continue;
      s += "complete -c " + prog + cond + " -l " + FishQuote(f->name());
      if (f->shorthand() && !n.cmd->ShorthandShadowed(*f)) s += " -s " + FishQuote(std::string(1, f->shorthand()));
      if (f->type() != FlagType::kBool) s += " -r";
      s += desc(f->usage()) + "\n";
    }
  }
  out << s;
  return StreamStatus(out);
}

std::unique_ptr<Command> NewCompletionCommand() {
  auto c = std::make_unique<Command>();
  c->use = "completion [bash|fish]";
  c->short_help = "Generate the autocompletion script for the specified shell";
  c->args = MatchAll({ExactArgs(1), OnlyValidArgs()});
  c->valid_args = {"bash", "fish"};
  c->disable_flags_in_use_line = true;
  c->run = [](Command& cmd, const Args& args) -> Error {
    const Command& root = cmd.Root();
    if (args[0] == "bash") return GenBashCompletion(root, cmd.Out());
    return GenFishCompletion(root, cmd.Out(), true);
  };
  return c;
}

}  // namespace qv::cli

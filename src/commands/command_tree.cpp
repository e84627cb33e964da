/*
 * Turns the command table into a tree of cli::Command objects and finds them again by path. The
 * constructor makes one command per record, gives it to its parent and notes its address in
 * by_path_, which Find and At then search. Commands that aren't groups begin with a placeholder
 * handler, which registration replaces.
 */
#include <cstdio>
#include <cstdlib>

#include "commands/command_table.h"
#include "commands/registration.h"

namespace qv::commands {

namespace {

// "url create" gives "url"; a path without a space gives "", the root.
std::string_view ParentPath(std::string_view path) {
  const size_t sp = path.rfind(' ');
  return sp == std::string_view::npos ? std::string_view() : path.substr(0, sp);
}

std::vector<std::string> SplitAliases(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    out.emplace_back(list.substr(0, comma));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

// Drops the final dots first, as the suffix starts with its own.
std::string LocalOnlyShort(std::string_view text) {
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return std::string(text) + std::string(kLocalOnlySuffix);
}

std::unique_ptr<cli::Command> FromRecord(const CommandRecord& r) {
  auto c = std::make_unique<cli::Command>();
  c->use = std::string(r.use);
  c->aliases = SplitAliases(r.aliases);
  c->short_help = r.shape == Shape::kLocalOnly ? LocalOnlyShort(r.short_help) : std::string(r.short_help);
  switch (r.args) {
    case Positional::kAny: break;
    case Positional::kShell:
      c->args = cli::MatchAll({cli::ExactArgs(1), cli::OnlyValidArgs()});
      c->valid_args = {"bash", "fish"};
      break;
    case Positional::kAtLeastOne: c->args = cli::MinimumNArgs(1); break;
  }
  if (r.shape != Shape::kGroup) c->run = NotAvailableYet();
  return c;
}

}  // namespace

cli::Handler NotAvailableYet() {
  return [](cli::Command& cmd, const cli::Args&) -> Error { return Errorf("{}: not available yet", cmd.CommandPath()); };
}

CommandTree::CommandTree(bool enable_ashes) {
  for (const CommandRecord& r : CommandTable()) {
    std::unique_ptr<cli::Command> c = FromRecord(r);
    // Taken before the move; the object stays where it is when its ownership passes on.
    cli::Command* placed = c.get();
    if (r.path.empty()) {
      root_ = std::move(c);
    } else if (r.path == kAshesPath && !enable_ashes) {
      // Kept alive outside the tree yet still entered in by_path_, so At("ashes") works for
      // registration even when the command is off.
      detached_ashes_ = std::move(c);
    } else {
      At(ParentPath(r.path)).Add(std::move(c));
    }
    by_path_.emplace(std::string(r.path), placed);
  }
}

cli::Command* CommandTree::Find(std::string_view path) {
  auto it = by_path_.find(path);
  return it == by_path_.end() ? nullptr : it->second;
}

cli::Command& CommandTree::At(std::string_view path) {
  cli::Command* c = Find(path);
  if (!c) {
    std::fprintf(stderr, "no command \"%.*s\" in the command table\n", static_cast<int>(path.size()), path.data());
    std::abort();
  }
  return *c;
}

}  // namespace qv::commands

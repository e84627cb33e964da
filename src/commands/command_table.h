// The table of every command of quvo: one record per command with its path, use text, aliases,
// one-line description and positional-argument rule. The tree is built from it by one walk; the
// command files then fill in handlers, options and help texts (see registration.h).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qv::commands {

enum class Positional : std::uint8_t {
  kAny,         // accepts and ignores extra arguments
  kShell,       // exactly one of the valid arguments "bash" and "fish"
  kAtLeastOne,  // at least one argument
};

enum class Shape : std::uint8_t {
  kLeaf,       // runs a handler
  kGroup,      // no handler of its own: shows its help page and succeeds
  kLocalOnly,  // a leaf that refuses remote use; its description says so
};

struct CommandRecord {
  std::string_view path;     // the names from the root's children down ("create source"); "" for the root
  std::string_view use;      // the name, then words shown only in usage lines
  std::string_view aliases;  // further names, separated by ","
  std::string_view short_help;
  Positional args = Positional::kAny;
  Shape shape = Shape::kLeaf;
};

// Every command, the root first, then in the order of their paths (parents before children).
std::span<const CommandRecord> CommandTable();

// The suffix the description of a command that refuses remote use ends with.
inline constexpr std::string_view kLocalOnlySuffix = ". Not available for remote use.";

// The path of the command that exists only when DRAVIK_CLI_ENABLE_ASHES is set.
inline constexpr std::string_view kAshesPath = "ashes";

}  // namespace qv::commands

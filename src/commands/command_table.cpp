/*
 * Holds the fixed list of quvo's commands and hands it out as a read-only span. The CommandTree
 * constructor walks the records once, in the order given, and hangs each command under the one its
 * path names as parent, so a parent has to stand above its children. Handlers and options aren't
 * set here: the registration code looks a command up by its path and fills them in. A path is
 * therefore a key shared with that code, and renaming one here alone makes CommandTree::At abort
 * the program when the old path is asked for.
 */
#include "commands/command_table.h"

#include <array>

namespace qv::commands {

namespace {

using enum Positional;
using enum Shape;

// Aliases for the commands whose own name is the singular blocklist-rule, those under create,
// delete and edit; the plural is listed so that either spelling works. SplitAliases turns the text
// into three names, "blocklist-rules", "blocklist" and "bl". It cuts at the commas and trims
// nothing, so a space after a comma would become part of a name.
constexpr std::string_view kBl = "blocklist-rules,blocklist,bl";
// The counterpart for list and test, whose command is named in the plural, so here the singular is
// the alias. Keep the two apart: swapping them would give a command its own name as an alias and
// lose the other spelling.
constexpr std::string_view kBls = "blocklist-rule,blocklist,bl";

// The root comes first because one-word paths have "" as their parent. For "create blocklist-rule"
// the tree cuts at the last space and looks up "create", which must be placed by then. A row that
// stops after the description takes the defaults kAny and kLeaf. A kGroup row gets no handler,
// while other shapes start with a placeholder. Descriptions of kLocalOnly rows leave out the
// remark on remote use, since the tree adds it: "Command to take the service offline" becomes
// "Command to take the service offline. Not available for remote use."
constexpr std::array kTable = std::to_array<CommandRecord>({
    {"", "quvo", "", "Brenn Vantor"},
    {"add", "add", "", "Command to add packages to sources."},
    {"add binary", "binary", "", "Command to add binaries to sources."},
    {"archive", "archive", "", "Command to archive a package in a source"},
    {"ashes", "ashes", "", "Command to enumerate ASH values for a package"},
    {"bootstrap", "bootstrap keys|token", "", "Create a token for Vantor without an existing token", kAny, kGroup},
    {"bootstrap keys", "keys", "", "Generate a public/private key pair for Vantor to use for token generation"},
    {"bootstrap signature", "signature", "", "Generates an encoded signature to use in the bootstrap frontend"},
    {"bootstrap token", "token", "", "Generate a token for Vantor to use for authentication"},
    {"cluster", "cluster", "", "Commands for HA/cluster operations", kAny, kGroup},
    {"cluster nodes", "nodes", "", "Command to enumerate nodes in a cluster", kAny, kLocalOnly},
    {"cluster offline", "offline", "", "Command to take cluster nodes offline", kAny, kLocalOnly},
    {"cluster online", "online", "", "Command to bring cluster nodes online", kAny, kLocalOnly},
    {"completion", "completion [bash|fish]", "", "Generate shell autocompletion script", kShell},
    {"config", "config", "", "Commands to alter server configuration", kAny, kGroup},
    {"config log", "log", "", "Command to set log level"},
    {"create", "create", "", "Commands to create entities", kAny, kGroup},
    {"create blocklist-rule", "blocklist-rule", kBl, "Command to create blocklist rules."},
    {"create bulk-blocklist-rules", "bulk-blocklist-rules", "bulk-bl", "Command to create blocklist rules."},
    {"create bulk-metadata", "bulk-metadata", "bulk-md", "Command to create metadata in bulk."},
    {"create git-builder", "git-builder", "", "Command to create git-builders."},
    {"create metadata", "metadata", "md", "Command to create metadata."},
    {"create repo", "repo", "", "Command to create repos"},
    {"create source", "source", "", "Command to create sources"},
    {"create token", "token", "",
     "Command to create tokens. The token will be written to stdout. Informational messages are written to stderr"},
    {"delete", "delete [source|repo|git-builder|git-credential|ssh-key|blocklist-rule]", "",
     "Commands to delete entities", kAtLeastOne},
    {"delete blocklist-rule", "blocklist-rule", kBl, "Command to delete a blocklist rule"},
    {"delete metadata", "metadata", "md", "Command to delete metadata"},
    {"edit", "edit", "", "Commands to edit entities", kAny, kGroup},
    {"edit blocklist-rule", "blocklist-rule", kBl, "Command to edit an existing blocklist rule"},
    {"edit federated-credential", "federated-credential [flags]", "", "Command to edit federated OAuth credentials"},
    {"edit git-builder", "git-builder", "", "Commands to edit git-builder properties"},
    {"edit github-app", "github-app [flags]", "", "Command to edit GitHub App credentials"},
    {"edit https-credential", "https-credential", "", "Commands to edit HTTPS credentials"},
    {"edit repo", "repo", "", "Commands to edit repo name and description"},
    {"edit source", "source", "", "Commands to edit source name"},
    {"edit ssh-key", "ssh-key", "", "Commands to edit SSH keys"},
    {"encrypt", "encrypt", "", "Command to encrypt values to be used in the configuration file."},
    {"encrypt generate", "generate", "", "Generate new encryption keys"},
    {"encrypt rotate", "rotate", "", "Command to rotate the encryption key."},
    {"evict", "evict", "", "Command to force cached storage file clean up"},
    {"hup", "hup", "", "Command to refresh configuration settings that support SIGHUP"},
    {"import", "import", "", "Commands to import credentials", kAny, kGroup},
    {"import federated-credential", "federated-credential [flags]", "", "Command to import federated OAuth credentials"},
    {"import github-app", "github-app [flags]", "", "Command to import GitHub App credentials"},
    {"import https-credential", "https-credential [flags]", "", "Command to import HTTPS credentials"},
    {"import ssh-key", "ssh-key [flags]", "", "Command to import SSH keys"},
    {"info", "info", "", "Command to print information about sources and repos"},
    {"list", "list", "",
     "Commands to list entities. See available subcommands. Use without any arguments to list all repos and sources."},
    {"list bioconductor", "bioconductor versions", "", "Command to list Bioconductor versions"},
    {"list blocklist-rules", "blocklist-rules", kBls, "Command to list blocklist rules"},
    {"list cran", "cran snapshots", "", "Command to list CRAN snapshots"},
    {"list distributions", "distributions", "", "Command to list binary distributions"},
    {"list git-builders", "git-builders", "", "Command to list git builders"},
    {"list git-builds", "git-builds", "", "Command to list Git builds"},
    {"list git-credentials", "git-credentials", "", "Command to list git credentials"},
    {"list license-types", "license-types", "", "Command to list package license types"},
    {"list metadata", "metadata", "md", "Command to list metadata"},
    {"list packages", "packages", "", "Command to list packages"},
    {"list repos", "repos", "", "Command to list repos"},
    {"list requirements", "requirements", "", "Command to list system requirements"},
    {"list sources", "sources", "", "Command to list sources"},
    {"list ssh-keys", "ssh-keys", "", "Command to list SSH keys (deprecated)"},
    {"list tokens", "tokens", "", "Command to list tokens"},
    {"login", "login", "", "Command for login functionality."},
    {"login sso", "sso", "", "Command to login via SSO."},
    {"logs", "logs", "", "Command to retrieve logs for git package builds"},
    {"offline", "offline", "", "Command to take the service offline", kAny, kLocalOnly},
    {"online", "online", "", "Command to return the service to an online state", kAny, kLocalOnly},
    {"remove", "remove", "", "Command to remove packages from sources"},
    {"reorder", "reorder", "", "Command to reorder repo subscriptions to sources"},
    {"rerun", "rerun git-builder", "", "Command to rerun git-builders", kAtLeastOne},
    {"revoke", "revoke", "", "Commands to revoke grants", kAny, kGroup},
    {"revoke token", "token", "", "Command to revoke tokens"},
    {"run", "run git-builder", "", "Command to run git-builders", kAtLeastOne},
    {"subscribe", "subscribe", "", "Command to subscribe repos to sources"},
    {"sync", "sync", "", "Initiate an ad-hoc sync of Bioconductor, CRAN, OpenVSX, or PyPI"},
    {"test", "test", "", "Commands to explain entities. See available subcommands.", kAny, kGroup},
    {"test blocklist-rules", "blocklist-rules", kBls, "Command to test blocklist rules"},
    {"unsubscribe", "unsubscribe", "", "Command to unsubscribe repos from sources"},
    {"update", "update", "", "Command to update curated-cran, curated-pypi, and cran-snapshot sources."},
    {"url", "url", "", "Commands for creating and explaining URLs", kAny, kGroup},
    {"url create", "create", "", "Command to create a URL identifier"},
    {"url explain", "explain", "", "Command to explain a URL identifier"},
    {"verify", "verify", "",
     "Checks for a connection to the server. When used remotely, validates that token authentication is working "
     "correctly."},
});

// Stops the build when a row is added or lost without the count being changed too, so adding one
// command means 86 here and 85 in the message. The count includes ashes, which has its row whether
// or not the tree attaches it. Order and repeated paths aren't checked by this.
static_assert(kTable.size() == 85, "the root and the 84 commands beneath it");

}  // namespace

// The array is a constant with static storage and its texts are string literals, so the span and
// the views in its records stay valid for the whole run and may be kept without copying.
std::span<const CommandRecord> CommandTable() { return kTable; }

}  // namespace qv::commands

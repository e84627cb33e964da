// The command tree of quvo as the command files fill it in. Every command already exists, built from
// the command table with its texts and argument rule; a leaf whose handler has not been plugged in
// fails with "<command path>: not available yet".
//
// How a command file plugs in: it defines one registration function, declared at the bottom of this
// header, and registrations.cpp calls it. The function looks its records up by path and fills them in:
//
//   void RegisterSourceCommands(CommandTree& tree) {
//     cli::Command& c = tree.At("create source");
//     c.run = CreateSource;                       // Error(cli::Command&, const cli::Args&)
//     c.example = "  quvo create source --name=cran --type=cran\n";
//     c.Flags().String(&Options().name, "name", 0, "", "The name of the source.");
//     c.MarkRequired("name");
//   }
//
// Handlers reach the server through Client() and the signal-cancelled Ctx() of process.h, print with
// output.h, and share shared_functions.h (ServerVersion, formatDate, sortedKeys) and shared_values.h
// (snapshot-date pattern, distributions list). Option variables live in the command file (one
// variable per meaning; only one command runs per process); those that commands of several files bind
// are in shared_options.h. End-to-end tests of the built program use
// tests/e2e/quvo_harness.py.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cli/command.h"

namespace qv::commands {

// Owns the root of the tree and every command under it, as the command files fill them in.
class CommandTree {
 public:
  // Builds every command of the table; ashes is attached to the root only when enable_ashes is set
  // (otherwise it is kept aside, so that its registration still has a record to fill in).
  explicit CommandTree(bool enable_ashes);
  CommandTree(const CommandTree&) = delete;
  CommandTree& operator=(const CommandTree&) = delete;

  cli::Command& Root() { return *root_; }
  // The command at path ("" for the root, "create source"); a path missing from the table is a
  // registration mistake and aborts.
  cli::Command& At(std::string_view path);
  // The same, or nullptr.
  cli::Command* Find(std::string_view path);

  // Hands the root over to the caller; the tree's lookups must not be used afterwards.
  std::unique_ptr<cli::Command> Release() { return std::move(root_); }

 private:
  std::unique_ptr<cli::Command> root_;
  std::unique_ptr<cli::Command> detached_ashes_;
  std::map<std::string, cli::Command*, std::less<>> by_path_;
};

// The handler of a leaf that has not been plugged in yet.
cli::Handler NotAvailableYet();

// The whole tree of quvo: the table, the global options, the start-up hook and every registration.
std::unique_ptr<cli::Command> NewRootCommand(bool enable_ashes);

// Registration functions, one per command file, each declared in the slot of its family; registrations.cpp
// calls each once.
void RegisterRootCommands(CommandTree& tree);  // the root, global options, completion, config log, logs, hup, verify
void RegisterDeleteCommand(CommandTree& tree);

// Sources.
void RegisterSourceCommands(CommandTree& tree);  // create source, edit source, list sources, sync, list cran

// Repositories, subscriptions and listings.
void RegisterRepoCommands(CommandTree& tree);  // create repo, edit repo, list repos, subscribe, unsubscribe, reorder,
                                               // list packages, list bioconductor, list, info, ashes

// Packages.
void RegisterPackageCommands(CommandTree& tree);  // add, add binary, archive, remove, evict

// Update.
void RegisterUpdateCommand(CommandTree& tree);  // update

// Blocklist rules.
void RegisterBlocklistCommands(CommandTree& tree);  // create blocklist-rule, create bulk-blocklist-rules,
                                                   // edit blocklist-rule, delete blocklist-rule,
                                                   // list blocklist-rules, test blocklist-rules

// Metadata.
void RegisterMetadataCommands(CommandTree& tree);  // create metadata, create bulk-metadata, delete metadata,
                                                  // list metadata

// Git builders.
void RegisterGitBuilderCommands(CommandTree& tree);  // create, edit, list git-builders, list git-builds, run, rerun

// Git credentials.
void RegisterGitCredentialCommands(CommandTree& tree);  // import, edit, list git-credentials, list ssh-keys

// Tokens.
void RegisterTokenCommands(CommandTree& tree);  // create token, list tokens, revoke token

// URL identifiers.
void RegisterUrlCommands(CommandTree& tree);  // url create, url explain

// Service and cluster.
void RegisterServiceCommands(CommandTree& tree);  // offline, online, cluster nodes, cluster online, cluster offline

// Bootstrap.
void RegisterBootstrapCommands(CommandTree& tree);  // bootstrap keys, bootstrap token, bootstrap signature

// Encryption.
void RegisterEncryptCommands(CommandTree& tree);  // encrypt, encrypt generate, encrypt rotate

// Requirements, distributions and licence types.
void RegisterListingCommands(CommandTree& tree);  // list requirements, list distributions, list license-types

// Login.
void RegisterLoginCommands(CommandTree& tree);  // login, login sso

}  // namespace qv::commands

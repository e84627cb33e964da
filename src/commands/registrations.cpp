// Where every command file's registration runs: add one line in the slot of its family below.
#include "commands/registration.h"

namespace qv::commands {

std::unique_ptr<cli::Command> NewRootCommand(bool enable_ashes) {
  CommandTree tree(enable_ashes);
  RegisterRootCommands(tree);
  RegisterDeleteCommand(tree);

  // Sources.
  RegisterSourceCommands(tree);

  // Repositories, subscriptions and listings.
  RegisterRepoCommands(tree);

  // Packages.
  RegisterPackageCommands(tree);

  // Update.
  RegisterUpdateCommand(tree);

  // Blocklist rules.
  RegisterBlocklistCommands(tree);

  // Metadata.
  RegisterMetadataCommands(tree);

  // Git builders.
  RegisterGitBuilderCommands(tree);

  // Git credentials.
  RegisterGitCredentialCommands(tree);

  // Tokens.
  RegisterTokenCommands(tree);

  // URL identifiers.
  RegisterUrlCommands(tree);

  // Service and cluster.
  RegisterServiceCommands(tree);

  // Bootstrap.
  RegisterBootstrapCommands(tree);

  // Encryption.
  RegisterEncryptCommands(tree);

  // Requirements, distributions and licence types.
  RegisterListingCommands(tree);

  // Login.
  RegisterLoginCommands(tree);

  return tree.Release();
}

}  // namespace qv::commands

/*
 * Looks up a named object on the server, deletes it and prints one confirmation line.
 * RegisterDeleteCommand binds the flags to one shared DeleteOptions; after parsing, RunDelete
 * reads it and chooses a deletion by the first argument. Each deletion returns its first error at
 * once, so the confirmation is printed only after the server calls have succeeded.
 */
#include "commands/delete_command.h"

#include "client/operations/admin_client.h"
#include "commands/output.h"
#include "commands/process.h"
#include "commands/registration.h"

namespace qv::commands {

namespace {

// All kinds need the name; source is read only for git builders and type only for git credentials.
struct DeleteOptions {
  std::string name;
  std::string source;
  std::string type;
};

// The flags keep pointers into this object, so it has to outlive the command tree; a
// function-local static does. Its values are shared by every run in the process.
DeleteOptions& Options() {
  static DeleteOptions o;
  return o;
}

// Needs at least one argument, since args[0] is read without a check. The client is made first, so
// a failure there is reported ahead of a missing --name.
Error RunDelete(cli::Command& cmd, const cli::Args& args) {
  auto client = Client();
  if (!client) return client.error();
  const DeleteOptions& o = Options();
  if (o.name.empty()) return Error::New("To delete please use the --name flag.");
  const std::string& kind = args[0];
  if (kind == "repo") return DeleteRepo(cmd, **client, o.name);
  if (kind == "source") return DeleteSource(cmd, **client, o.name);
  if (kind == "ssh-key") {
    // The notice goes to the error stream, which leaves standard output with the confirmation
    // alone. The type flag is passed on as given; the word ssh-key does not set it.
    cmd.Err() << "The 'quvo delete ssh-key' command is deprecated in favor of the 'quvo delete git-credential' "
                 "and may be removed in a future JQD version.\n";
    return DeleteGitCredential(cmd, **client, o.name, o.type);
  }
  if (kind == "git-builder") return DeleteGitBuilder(cmd, **client, o.name, o.source);
  if (kind == "git-credential") return DeleteGitCredential(cmd, **client, o.name, o.type);
  return Error::New("Delete requires a type of 'repo', 'source', 'git-builder' or 'git-credential'.");
}

constexpr std::string_view kExample =
    "  quvo delete source --name=[source name]\n"
    "  quvo delete repo --name=[repo name]\n"
    "  quvo delete ssh-key --name=[key name] (deprecated in favor of git-credential)\n"
    "  quvo delete git-credential --name=[key name] --type=[ssh|https]\n"
    "  quvo delete git-builder --name=[git-builder name] --source=[source name]\n"
    "  quvo delete blocklist-rule --id=[rule id]\n";

}  // namespace

Error DeleteRepo(cli::Command& cmd, operations::AdminClient& client, const std::string& name) {
  // The record itself is not used: the lookup only makes an unknown name fail before RepoDelete is
  // called.
  if (auto repo = client.RepoGetByName(Ctx(), name); !repo) return repo.error();
  if (Error err = client.RepoDelete(Ctx(), name)) return err;
  return Print(cmd.Out(), "Repo '" + name + "' deleted.\n");
}

Error DeleteSource(cli::Command& cmd, operations::AdminClient& client, const std::string& name) {
  if (auto source = client.SourceGetByName(Ctx(), name); !source) return source.error();
  if (Error err = client.SourceDelete(Ctx(), name)) return err;
  return Print(cmd.Out(), "Source '" + name + "' deleted.\n");
}

Error DeleteGitBuilder(cli::Command& cmd, operations::AdminClient& client, const std::string& name,
                       const std::string& source) {
  // A builder's name is matched within one source, so the source is required, and it is resolved
  // to its Id because builders refer to sources by Id.
  if (source.empty()) return Error::New("To delete a git-builder please use the --source flag.");
  auto src = client.SourceGetByName(Ctx(), source);
  if (!src) return src.error();
  auto builders = client.GitBuilderList(Ctx());
  if (!builders) return builders.error();
  bool deleted = false;
  for (const operations::GitBuilderWithSource& b : builders->GitBuilders) {
    // The list covers builders of other sources too, so both name and source must match. There is
    // no break after a hit: two builders of the same name in this source are both deleted.
    if (b.GitBuilderRecord.Name != name || b.GitBuilderRecord.SourceId != src->Id) continue;
    if (Error err = client.GitBuilderDelete(Ctx(), b.GitBuilderRecord.Id)) return err;
    deleted = true;
  }
  if (!deleted) return Errorf("Could not locate git-builder '{}' for source '{}'.", name, src->Name);
  return Print(cmd.Out(), "Git-builder '" + name + "' deleted from source '" + src->Name + "'.\n");
}

Error DeleteGitCredential(cli::Command& cmd, operations::AdminClient& client, const std::string& name,
                          const std::string& type) {
  auto list = client.GitCredentialList(Ctx());
  if (!list) return list.error();
  // These point into list->Keys, so list must stay alive and unchanged until the deletion below.
  std::vector<const operations::GitCredentialInfo*> named;
  for (const operations::GitCredentialInfo& c : list->Keys)
    if (c.Name == name) named.push_back(&c);
  if (named.empty()) return Errorf("Could not locate git credential with name '{}'.", name);
  const operations::GitCredentialInfo* target = nullptr;
  // With a single match the type is optional, but a given one must agree: if "deploy" exists only
  // as ssh, --type=https is refused rather than ignored.
  if (named.size() == 1) {
    if (!type.empty() && type != named[0]->Type)
      return Errorf("Matched key name '{}', but specified type '{}' does not match existing key type ('{}').", name,
                    type, named[0]->Type);
    target = named[0];
  } else {
    if (type.empty())
      return Errorf("You have two keys with name '{}'. Please specify the key type (https or ssh) with the --type flag.",
                    name);
    std::vector<std::string> types;
    // The loop runs to the end even after a hit, because the error below lists every type found,
    // for example '[ssh https]'. The first credential of the wanted type is the one kept.
    for (const operations::GitCredentialInfo* c : named) {
      types.push_back(c->Type);
      if (!target && c->Type == type) target = c;
    }
    if (!target)
      return Errorf("Matched key name '{}', but specified type '{}' does not match existing key types ('[{}]').", name,
                    type, fmt::join(types, " "));
  }
  // Deletes by Id, since the name alone may fit several credentials.
  if (Error err = client.GitCredentialDelete(Ctx(), target->Id)) return err;
  return Print(cmd.Out(), "Git credential '" + name + "' deleted.\n");
}

// Must run before the command line is parsed, as it ties the flags to the options that RunDelete
// reads.
void RegisterDeleteCommand(CommandTree& tree) {
  cli::Command& del = tree.At("delete");
  del.example = std::string(kExample);
  del.Flags().String(&Options().name, "name", 0, "", "The name of the repo, source or git-builder to be deleted.");
  del.Flags().String(&Options().source, "source", 0, "",
                     "For git-builders, specify the name of the source from which to delete.");
  del.Flags().String(&Options().type, "type", 0, "",
                     "For git-credential, specify the type of key to delete. Only necessary if you have multiple "
                     "types of keys with the same name.");
  del.run = RunDelete;
}

}  // namespace qv::commands

// The git credential commands: import and edit SSH keys, HTTPS credentials, federated OAuth
// credentials and GitHub App credentials, and list them. The secrets (key files, passphrases,
// passwords, client secrets, private keys) go to the server as given and are never printed.
#include <fmt/format.h>

#include <functional>
#include <string>
#include <vector>

#include "client/operations/admin_client.h"
#include "commands/git_credential_printers.h"
#include "commands/output.h"
#include "commands/process.h"
#include "commands/registration.h"
#include "commands/secret_options.h"
#include "foundation/io/read_file.h"
#include "foundation/text/strings.h"

namespace qv::commands {

namespace {

using operations::GitCredentialPayload;

// The import and edit commands of one kind bind the same variables: one command runs per process.
struct CredentialOptions {
  struct {
    std::string name, path, passphrase_path;
    bool succeed_on_existing = false;
  } ssh;
  struct {
    std::string name, username, password, password_path;
    bool succeed_on_existing = false;
  } https;
  struct {
    std::string name, subject, audience, client_id, client_secret, client_secret_path, token_endpoint, scope;
    bool succeed_on_existing = false;
  } federated;
  struct {
    std::string name, client_id, installation_id, private_key, private_key_file;
    bool succeed_on_existing = false;
  } github;
};

CredentialOptions& Options() {
  static CredentialOptions o;
  return o;
}

constexpr SecretOption kPassword{"password", "password-path", "password", true};
constexpr SecretOption kClientSecret{"client-secret", "client-secret-path", "client secret", true};
// A PEM text is sent exactly as read, as the inline form sends it.
constexpr SecretOption kPrivateKey{"private-key", "private-key-file", "private key", false};

// The first option of checks that is empty fails with its message.
struct Check {
  const std::string& value;
  std::string_view message;
};
Error FirstEmpty(std::initializer_list<Check> checks) {
  for (const Check& c : checks)
    if (c.value.empty()) return Error::New(std::string(c.message));
  return {};
}

// verb: "import" or "edit", as the SSH key checks name the command.
Result<GitCredentialPayload> SSHPayload(std::string_view verb) {
  const auto& o = Options().ssh;
  if (o.name.empty() || o.path.empty())
    return Errorf("The {} command requires both the --name and the --path flags.", verb);
  Result<std::string> key = io::ReadSmallFile(Ctx(), o.path);
  if (!key) return Wrap(key.error(), "Unable to read key");
  std::string passphrase;
  if (!o.passphrase_path.empty()) {
    Result<std::string> read = io::ReadSmallFile(Ctx(), o.passphrase_path);
    if (!read) return Wrap(read.error(), "Unable to read passphrase");
    passphrase = std::string(text::TrimSpace(*read));
  }
  GitCredentialPayload p;
  p.Name = o.name;
  p.Key = std::move(*key);
  p.Passphrase = std::move(passphrase);
  p.AuthType = std::string(git::kAuthSSH);
  return p;
}

// verb: "import" or "update".
Result<GitCredentialPayload> HTTPSPayload(cli::Command& cmd, std::string_view verb) {
  const auto& o = Options().https;
  const std::string name_msg = fmt::format("the --name flag to {} https-credential can't be empty", verb);
  const std::string user_msg = fmt::format("the --username flag to {} https-credential can't be empty", verb);
  const std::string pass_msg = fmt::format("the --password flag to {} https-credential can't be empty", verb);
  if (Error err = CheckOneForm(cmd, kPassword)) return err;
  if (Error err = FirstEmpty({{o.name, name_msg}, {o.username, user_msg}})) return err;
  std::string password = o.password;
  if (Error err = ReadSecretFile(cmd, kPassword, o.password_path, password)) return err;
  if (Error err = FirstEmpty({{password, pass_msg}})) return err;
  GitCredentialPayload p;
  p.Name = o.name;
  p.Key = std::string(text::TrimSpace(o.username));
  p.Passphrase = std::string(text::TrimSpace(password));
  p.AuthType = std::string(git::kAuthHTTPS);
  return p;
}

// verb: "import" or "edit".
Result<GitCredentialPayload> FederatedPayload(cli::Command& cmd, std::string_view verb) {
  const auto& o = Options().federated;
  if (Error err = CheckOneForm(cmd, kClientSecret)) return err;
  if (o.name.empty()) return Errorf("the --name flag to {} federated-credential can't be empty", verb);
  std::string secret = o.client_secret;
  if (Error err = ReadSecretFile(cmd, kClientSecret, o.client_secret_path, secret)) return err;
  GitCredentialPayload p;
  p.Name = o.name;
  p.Passphrase = std::move(secret);
  p.AuthType = std::string(git::kAuthFederatedOAuth);
  // Left out when empty, so that the server applies its defaults.
  if (!o.subject.empty()) p.Details.Subject = o.subject;
  if (!o.audience.empty()) p.Details.Audience = o.audience;
  p.Details.ClientID = o.client_id;
  p.Details.TokenEndpoint = o.token_endpoint;
  p.Details.Scope = o.scope;
  return p;
}

// verb: "import" or "edit".
Result<GitCredentialPayload> GitHubAppPayload(cli::Command& cmd, std::string_view verb) {
  const auto& o = Options().github;
  const std::string msg = fmt::format("the --{{}} flag to {} github-app can't be empty", verb);
  const std::string name_msg = fmt::format(fmt::runtime(msg), "name");
  const std::string id_msg = fmt::format(fmt::runtime(msg), "client-id");
  const std::string install_msg = fmt::format(fmt::runtime(msg), "installation-id");
  const std::string key_msg = fmt::format(fmt::runtime(msg), "private-key");
  if (Error err = CheckOneForm(cmd, kPrivateKey)) return err;
  if (Error err = FirstEmpty({{o.name, name_msg}, {o.client_id, id_msg}, {o.installation_id, install_msg}}))
    return err;
  std::string key = o.private_key;
  if (Error err = ReadSecretFile(cmd, kPrivateKey, o.private_key_file, key)) return err;
  if (Error err = FirstEmpty({{key, key_msg}})) return err;
  GitCredentialPayload p;
  p.Name = o.name;
  p.Passphrase = std::move(key);
  p.AuthType = std::string(git::kAuthGitHubApp);
  p.Details.GitHubClientID = o.client_id;
  p.Details.GitHubInstallID = o.installation_id;
  return p;
}

// One import or edit command: how it builds its request, whether it needs the client before its
// option checks, and its texts ("<label> '<name>' imported." and so on).
struct CredentialCommand {
  bool edit;
  bool client_first;
  std::function<Result<GitCredentialPayload>(cli::Command&)> payload;
  std::string_view label;           // "Key", "HTTPS credential", ...
  std::string_view failure;         // "Unable to import SSH key", ...
  const bool* succeed_on_existing;  // import only
};

Error RunCredentialCommand(cli::Command& cmd, const CredentialCommand& c) {
  std::shared_ptr<operations::AdminClient> client;
  if (c.client_first) {
    auto got = Client();
    if (!got) return got.error();
    client = *got;
  }
  Result<GitCredentialPayload> payload = c.payload(cmd);
  if (!payload) return payload.error();
  if (!client) {
    auto got = Client();
    if (!got) return got.error();
    client = *got;
  }
  const std::string& name = payload->Name;
  const std::string line = std::string(c.label) + " '" + name + "' ";
  Error err;
  if (c.edit) {
    if (auto done = client->GitCredentialEdit(Ctx(), *payload); !done) err = done.error();
  } else {
    if (auto done = client->GitCredentialCreate(Ctx(), *payload); !done) err = done.error();
  }
  if (err) {
    if (!c.edit && *c.succeed_on_existing && IsAlreadyExists(err)) return Print(cmd.Out(), line + "already exists.\n");
    return Wrap(err, c.failure);
  }
  return Print(cmd.Out(), line + (c.edit ? "updated.\n" : "imported.\n"));
}

Error ListGitCredentials(cli::Command& cmd) {
  auto client = Client();
  if (!client) return client.error();
  Result<operations::GitCredentialListResponse> list = (*client)->GitCredentialList(Ctx());
  if (!list) return list.error();
  return PrintGitCredentials(cmd.Out(), list->Keys);
}

void Attach(cli::Command& c, CredentialCommand spec) {
  c.run = [spec = std::move(spec)](cli::Command& cmd, const cli::Args&) { return RunCredentialCommand(cmd, spec); };
}

std::string NameUsage(std::string_view what) {
  return "The name of the " + std::string(what) + " key used in JQD git builder jobs.";
}

void SSHFlags(cli::Command& c) {
  auto& o = Options().ssh;
  c.Flags().String(&o.name, "name", 0, "", NameUsage("SSH"));
  c.Flags().String(&o.path, "path", 0, "", "The path to the SSH key file");
  c.Flags().String(&o.passphrase_path, "passphrase-path", 0, "",
                   "Optional. The path to a file containing the SSH key passphrase. The text in this file may be in "
                   "plaintext, or it may be encrypted text from the 'quvo encrypt' command.");
  c.MarkRequired("name");
  c.MarkRequired("path");
}

void HTTPSFlags(cli::Command& c) {
  auto& o = Options().https;
  c.Flags().String(&o.name, "name", 0, "", NameUsage("HTTPS authorization"));
  c.Flags().String(&o.username, "username", 0, "", "The HTTPS credential username.");
  c.Flags().String(&o.password, "password", 0, "",
                   "The HTTPS credential password or personal access token (PAT). This may be entered in plaintext, "
                   "or first encrypted using the 'quvo encrypt' command.");
  c.Flags().String(&o.password_path, "password-path", 0, "",
                   "The path to a file containing the HTTPS credential password or personal access token (PAT), or "
                   "'-' to read it from standard input; used instead of --password, and kept out of the process "
                   "list. The text in this file may be in plaintext, or it may be encrypted text from the 'quvo "
                   "encrypt' command.");
  c.MarkRequired("name");
  c.MarkRequired("username");
  c.MarkRequiredUnless("password", "password-path");
}

void FederatedFlags(cli::Command& c, std::string name_usage, std::string secret_usage) {
  auto& o = Options().federated;
  cli::FlagSet& f = c.Flags();
  f.String(&o.name, "name", 0, "", std::move(name_usage));
  f.String(&o.subject, "subject", 0, "",
           "The subject claim for the federated OAuth credential, such as a user's e-mail address "
           "(user@example.com). Defaults to the git builder name.");
  f.String(&o.audience, "audience", 0, "",
           "The audience claim for the federated OAuth credential, such as an API address "
           "(https://api.example.com). Defaults to 'vantor'.");
  f.String(&o.client_id, "client-id", 0, "", "The OAuth client ID for the federated OAuth credential.");
  f.String(&o.client_secret, "client-secret", 0, "", std::move(secret_usage));
  f.String(&o.client_secret_path, "client-secret-path", 0, "",
           "Optional. The path to a file containing the OAuth client secret for the federated OAuth credential, or "
           "'-' to read it from standard input; used instead of --client-secret, and kept out of the process list.");
  f.String(&o.token_endpoint, "token-endpoint", 0, "",
           "The OAuth token endpoint URL for the federated OAuth credential.");
  f.String(&o.scope, "scope", 0, "", "The OAuth scope for the federated OAuth credential.");
  for (const char* required : {"name", "client-id", "token-endpoint", "scope"}) c.MarkRequired(required);
}

void GitHubAppFlags(cli::Command& c, std::string name_usage) {
  auto& o = Options().github;
  cli::FlagSet& f = c.Flags();
  f.String(&o.name, "name", 0, "", std::move(name_usage));
  f.String(&o.client_id, "client-id", 0, "", "The GitHub Client ID for the GitHub App credential.");
  f.String(&o.installation_id, "installation-id", 0, "",
           "The GitHub App Installation ID for the GitHub App credential.");
  f.String(&o.private_key, "private-key", 0, "",
           "The GitHub App private key (PEM format) for the GitHub App credential.");
  f.String(&o.private_key_file, "private-key-file", 0, "",
           "The path to a file containing the GitHub App private key (PEM format), or '-' to read it from standard "
           "input; used instead of --private-key, and kept out of the process list.");
  for (const char* required : {"name", "client-id", "installation-id"}) c.MarkRequired(required);
  c.MarkRequiredUnless("private-key", "private-key-file");
}

std::string SSHExample(std::string_view verb) {
  const std::string start = "  quvo " + std::string(verb) + " ssh-key --name=[key name] --path=[path to key file]";
  return start + "\n" + start + " --passphrase-path=[path to passphrase file]\n";
}

std::string HTTPSExample(std::string_view verb) {
  const std::string start = "  quvo " + std::string(verb) + " https-credential --name=[credential name] --username=[username]";
  return start + " --password=[password or PAT]\n\n  # The password read from a file\n" + start +
         " --password-path=[path to password file]\n";
}

std::string FederatedExample(std::string_view verb) {
  const std::string start = "  quvo " + std::string(verb) + " federated-credential --name=[credential name]";
  const std::string rest = " --client-id=[client id] --token-endpoint=[token endpoint URL] --scope=[scope]";
  return "  # ID token assertion with the default subject and audience\n" + start + rest +
         "\n\n  # ID token assertion with a custom subject and audience\n" + start +
         " --subject=[subject] --audience=[audience]" + rest + "\n\n  # Client credentials flow\n" + start +
         " --client-secret=[client secret]" + rest + "\n\n  # Client credentials flow, the secret read from a file\n" +
         start + " --client-secret-path=[path to client secret file]" + rest + "\n";
}

std::string GitHubAppExample(std::string_view verb) {
  const std::string start = "  quvo " + std::string(verb) +
                            " github-app --name=[credential name] --client-id=[client id] "
                            "--installation-id=[installation id]";
  return "  # The private key given inline\n" + start +
         " --private-key=\"-----BEGIN RSA PRIVATE KEY-----\n...\n-----END RSA PRIVATE KEY-----\"\n\n"
         "  # The private key read from a file by the shell\n" +
         start + " --private-key=\"$(cat [path to private key file])\"\n\n"
         "  # The private key read from a file by quvo, out of the process list\n" +
         start + " --private-key-file=[path to private key file]\n";
}

}  // namespace

void RegisterGitCredentialCommands(CommandTree& tree) {
  CredentialOptions& o = Options();

  cli::Command& import_ssh = tree.At("import ssh-key");
  SSHFlags(import_ssh);
  import_ssh.Flags().Bool(&o.ssh.succeed_on_existing, "succeed-on-existing", 0, false,
                          "Do not return an error if the SSH key already exists.");
  import_ssh.example = SSHExample("import");
  Attach(import_ssh, {false, true, [](cli::Command&) { return SSHPayload("import"); }, "Key", "Unable to import SSH key",
                      &o.ssh.succeed_on_existing});

  cli::Command& edit_ssh = tree.At("edit ssh-key");
  SSHFlags(edit_ssh);
  edit_ssh.example = SSHExample("edit");
  Attach(edit_ssh, {true, false, [](cli::Command&) { return SSHPayload("edit"); }, "Key", "Unable to update SSH key", nullptr});

  const std::string exist_usage = "Do not return an error if the credentials already exist.";

  cli::Command& import_https = tree.At("import https-credential");
  HTTPSFlags(import_https);
  import_https.Flags().Bool(&o.https.succeed_on_existing, "succeed-on-existing", 0, false, exist_usage);
  import_https.example = HTTPSExample("import");
  Attach(import_https, {false, true, [](cli::Command& cmd) { return HTTPSPayload(cmd, "import"); }, "HTTPS credential",
                        "Unable to import HTTPS credential", &o.https.succeed_on_existing});

  cli::Command& edit_https = tree.At("edit https-credential");
  HTTPSFlags(edit_https);
  edit_https.example = HTTPSExample("edit");
  Attach(edit_https, {true, false, [](cli::Command& cmd) { return HTTPSPayload(cmd, "update"); }, "HTTPS credential",
                      "Unable to update HTTPS credential", nullptr});

  cli::Command& import_fed = tree.At("import federated-credential");
  FederatedFlags(import_fed, NameUsage("federated OAuth"),
                 "The OAuth client secret for the federated OAuth credential. When provided, uses client credentials "
                 "flow instead of ID token assertion.");
  import_fed.Flags().Bool(&o.federated.succeed_on_existing, "succeed-on-existing", 0, false, exist_usage);
  import_fed.example = FederatedExample("import");
  Attach(import_fed, {false, true, [](cli::Command& cmd) { return FederatedPayload(cmd, "import"); }, "Federated OAuth credential",
                      "unable to import federated OAuth credential", &o.federated.succeed_on_existing});

  cli::Command& edit_fed = tree.At("edit federated-credential");
  FederatedFlags(edit_fed, "The name of the federated OAuth credential to edit.",
                 "The OAuth client secret for the federated OAuth credential. Use either this OR the "
                 "subject/audience (which have defaults).");
  edit_fed.example = FederatedExample("edit");
  Attach(edit_fed, {true, true, [](cli::Command& cmd) { return FederatedPayload(cmd, "edit"); }, "Federated OAuth credential",
                    "unable to edit federated OAuth credential", nullptr});

  cli::Command& import_app = tree.At("import github-app");
  GitHubAppFlags(import_app, NameUsage("GitHub App"));
  import_app.Flags().Bool(&o.github.succeed_on_existing, "succeed-on-existing", 0, false, exist_usage);
  import_app.example = GitHubAppExample("import");
  Attach(import_app, {false, true, [](cli::Command& cmd) { return GitHubAppPayload(cmd, "import"); }, "GitHub App credential",
                      "unable to import GitHub App credential", &o.github.succeed_on_existing});

  cli::Command& edit_app = tree.At("edit github-app");
  GitHubAppFlags(edit_app, "The name of the GitHub App credential to edit.");
  edit_app.example = GitHubAppExample("edit");
  Attach(edit_app, {true, true, [](cli::Command& cmd) { return GitHubAppPayload(cmd, "edit"); }, "GitHub App credential",
                    "unable to edit GitHub App credential", nullptr});

  cli::Command& list = tree.At("list git-credentials");
  list.run = [](cli::Command& cmd, const cli::Args&) { return ListGitCredentials(cmd); };
  list.example =
      "  # List the git credentials (SSH keys and HTTPS credentials) of the server\n"
      "  quvo list git-credentials\n";

  cli::Command& ssh_keys = tree.At("list ssh-keys");
  ssh_keys.run = [](cli::Command& cmd, const cli::Args&) -> Error {
    if (Error err = Print(cmd.Err(),
                          "\nThe `ssh-keys` subcommand is deprecated in favor of the `git-credentials` subcommand. It "
                          "may be removed in a future JQD version.\n\n"))
      return err;
    return ListGitCredentials(cmd);
  };
  ssh_keys.example = "  # Deprecated in favor of: quvo list git-credentials\n  quvo list ssh-keys\n";
}

}  // namespace qv::commands

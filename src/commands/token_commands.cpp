#include "commands/token_commands.h"

#include <string>
#include <vector>

#include "client/operations/admin_client.h"
#include "commands/output.h"
#include "commands/process.h"
#include "commands/registration.h"
#include "commands/secret_options.h"
#include "commands/token_printers.h"
#include "config/duration.h"
#include "kinds/source/source_type.h"
#include "domain/records/guid.h"
#include "foundation/text/case.h"
#include "foundation/text/strings.h"

namespace qv::commands {

namespace {

struct TokenOptions {
  struct {
    std::vector<std::string> sources, repos;
    std::string description, user, expires, scope;
    bool quiet = false, blocklist = false;
  } create;
  struct {
    std::string revoked, expired;
  } list;
  struct {
    std::string guid, token, token_path;
  } revoke;
};

TokenOptions& Options() {
  static TokenOptions o;
  return o;
}

Error RunCreateToken(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  return handleToken(cmd, **client);
}

Result<records::FilterSetting> Filter(const std::string& value, std::string_view option) {
  if (value.empty()) return records::FilterSetting::kNone;
  if (value == "yes") return records::FilterSetting::kYes;
  if (value == "no") return records::FilterSetting::kNo;
  return Errorf("Invalid value {} for --{}. Value values are 'yes' and 'no'.", value, option);
}

Error RunListTokens(cli::Command& cmd, const cli::Args&) {
  const auto& o = Options().list;
  return ListTokens(cmd.Out(), o.revoked, o.expired);
}

Error RunRevokeToken(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  const auto& o = Options().revoke;
  static constexpr SecretOption kToken{"token", "token-path", "token", true};
  if (Error err = CheckOneForm(cmd, kToken)) return err;
  // A file named for the token counts as the token given; its content is read only once the checks pass.
  const bool token_given = !o.token.empty() || !o.token_path.empty();
  Error none = Error::New("You must provide either a --guid or --token value.");
  if (o.guid.empty() && !token_given) return none;
  if (!o.guid.empty() && token_given) return Error::New("You may not provide both --guid and --token values.");
  if (!o.guid.empty())
    if (auto parsed = records::ParseUUID(o.guid); !parsed)
      return Errorf("Invalid GUID value provided: {}", parsed.error().Message());
  std::string token = o.token;
  if (Error err = ReadSecretFile(cmd, kToken, o.token_path, token)) return err;
  if (o.guid.empty() && token.empty()) return none;
  Result<operations::TokenRevokeResult> revoked = (*client)->TokenRevoke(Ctx(), o.guid.empty() ? token : o.guid);
  if (!revoked) return revoked.error();
  return Print(cmd.Out(), "Revoked token with GUID: " + revoked->Guid.String() + "\n");
}

constexpr std::string_view kCreateExample =
    "  # Create a sources:write token for all sources that expires in 20 days\n"
    "  quvo create token --scope=sources:write --sources='*' --expires=20d --description=\"Uploads to all "
    "sources\" --user=builder@example.com\n"
    "\n"
    "  # Create a sources:write token for two sources that expires in 5 hours\n"
    "  quvo create token --scope=sources:write --sources=local-python,internal --expires=5h "
    "--description=\"Nightly uploads\" --user=nightly-builds\n"
    "\n"
    "  # Create a sources:write token for one source that never expires, writing only the token\n"
    "  quvo create token --scope=sources:write --sources=internal --expires=never --description=\"Release "
    "uploads\" --user=release-pipeline --quiet\n"
    "\n"
    "  # Create a repos:read token for two repositories\n"
    "  quvo create token --scope=repos:read --repos=cran,python --description=\"Read access\" "
    "--user=analyst@example.com\n"
    "\n"
    "  # Create a repos:read token for all repositories\n"
    "  quvo create token --scope=repos:read --repos='*' --description=\"Read access to all repos\" "
    "--user=analyst@example.com\n"
    "\n"
    "  # Create a blocklist:admin token that expires in 20 days\n"
    "  quvo create token --scope=blocklist:admin --expires=20d --description=\"Blocklist administration\" "
    "--user=security@example.com\n"
    "\n"
    "  # Create a metadata:admin token that expires in 20 days\n"
    "  quvo create token --scope=metadata:admin --expires=20d --description=\"Metadata administration\" "
    "--user=curator@example.com\n"
    "\n"
    "  # Create a global:admin token that never expires\n"
    "  quvo create token --scope=global:admin --expires=never --description=\"Administration\" "
    "--user=admin@example.com\n"
    "\n"
    "  # Create a blocklist:read token that expires in one day\n"
    "  quvo create token --scope=blocklist:read --expires=1d --description=\"Blocklist audit\" "
    "--user=audit-job\n";

constexpr std::string_view kListExample =
    "  # List all tokens\n"
    "  quvo list tokens\n"
    "\n"
    "  # List the tokens that have not expired\n"
    "  quvo list tokens --expired=no\n"
    "\n"
    "  # List the expired tokens\n"
    "  quvo list tokens --expired=yes\n"
    "\n"
    "  # List the revoked tokens\n"
    "  quvo list tokens --revoked=yes\n"
    "\n"
    "  # List the tokens that have not been revoked\n"
    "  quvo list tokens --revoked=no\n"
    "\n"
    "  # List the active tokens\n"
    "  quvo list tokens --revoked=no --expired=no\n";

constexpr std::string_view kRevokeExample =
    "  # Revoke a token by its GUID\n"
    "  quvo revoke token --guid=2c0b9d3e-5a1f-4f6e-9b8a-7d6c5e4f3a21\n"
    "\n"
    "  # Revoke a token by its text\n"
    "  quvo revoke token --token=[token]\n"
    "\n"
    "  # Revoke a token by its text, read from a file\n"
    "  quvo revoke token --token-path=[path to token file]\n";

}  // namespace

Error handleToken(cli::Command& cmd, operations::AdminClient& client) {
  const auto& o = Options().create;
  // Only a check that the server will be able to read it: the text goes to the server as typed.
  if (text::TrimSpace(text::ToLower(o.expires)) != "never") {
    config::Duration d;
    if (Error err = d.Set(o.expires)) return Errorf("Error parsing flag \"expires\": {}", err.Message());
  }
  Result<operations::TokenCreateResult> created =
      client.TokenCreate(Ctx(), o.scope, o.user, o.description, o.expires, o.sources, o.repos);
  if (!created) return created.error();
  if (!o.quiet)
    cmd.Err() << "Generated an access token. Be sure to record this token immediately since you will not be able "
                 "to retrieve it later.\n";
  return Print(cmd.Out(), created->Key + "\n");
}

Error ListTokens(std::ostream& out, const std::string& revoked, const std::string& expired) {
  auto client = Client();
  if (!client) return client.error();
  Result<records::FilterSetting> revoked_filter = Filter(revoked, "revoked");
  if (!revoked_filter) return revoked_filter.error();
  Result<records::FilterSetting> expired_filter = Filter(expired, "expired");
  if (!expired_filter) return expired_filter.error();
  Result<std::vector<operations::TokenWithMetadata>> tokens =
      (*client)->TokensList(Ctx(), *revoked_filter, *expired_filter);
  if (!tokens) return tokens.error();
  return PrintTokens(out, *tokens);
}

void RegisterTokenCommands(CommandTree& tree) {
  TokenOptions& o = Options();

  cli::Command& create = tree.At("create token");
  create.run = RunCreateToken;
  create.example = std::string(kCreateExample);
  cli::FlagSet& cf = create.Flags();
  cf.StringList(&o.create.sources, "sources", 0, {},
                "For sources tokens, a comma-separated list of source names to which this token will be granted "
                "access. Only works for " +
                    source::BringYourOwnBinaryEligibleTypes() + " sources. Use '*' to allow all sources.");
  cf.StringList(&o.create.repos, "repos", 0, {},
                "For repos tokens, a comma-separated list of repository names to which this token will be granted "
                "access. Use '*' to allow all repos.");
  cf.String(&o.create.description, "description", 0, "", "The description for this token. Required.");
  cf.String(&o.create.user, "user", 0, "",
            "A user to associate with this token. Typically set to an email of a user or name of an application if "
            "used for automation. This value is used in the 'sub' field of the generated token, and is used to "
            "audit token usage in logs. Required.");
  cf.String(&o.create.expires, "expires", 0, "never",
            "The expiry for the token. Provide a value that specifies units in 's', 'm', 'h', or 'd'. A value of "
            "'never' creates a token that never expires. Defaults to 'never'");
  cf.Bool(&o.create.quiet, "quiet", 'q', false, "Output the token only.");
  cf.String(&o.create.scope, "scope", 0, "",
            "Specify the token type and access. Options are: 'sources:write', 'repos:read', 'blocklist:admin', "
            "'blocklist:read', 'metadata:admin', 'global:admin'");
  cf.Bool(&o.create.blocklist, "blocklist", 0, false, "Create a blocklist token");
  create.MarkRequired("description");
  create.MarkRequired("user");
  create.MarkRequired("scope");
  create.MarkHidden("blocklist");
  create.MarkDeprecated("blocklist", "the --scope flag will now be used to specify blocklist");

  cli::Command& list = tree.At("list tokens");
  list.run = RunListTokens;
  list.example = std::string(kListExample);
  list.Flags().String(&o.list.revoked, "revoked", 0, "",
                      "Filter for revoked status. Use 'yes' to show revoked tokens and 'no' to hide them.");
  list.Flags().String(&o.list.expired, "expired", 0, "",
                      "Filter for expiration. Use 'yes' to show expired tokens and 'no' to hide them.");

  cli::Command& revoke = tree.At("revoke token");
  revoke.run = RunRevokeToken;
  revoke.example = std::string(kRevokeExample);
  revoke.Flags().String(&o.revoke.guid, "guid", 0, "",
                        "The GUID of the token to revoke. Required if '--token' is not provided.");
  revoke.Flags().String(&o.revoke.token, "token", 0, "",
                        "The token to revoke. Required if '--guid' is not provided.");
  revoke.Flags().String(&o.revoke.token_path, "token-path", 0, "",
                        "The path to a file containing the token to revoke, or '-' to read it from standard input; "
                        "used instead of --token, and kept out of the process list.");
}

}  // namespace qv::commands

/*
 * Writes a list of git credentials either as one JSON document or as text with a section for each
 * known type. The text path walks the list once and appends each entry to the buffer of its
 * section, then joins the sections in a fixed order. Entries within a section therefore keep the
 * order in which they arrived.
 */
#include "commands/git_credential_printers.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/output.h"

namespace qv::commands {

using operations::GitCredentialInfo;

namespace {

// "      Label: value" when the field is present.
std::string Detail(std::string_view label, const std::optional<std::string>& value) {
  if (!value) return "";
  return "      " + std::string(label) + ": " + *value + "\n";
}

}  // namespace

Error PrintGitCredentials(std::ostream& out, const json::List<GitCredentialInfo>& keys) {
  if (JSONOutput()) return PrintDocument(out, keys);

  struct Group {
    std::string_view type, header;
    std::string lines;
  };
  // The row order is the order of the printed sections. A credential whose type has no row here is
  // left out of the text, though the JSON form still carries it.
  std::vector<Group> groups = {{git::kAuthSSH, "  SSH keys:\n", ""},
                               {git::kAuthHTTPS, "  HTTPS credentials:\n", ""},
                               {git::kAuthFederatedOAuth, "  Federated OAuth credentials:\n", ""},
                               {git::kAuthGitHubApp, "  GitHub App credentials:\n", ""}};
  for (const GitCredentialInfo& c : keys) {
    for (Group& g : groups) {
      if (c.Type != g.type) continue;
      g.lines += "    - " + c.Name + "\n";
      if (g.type == git::kAuthFederatedOAuth)
        g.lines += Detail("Subject", c.Details.Subject) + Detail("Audience", c.Details.Audience) +
                   Detail("Client ID", c.Details.ClientID) + Detail("Token Endpoint", c.Details.TokenEndpoint) +
                   Detail("Scope", c.Details.Scope);
      else if (g.type == git::kAuthGitHubApp)
        g.lines +=
            Detail("Client ID", c.Details.GitHubClientID) + Detail("Installation ID", c.Details.GitHubInstallID);
    }
  }
  std::string text = "Git credentials:\n";
  // An empty buffer means that no credential matched, so the heading stays and a placeholder
  // follows it.
  for (const Group& g : groups) text += std::string(g.header) + (g.lines.empty() ? "    (None registered)\n" : g.lines);
  return Print(out, text);
}

}  // namespace qv::commands

/*
 * Checks the exact text and JSON that PrintGitCredentials writes. Keys decodes the credentials
 * from a JSON literal, so the wire names of the fields are exercised as well, and Printed renders
 * them under a chosen output format. Comparisons are with whole strings, so order and indentation
 * count.
 */
#include "commands/git_credential_printers.h"

#include <gtest/gtest.h>

#include <sstream>

#include "commands/process.h"
#include "foundation/json/json.h"
#include "commands/printed_output_test_support.h"

namespace qv::commands {
namespace {

using operations::GitCredentialInfo;

std::string Printed(const std::string& format, const json::List<GitCredentialInfo>& keys) {
  // Has to come before the print call: PrintGitCredentials takes no format argument and asks
  // JSONOutput() instead.
  Format f(format);
  std::ostringstream out;
  EXPECT_FALSE(PrintGitCredentials(out, keys));
  return out.str();
}

json::List<GitCredentialInfo> Keys(const std::string& text) {
  json::List<GitCredentialInfo> keys;
  EXPECT_FALSE(json::Unmarshal(text, keys));
  return keys;
}

TEST(PrintGitCredentials, GroupsByTypeInReceivedOrder) {
  // The types are interleaved on purpose of order: ids 1 and 4 must come out as h2 then h1, not
  // sorted by name. Id 6 has a type without a section and leaves no line, and app2 shows that
  // absent details print nothing.
  const auto keys = Keys(R"([
    {"id": 1, "name": "h2", "type": "https"},
    {"id": 2, "name": "s1", "type": "ssh"},
    {"id": 3, "name": "fed", "type": "federated_oauth", "client_id": "cid", "token_endpoint": "https://t/token",
     "scope": "read", "audience": "aud"},
    {"id": 4, "name": "h1", "type": "https"},
    {"id": 5, "name": "app", "type": "github_app", "github_client_id": "Iv1", "github_install_id": "42"},
    {"id": 6, "name": "other", "type": "kerberos"},
    {"id": 7, "name": "fed2", "type": "federated_oauth", "subject": "me@example.com"},
    {"id": 8, "name": "app2", "type": "github_app"}
  ])");
  EXPECT_EQ(Printed("human", keys),
            "Git credentials:\n"
            "  SSH keys:\n    - s1\n"
            "  HTTPS credentials:\n    - h2\n    - h1\n"
            "  Federated OAuth credentials:\n"
            "    - fed\n      Audience: aud\n      Client ID: cid\n      Token Endpoint: https://t/token\n"
            "      Scope: read\n"
            "    - fed2\n      Subject: me@example.com\n"
            "  GitHub App credentials:\n    - app\n      Client ID: Iv1\n      Installation ID: 42\n    - app2\n");
}

TEST(PrintGitCredentials, EmptyGroups) {
  const std::string none =
      "Git credentials:\n  SSH keys:\n    (None registered)\n  HTTPS credentials:\n    (None registered)\n"
      "  Federated OAuth credentials:\n    (None registered)\n  GitHub App credentials:\n    (None registered)\n";
  EXPECT_EQ(Printed("human", {}), none);
  // A list that holds just an unknown type prints the same text as an empty list.
  EXPECT_EQ(Printed("human", Keys(R"([{"id": 1, "name": "x", "type": "other"}])")), none);
}

TEST(PrintGitCredentials, JsonAsReceived) {
  // The empty scope is present, not absent, so its key stays in the output.
  EXPECT_EQ(Printed("json", Keys(R"([{"id": 3, "name": "f<>", "type": "federated_oauth", "scope": ""}])")),
            "[\n  {\n    \"id\": 3,\n    \"name\": \"f\\u003c\\u003e\",\n    \"type\": \"federated_oauth\",\n"
            "    \"scope\": \"\"\n  }\n]\n");
  // A default list and an explicitly empty one stay distinct: null against [].
  EXPECT_EQ(Printed("json", {}), "null\n");
  EXPECT_EQ(Printed("json", json::List<GitCredentialInfo>::Empty()), "[]\n");
}

}  // namespace
}  // namespace qv::commands

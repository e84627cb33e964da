// The token listing's printers: the scope texts read from a token's claims, its sources and expiry,
// and the listing as text lines or as JSON records.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "client/operations/git_token_types.h"
#include "domain/records/token_records.h"
#include "foundation/errors.h"
#include "foundation/json/list.h"
#include "foundation/json/node.h"
#include "foundation/json/record.h"

namespace qv::commands {

// One token as the JSON listing shows it.
struct humanToken {
  std::string Guid;
  json::List<std::string> Scopes;  // absent when the token has none
  std::string Description;
  std::string User;
  std::string Expiry;
  bool Revoked = false;
  std::vector<std::string> Sources;
  std::string Created;

  QV_RECORD(humanToken, QV_FIELD(Guid, "guid", "-"), QV_FIELD(Scopes, "scopes", "-"),
            QV_FIELD(Description, "description", "-"), QV_FIELD(User, "user", "-"), QV_FIELD(Expiry, "expiry", "-"),
            QV_FIELD(Revoked, "revoked", "-"), QV_FIELD(Sources, "sources", "-"), QV_FIELD(Created, "created", "-"))
};

// The text of one claim value: an object's entries as "name:text" joined by ",", a list's items
// inside "[" "]" joined by ",", a text as itself, a number in its shortest form, null as <nil>. A
// number that no 64-bit float holds fails as a generic JSON reader would.
Result<std::string> nestedScopeToString(const json::Node& value);

// "name:text" per scope of the token's claims, by name in byte order; the sources scope always reads
// sources:write. Absent when the claims name no scope.
Result<json::List<std::string>> unpackScope(const records::TokenRecord& token);

// "*" for a token allowed every source, else its sources' names joined by ","; empty for none.
std::string sourcesToStr(const operations::TokenWithMetadata& token);

// An instant in seconds since 1970 as local "2006-01-02 15:04:05 MST".
std::string tokenTimeText(std::int64_t unix_seconds);
// "never" for 0, else the time text.
std::string expiryToStr(std::int64_t expires);

Result<std::vector<humanToken>> tokensToHumanJson(const std::vector<operations::TokenWithMetadata>& tokens);

// The listing in the output format; a token whose scopes cannot be read is the error.
Error PrintTokens(std::ostream& out, const std::vector<operations::TokenWithMetadata>& tokens);

}  // namespace qv::commands

#include "commands/token_printers.h"

#include <map>

#include "commands/output.h"
#include "foundation/json/json.h"
#include "foundation/text/number.h"
#include "foundation/text/strings.h"
#include "foundation/text/time_layout.h"
#include "foundation/time/time.h"
#include "foundation/token_scopes/custom_claims.h"

namespace qv::commands {

namespace {

constexpr std::string_view kTokenTimeLayout = "2006-01-02 15:04:05 MST";

}  // namespace

Result<std::string> nestedScopeToString(const json::Node& value) {
  switch (value.kind()) {
    case json::Kind::kObject: {
      // A generic reader keeps the last of repeated names; the order of the entries is not promised.
      std::map<std::string, const json::Node*> entries;
      for (const json::Member& m : value.members()) entries[m.key] = &m.value;
      std::vector<std::string> parts;
      for (const auto& [name, inner] : entries) {
        Result<std::string> text = nestedScopeToString(*inner);
        if (!text) return text.error();
        parts.push_back(name + ":" + *text);
      }
      return text::Join(parts, ",");
    }
    case json::Kind::kArray: {
      std::vector<std::string> parts;
      for (const json::Node& item : value.items()) {
        Result<std::string> text = nestedScopeToString(item);
        if (!text) return text.error();
        parts.push_back(std::move(*text));
      }
      return "[" + text::Join(parts, ",") + "]";
    }
    case json::Kind::kString: return value.string();
    case json::Kind::kNumber: {
      double number = 0;
      if (Error err = json::Read(value, number)) return err;
      return text::FormatFloatV(number);
    }
    case json::Kind::kBool: return std::string(value.boolean() ? "true" : "false");
    case json::Kind::kNull: break;
  }
  return std::string("<nil>");
}

Result<json::List<std::string>> unpackScope(const records::TokenRecord& token) {
  Result<std::string> stored = json::Marshal(token.Info);
  if (!stored) return stored.error();
  token_scopes::CustomClaimsInfo claims;
  if (Error err = json::Unmarshal(*stored, claims)) return err;
  json::List<std::string> out;
  for (const auto& [name, value] : claims.Scopes) {
    if (name == "sources") {
      out.push_back("sources:write");
      continue;
    }
    Result<json::Node> parsed = json::Parse(value.json);
    if (!parsed) return parsed.error();
    Result<std::string> text = nestedScopeToString(*parsed);
    if (!text) return text.error();
    out.push_back(name + ":" + *text);
  }
  return out;
}

std::string sourcesToStr(const operations::TokenWithMetadata& token) {
  if (token.AllowAllSources) return "*";
  std::vector<std::string> names;
  for (const records::SourceRecord& s : token.Sources) names.push_back(s.Name);
  return text::Join(names, ",");
}

std::string tokenTimeText(std::int64_t unix_seconds) {
  return text::FormatTime(time::Time::FromUnix(unix_seconds).Local(), kTokenTimeLayout);
}

std::string expiryToStr(std::int64_t expires) { return expires == 0 ? "never" : tokenTimeText(expires); }

Result<std::vector<humanToken>> tokensToHumanJson(const std::vector<operations::TokenWithMetadata>& tokens) {
  std::vector<humanToken> out;
  for (const operations::TokenWithMetadata& t : tokens) {
    const records::TokenRecord& r = t.TokenRecord;
    Result<json::List<std::string>> scopes = unpackScope(r);
    if (!scopes) return scopes.error();
    const std::string sources = sourcesToStr(t);
    humanToken h;
    h.Guid = r.Guid.String();
    h.Scopes = std::move(*scopes);
    h.Description = r.Description;
    h.User = r.Subject;
    h.Expiry = expiryToStr(r.Expires);
    h.Revoked = r.Revoked;
    if (!sources.empty()) h.Sources = text::Split(sources, ",");
    h.Created = tokenTimeText(r.Created);
    out.push_back(std::move(h));
  }
  return out;
}

Error PrintTokens(std::ostream& out, const std::vector<operations::TokenWithMetadata>& tokens) {
  if (JSONOutput()) {
    Result<std::vector<humanToken>> listed = tokensToHumanJson(tokens);
    if (!listed) return listed.error();
    return PrintJSON(out, *listed);
  }
  if (tokens.empty()) return Print(out, "No tokens available.\n");
  std::vector<std::string> lines;
  for (const operations::TokenWithMetadata& t : tokens) {
    const records::TokenRecord& r = t.TokenRecord;
    Result<json::List<std::string>> scopes = unpackScope(r);
    if (!scopes) return scopes.error();
    std::vector<std::string> parts = {
        "GUID: " + r.Guid.String(),
        "Scopes: " + text::Join(scopes->items(), ","),
        "Description: " + r.Description,
        "Expiry: " + expiryToStr(r.Expires),
        std::string("Revoked: ") + (r.Revoked ? "true" : "false"),
        "User: " + r.Subject,
    };
    if (std::string sources = sourcesToStr(t); !sources.empty()) parts.push_back("Source(s): " + sources);
    parts.push_back("Created: " + tokenTimeText(r.Created));
    lines.push_back(text::Join(parts, "; "));
  }
  return Print(out, "Tokens:\n  " + text::Join(lines, "\n  ") + "\n");
}

}  // namespace qv::commands

/*
 * Checks the token listing from the inside out: the text of a single claim value, the scope list
 * of one token, the time texts, and then the complete output of PrintTokens as text and as JSON.
 * Tables of input and expected result drive the first two. Token and Source build the records that
 * the later tests feed in, and Printed captures what PrintTokens writes. Times print in the local
 * zone, so the tests that compare them set a zone first.
 */
#include "commands/token_printers.h"

#include <gtest/gtest.h>

#include <sstream>

#include "commands/process.h"
#include "foundation/json/json.h"
#include "foundation/testing/with_tz.h"
#include "commands/printed_output_test_support.h"

namespace qv::commands {
namespace {

using operations::TokenWithMetadata;

// The guid is wrapped in quotes and decoded as a JSON string, so a malformed one fails the test
// here. An empty info leaves t.Info untouched, which stands for a token with no stored claims.
records::TokenRecord Token(std::string guid, std::string info, std::int64_t created = 0, std::int64_t expires = 0) {
  records::TokenRecord t;
  EXPECT_FALSE(json::Unmarshal("\"" + guid + "\"", t.Guid));
  if (!info.empty()) t.Info = records::RawJSON{std::move(info), true};
  t.Created = created;
  t.Expires = expires;
  return t;
}

records::SourceRecord Source(std::string name) {
  records::SourceRecord s;
  s.Name = std::move(name);
  return s;
}

TEST(NestedScopeToString, EveryKindOfValue) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("write")", "write"},
      {"3", "3"},
      {"-0.5", "-0.5"},
      {"1000000", "1e+06"},  // the shortest form, in exponent form from a million on
      {"123456", "123456"},
      {"0.000015", "1.5e-05"},
      {"12345678901234567891", "1.2345678901234567e+19"},  // read as a float, as a generic reader does
      {"true", "true"},
      {"null", "<nil>"},
      {"[]", "[]"},
      {R"(["a", 2, null, [false]])", "[a,2,<nil>,[false]]"},
      {R"({"read": ["a", "b"]})", "read:[a,b]"},
      {R"({"b": 1, "a": {"x": "y"}, "b": 2})", "a:x:y,b:2"},  // the last of repeated names counts
      {"{}", ""},
  };
  for (const auto& [doc, want] : cases) {
    SCOPED_TRACE(doc);
    Result<json::Node> node = json::Parse(doc);
    ASSERT_TRUE(node);
    Result<std::string> got = nestedScopeToString(*node);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, want);
  }
  // 1e400 lies beyond the largest 64-bit float, about 1.8e308. Parsing still succeeds, so the
  // failure has to come from the conversion, and it has to travel out of the enclosing list.
  Result<json::Node> huge = json::Parse("[1e400]");
  ASSERT_TRUE(huge);
  EXPECT_FALSE(nestedScopeToString(*huge));
}

TEST(UnpackScope, ScopesOfTheClaims) {
  struct Case {
    std::string info;  // empty: no claims stored
    std::vector<std::string> scopes;
    // Tells an absent list from an empty one, since both have no items to compare.
    bool absent;
  };
  // Expected scopes are in byte order of their names: "Z" (0x5A) comes before "a" (0x61). An empty
  // scopes object counts as absent, just like null or a missing key.
  const std::vector<Case> cases = {
      {R"({"scopes": {"sources": [3], "repos": {"read": ["a", "b"]}}})", {"repos:read:[a,b]", "sources:write"}, false},
      // Whatever the sources scope holds, it reads as write.
      {R"({"scopes": {"sources": {"read": true}, "global": "admin"}, "jqd_type": "api"})",
       {"global:admin", "sources:write"}, false},
      {R"({"scopes": {"Z": 1, "a": null}})", {"Z:1", "a:<nil>"}, false},
      {R"({"scopes": {}})", {}, true},
      {R"({"scopes": null, "sub": "x"})", {}, true},
      {R"({"sub": "x"})", {}, true},
      {"", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    Result<json::List<std::string>> got = unpackScope(Token("0f8fad5b-d9cb-469f-a165-70867728950e", c.info));
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->items(), c.scopes);
    EXPECT_EQ(got->is_null(), c.absent);
  }
}

TEST(UnpackScope, UnreadableClaimsAreTheError) {
  // The documents fail in different places: scopes of the wrong type, a number too large for a
  // float, a bad jqd_type although no scope depends on it, and text that is no JSON.
  for (const std::string info : {R"({"scopes": ["admin"]})", R"({"scopes": {"a": 1e400}})", R"({"jqd_type": 5})",
                                 "not json"}) {
    SCOPED_TRACE(info);
    EXPECT_FALSE(unpackScope(Token("0f8fad5b-d9cb-469f-a165-70867728950e", info)));
  }
  Result<json::List<std::string>> got =
      unpackScope(Token("0f8fad5b-d9cb-469f-a165-70867728950e", R"({"scopes": ["admin"]})"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(),
            "json: cannot unmarshal array into Go struct field CustomClaimsInfo.scopes of type map[string]interface {}");
}

TEST(TokenTimeText, LocalTimeWithTheZoneAbbreviation) {
  {
    // The inner block ends this zone's guard before the Berlin one below is set up.
    testing::WithTZ tz("UTC");
    EXPECT_EQ(tokenTimeText(1776450703), "2026-04-17 18:31:43 UTC");
    EXPECT_EQ(expiryToStr(0), "never");
    EXPECT_EQ(expiryToStr(1), "1970-01-01 00:00:01 UTC");
  }
  testing::WithTZ tz(testing::kBerlinTZ);
  // The same instant as above, two hours ahead of UTC in summer time; the January instant below is
  // midnight UTC and only one hour ahead.
  EXPECT_EQ(tokenTimeText(1776450703), "2026-04-17 20:31:43 CEST");
  EXPECT_EQ(tokenTimeText(1767225600), "2026-01-01 01:00:00 CET");
}

std::string Printed(const std::string& format, const std::vector<TokenWithMetadata>& tokens) {
  // PrintTokens takes no format argument, so the format is set through this object, which is named
  // so that it lives until the printing is done.
  Format f(format);
  std::ostringstream out;
  EXPECT_FALSE(PrintTokens(out, tokens));
  return out.str();
}

TEST(PrintTokens, HumanAndJson) {
  testing::WithTZ tz("UTC");
  TokenWithMetadata all;
  all.TokenRecord = Token("0F8FAD5B-D9CB-469F-A165-70867728950E", R"({"scopes": {"sources": true}})", 1776450703);
  all.TokenRecord.Description = "uploads <all>";
  all.TokenRecord.Subject = "ci@example.com";
  all.AllowAllSources = true;
  // Must not show up: AllowAllSources wins over the listed sources, and the output has "*".
  all.Sources = {Source("ignored")};
  TokenWithMetadata named;
  // Expires 86400 seconds after its creation, so the expected expiry is the same time on the next
  // day.
  named.TokenRecord = Token("7c9e6679-7425-40de-944b-e07fc1f90ae7", R"({"scopes": {"repos": {"read": ["r"]}}})",
                            1776450703, 1776537103);
  named.TokenRecord.Revoked = true;
  named.TokenRecord.Subject = "app";
  named.Sources = {Source("a"), Source("b")};
  // Has neither scopes nor sources. The text form then leaves out the "Source(s)" part, while JSON
  // keeps both keys, with null for the scopes and [] for the sources. A creation time of 0 prints
  // as the 1970 date, whereas an expiry of 0 prints as "never".
  TokenWithMetadata bare;
  bare.TokenRecord = Token("16fd2706-8baf-433b-82eb-8c7fada847da", R"({"sub": "x"})", 0, 0);

  EXPECT_EQ(Printed("human", {all, named, bare}),
            "Tokens:\n"
            "  GUID: 0f8fad5b-d9cb-469f-a165-70867728950e; Scopes: sources:write; Description: uploads <all>; "
            "Expiry: never; Revoked: false; User: ci@example.com; Source(s): *; Created: 2026-04-17 18:31:43 UTC\n"
            "  GUID: 7c9e6679-7425-40de-944b-e07fc1f90ae7; Scopes: repos:read:[r]; Description: ; "
            "Expiry: 2026-04-18 18:31:43 UTC; Revoked: true; User: app; Source(s): a,b; "
            "Created: 2026-04-17 18:31:43 UTC\n"
            "  GUID: 16fd2706-8baf-433b-82eb-8c7fada847da; Scopes: ; Description: ; Expiry: never; Revoked: false; "
            "User: ; Created: 1970-01-01 00:00:00 UTC\n");
  EXPECT_EQ(Printed("json", {all, named, bare}),
            "[\n"
            "  {\n    \"guid\": \"0f8fad5b-d9cb-469f-a165-70867728950e\",\n    \"scopes\": [\n      \"sources:write\"\n"
            "    ],\n    \"description\": \"uploads \\u003call\\u003e\",\n    \"user\": \"ci@example.com\",\n"
            "    \"expiry\": \"never\",\n    \"revoked\": false,\n    \"sources\": [\n      \"*\"\n    ],\n"
            "    \"created\": \"2026-04-17 18:31:43 UTC\"\n  },\n"
            "  {\n    \"guid\": \"7c9e6679-7425-40de-944b-e07fc1f90ae7\",\n    \"scopes\": [\n      \"repos:read:[r]\"\n"
            "    ],\n    \"description\": \"\",\n    \"user\": \"app\",\n    \"expiry\": \"2026-04-18 18:31:43 UTC\",\n"
            "    \"revoked\": true,\n    \"sources\": [\n      \"a\",\n      \"b\"\n    ],\n"
            "    \"created\": \"2026-04-17 18:31:43 UTC\"\n  },\n"
            "  {\n    \"guid\": \"16fd2706-8baf-433b-82eb-8c7fada847da\",\n    \"scopes\": null,\n"
            "    \"description\": \"\",\n    \"user\": \"\",\n    \"expiry\": \"never\",\n    \"revoked\": false,\n"
            "    \"sources\": [],\n    \"created\": \"1970-01-01 00:00:00 UTC\"\n  }\n"
            "]\n");
  EXPECT_EQ(Printed("human", {}), "No tokens available.\n");
  EXPECT_EQ(Printed("json", {}), "[]\n");
}

TEST(PrintTokens, UnreadableScopesFailInBothForms) {
  TokenWithMetadata t;
  t.TokenRecord = Token("16fd2706-8baf-433b-82eb-8c7fada847da", R"({"scopes": "admin"})");
  for (const char* format : {"human", "json"}) {
    Format f(format);
    std::ostringstream out;
    EXPECT_TRUE(PrintTokens(out, {t})) << format;
    // Nothing may be written before the failure, not even the "Tokens:" heading or the opening
    // bracket, so the scopes have to be read ahead of the first output.
    EXPECT_EQ(out.str(), "") << format;
  }
}

}  // namespace
}  // namespace qv::commands

// Sign-in settings at server start: a table of settings with the first error they give, the
// gathered scope errors in byte order, the values the steps fill in, the patterns, the client
// secret and the selection of one provider's scope mappings.
#include "config/auth_validation.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log/common_handler.h"
#include "foundation/log/logger.h"
#include "foundation/testing/string_writer.h"
#include "foundation/testing/temp_dir.h"
#include "foundation/text/duration.h"

namespace qv::config {
namespace {

using text::kHour;

// A stand-in for the data hierarchy's resolver: an absolute name stays, a missing file fails.
Result<std::string> FakeResolve(const std::string& path, bool must_exist) {
  // Nothing touches the disk here: a path counts as absent when its text contains "missing" and
  // the caller passes must_exist. So "missing.txt" yields the error and "secret.txt" comes back as
  // "/root/secret.txt".
  if (must_exist && path.find("missing") != std::string::npos)
    return Errorf("The file '{}' (resolved to /root/{}) does not exist.", path, path);
  return "/root/" + path;
}

// The default role claim gives the provider a way to determine scopes, so cases about patterns or
// names get past that later check. Cases about the scope sources themselves pass an empty string
// to take it away.
IdentityFederationConfig Provider(std::string audience, std::string subject, std::string role_claim = "roles") {
  IdentityFederationConfig p;
  p.Audience = std::move(audience);
  p.Subject = std::move(subject);
  p.RoleClaim = std::move(role_claim);
  return p;
}

// An empty provider list makes the mapping belong to the OpenID Connect provider. The default
// scope is a valid one, so a mapping built here does not trip the scope check that runs last.
GroupToScopeMapping Group(std::vector<std::string> providers, std::vector<std::string> scope = {"global:admin"}) {
  return {"g", std::move(providers), std::move(scope)};
}

// Installs a key=value logger at DEBUG without times as the process's logger for one test.
class AuthValidation : public ::testing::Test {
 protected:
  std::string Logged() { return out_->Text(); }

  // Must stay declared before logger_: members are initialised in declaration order and logger_ is
  // built from this writer. Destruction runs in reverse, so the scoped logger goes away before
  // this reference to the writer.
  std::shared_ptr<testing::StringWriter> out_ = std::make_shared<testing::StringWriter>();
  testing::ScopedDefaultLogger logger_{testing::CaptureLogger(out_)};
};

// One row: set alters a fresh default configuration, and error is the complete expected message,
// where an empty string means that the resolution succeeds.
struct Case {
  const char* name;
  std::function<void(Configuration&)> set;
  std::string error;
};

// Resolution returns only one error, so a row that breaks two settings also pins the order of the
// checks. Reordering the steps changes the message of such rows, for example
// group_checked_before_role and scope_sources_before_scopes.
TEST_F(AuthValidation, ResolutionStopsAtFirstInvalidSetting) {
  // Sets a role claim along with the issuer, because an issuer without any scope source is itself
  // an error and would hide what the row is about.
  const auto issuer = [](Configuration& c) {
    c.OpenIDConnect.Issuer = "https://idp.example";
    c.OpenIDConnect.RoleClaim = "roles";
  };
  const Case cases[] = {
      {"defaults", [](Configuration&) {}, ""},
      {"missing_secret_file", [](Configuration& c) { c.OpenIDConnect.ClientSecretFile = "missing.txt"; },
       "error resolving OpenIDConnect.ClientSecretFile: The file 'missing.txt' (resolved to /root/missing.txt) does "
       "not exist."},
      {"client_id_not_utf8", [](Configuration& c) { c.OpenIDConnect.ClientId = "id\xff"; },
       "error validating OpenIDConnect audience: error parsing regexp: invalid UTF-8: `\xff$`"},
      {"client_id_metacharacters", [](Configuration& c) { c.OpenIDConnect.ClientId = "a(b[c*"; }, ""},
      {"device_type_capitalised", [](Configuration& c) { c.Authentication.DeviceAuthType = "Auto"; },
       "invalid Authentication.DeviceAuthType setting 'Auto'; valid values are [auto external internal off]"},
      {"device_type_empty", [](Configuration& c) { c.Authentication.DeviceAuthType = ""; },
       "invalid Authentication.DeviceAuthType setting ''; valid values are [auto external internal off]"},
      {"external_without_issuer", [](Configuration& c) { c.Authentication.DeviceAuthType = "external"; },
       "Authentication.DeviceAuthType setting 'external' cannot be used without an OpenIDConnect.Issuer configured"},
      {"external_with_issuer",
       [&](Configuration& c) {
         // The same device type fails in the row above; the issuer is the only thing that makes
         // "external" acceptable.
         issuer(c);
         c.Authentication.DeviceAuthType = "external";
       },
       ""},
      {"off", [](Configuration& c) { c.Authentication.DeviceAuthType = "off"; }, ""},
      {"ui_login_without_issuer", [](Configuration& c) { c.Authentication.RequireAuthForUI = true; },
       "Authentication.RequireAuthForUI requires OpenIDConnect to be configured"},
      {"ui_login_with_issuer",
       [&](Configuration& c) {
         issuer(c);
         c.Authentication.RequireAuthForUI = true;
       },
       ""},
      {"federation_no_audience", [](Configuration& c) { c.IdentityFederation["gh"] = Provider("", "s"); },
       "the Identity Federation configuration failed validation: invalid Audience claim for provider 'gh': required "
       "Audience claim is missing"},
      {"federation_bad_audience", [](Configuration& c) { c.IdentityFederation["gh"] = Provider("(aud", "s"); },
       "the Identity Federation configuration failed validation: invalid Audience claim for provider 'gh': error "
       "parsing regexp: missing closing ): `(aud`"},
      {"federation_no_subject", [](Configuration& c) { c.IdentityFederation["gh"] = Provider("aud", ""); },
       "the Identity Federation configuration failed validation: invalid Subject claim for provider 'gh': required "
       "Subject claim is missing"},
      {"federation_bad_subject", [](Configuration& c) { c.IdentityFederation["gh"] = Provider("aud", "repo:[a-"); },
       "the Identity Federation configuration failed validation: invalid Subject claim for provider 'gh': error "
       "parsing regexp: missing closing ]: `[a-`"},
      {"federation_duplicate",
       [](Configuration& c) {
         // Inserted in reverse on purpose: the expected message names 'alpha' before 'zeta', so
         // the order comes from the provider names and not from the order of insertion.
         c.IdentityFederation["zeta"] = Provider("aud", "sub");
         c.IdentityFederation["alpha"] = Provider("aud", "sub");
       },
       "the Identity Federation configuration failed validation: an Audience claim of 'aud' and Subject claim of "
       "'sub' is duplicated by Federated Identity Providers 'alpha' and 'zeta'"},
      {"federation_duplicate_of_first",
       [](Configuration& c) {
         // The duplicates a and c have b between them, so a check that compared only neighbouring
         // providers would miss this pair.
         c.IdentityFederation["a"] = Provider("aud", "s1");
         c.IdentityFederation["b"] = Provider("aud", "s2");
         c.IdentityFederation["c"] = Provider("aud", "s1");
       },
       "the Identity Federation configuration failed validation: an Audience claim of 'aud' and Subject claim of "
       "'s1' is duplicated by Federated Identity Providers 'a' and 'c'"},
      {"federation_same_audience_other_subject",
       [](Configuration& c) {
         // Audience and subject count as a pair, so sharing "aud" is fine as long as the subjects
         // differ.
         c.IdentityFederation["a"] = Provider("aud", "s1");
         c.IdentityFederation["b"] = Provider("aud", "s2");
       },
       ""},
      {"empty_federation_subsection_only_fails_scope_sources",
       [](Configuration& c) { c.IdentityFederation["empty"] = {}; },
       "[IdentityFederation \"empty\"] section has no way to determine user scopes: must define RoleClaim, Scope, or "
       "a separate GroupToScopeMapping section for this provider"},
      {"group_provider_case_differs",
       [](Configuration& c) {
         // This check compares names exactly, so 'GitHub' does not match the provider 'github',
         // although ForProvider selects mappings ignoring case. A mapping that ForProvider would
         // find can therefore still stop the server start.
         c.IdentityFederation["github"] = Provider("aud", "sub");
         c.GroupToScopeMapping["devs"] = Group({"GitHub"});
       },
       "GroupToScopeMapping provider 'GitHub' does not match any configured IdentityFederation provider"},
      {"role_provider_unknown",
       [](Configuration& c) {
         c.RoleToScopeMapping["admins"] = {"admin", {"gitlab"}, {"global:admin"}};
       },
       "RoleToScopeMapping provider 'gitlab' does not match any configured IdentityFederation provider"},
      {"group_checked_before_role",
       [](Configuration& c) {
         // Both mappings name an unknown provider. The group mapping is reported although the role
         // mapping was set first, which fixes the order of the two checks.
         c.RoleToScopeMapping["admins"] = {"admin", {"gitlab"}, {"global:admin"}};
         c.GroupToScopeMapping["devs"] = Group({"bitbucket"});
       },
       "GroupToScopeMapping provider 'bitbucket' does not match any configured IdentityFederation provider"},
      {"issuer_without_scope_source",
       [](Configuration& c) { c.OpenIDConnect.Issuer = "https://idp.example"; },
       "[OpenIDConnect] section has no way to determine user scopes: must define RoleClaim, Scope, or a separate "
       "GroupToScopeMapping section"},
      {"issuer_with_scope_list",
       [](Configuration& c) {
         // A scope list in the section is enough by itself; neither a role claim nor a mapping is
         // needed.
         c.OpenIDConnect.Issuer = "https://idp.example";
         c.OpenIDConnect.Scope = {"blocklist:read"};
       },
       ""},
      {"issuer_with_own_group_mapping",
       [](Configuration& c) {
         // With no providers listed the mapping belongs to the OpenID Connect provider, so it
         // counts as that section's scope source.
         c.OpenIDConnect.Issuer = "https://idp.example";
         c.GroupToScopeMapping["devs"] = Group({});
       },
       ""},
      {"issuer_role_mapping_does_not_count",
       [](Configuration& c) {
         // This mapping has no providers either and so belongs to the OpenID Connect provider, yet
         // only group mappings count as a scope source.
         c.OpenIDConnect.Issuer = "https://idp.example";
         c.RoleToScopeMapping["admins"] = {"admin", {}, {"global:admin"}};
       },
       "[OpenIDConnect] section has no way to determine user scopes: must define RoleClaim, Scope, or a separate "
       "GroupToScopeMapping section"},
      {"issuer_group_mapping_of_other_provider_does_not_count",
       [](Configuration& c) {
         c.OpenIDConnect.Issuer = "https://idp.example";
         // The provider gh has to exist, or the unknown provider name would be reported first. It
         // also has its own role claim, so the OpenID Connect section is the only one left without
         // a source.
         c.IdentityFederation["gh"] = Provider("aud", "sub");
         c.GroupToScopeMapping["devs"] = Group({"gh"});
       },
       "[OpenIDConnect] section has no way to determine user scopes: must define RoleClaim, Scope, or a separate "
       "GroupToScopeMapping section"},
      {"federation_without_scope_source",
       [](Configuration& c) { c.IdentityFederation["gh"] = Provider("aud", "sub", ""); },
       "[IdentityFederation \"gh\"] section has no way to determine user scopes: must define RoleClaim, Scope, or a "
       "separate GroupToScopeMapping section for this provider"},
      {"federation_named_by_group_mapping",
       [](Configuration& c) {
         // gh has no role claim and no scopes, so it depends on the mapping below, where it is the
         // second name listed. The provider 'other' is there so that every name in the mapping is
         // known, and its subject differs to avoid a duplicate pair.
         c.IdentityFederation["gh"] = Provider("aud", "sub", "");
         c.GroupToScopeMapping["devs"] = Group({"other", "gh"});
         c.IdentityFederation["other"] = Provider("aud", "sub2");
       },
       ""},
      {"federation_with_scope_list",
       [](Configuration& c) {
         c.IdentityFederation["gh"] = Provider("aud", "sub", "");
         c.IdentityFederation["gh"].Scope = {"repos:read:cran"};
       },
       ""},
      {"federation_unowned_group_mapping_does_not_count",
       [](Configuration& c) {
         // A mapping without providers serves the OpenID Connect provider only; it does not act as
         // a fallback for federated ones.
         c.IdentityFederation["gh"] = Provider("aud", "sub", "");
         c.GroupToScopeMapping["devs"] = Group({});
       },
       "[IdentityFederation \"gh\"] section has no way to determine user scopes: must define RoleClaim, Scope, or a "
       "separate GroupToScopeMapping section for this provider"},
      {"scopes_last", [](Configuration& c) { c.OpenIDConnect.Scope = {"Global:Admin"}; },
       "OpenIDConnect.Scope validation failed: invalid scope 'Global:Admin': not a valid scope"},
      {"scope_sources_before_scopes",
       [](Configuration& c) {
         // The invalid scope would fail the last step, but the missing scope source of gh is found
         // before that and hides it.
         c.OpenIDConnect.Scope = {"bogus"};
         c.IdentityFederation["gh"] = Provider("aud", "sub", "");
       },
       "[IdentityFederation \"gh\"] section has no way to determine user scopes: must define RoleClaim, Scope, or a "
       "separate GroupToScopeMapping section for this provider"},
  };
  for (const Case& tc : cases) {
    // Each row gets its own configuration because the resolution modifies it, and settings filled
    // in by one row must not reach the next.
    Configuration c = NewDefaultConfiguration();
    tc.set(c);
    Error err = resolveAuthentication(c, FakeResolve);
    // An Error tests true when it holds a failure. The whole text is compared, including the
    // prefixes that each step puts before the inner error.
    EXPECT_EQ(err ? err.Message() : "", tc.error) << tc.name;
  }
}

TEST_F(AuthValidation, ResolutionFillsSettings) {
  Configuration c = NewDefaultConfiguration();
  // Zero stands for "not set" and is replaced by the default of 12 hours checked below.
  c.OpenIDConnect.MaxAuthenticationAge.ns = 0;
  c.OpenIDConnect.ClientSecretFile = "secret.txt";
  IdentityFederationConfig own = Provider("aud", "own");
  // These values all differ from the defaults expected for the plain provider, so an overwrite of
  // a setting that was already given would show up in the comparison.
  own.GroupsClaim = "teams";
  own.UsernameClaim = "login";
  own.UniqueIdClaim = "oid";
  own.TokenLifetime.ns = 5 * kHour;
  c.IdentityFederation["custom"] = own;
  c.IdentityFederation["plain"] = Provider("aud", "plain");
  ASSERT_FALSE(resolveAuthentication(c, FakeResolve));

  EXPECT_EQ(c.OpenIDConnect.MaxAuthenticationAge.ns, 12 * kHour);
  EXPECT_EQ(c.OpenIDConnect.ClientSecretFile, "/root/secret.txt");
  EXPECT_EQ(c.Authentication.DeviceAuthType, "internal");
  // Compares the entire struct, so it also catches a change to a field that this test does not
  // list.
  EXPECT_EQ(c.IdentityFederation["custom"], own);
  // The map entry itself was completed in place; this provider left its claims and token lifetime
  // unset, so each one checked here is a default.
  const IdentityFederationConfig& plain = c.IdentityFederation["plain"];
  EXPECT_EQ(plain.GroupsClaim, "groups");
  EXPECT_EQ(plain.UsernameClaim, "preferred_username");
  EXPECT_EQ(plain.UniqueIdClaim, "sub");
  EXPECT_EQ(plain.TokenLifetime.ns, kHour);
  // An exact comparison: a successful resolution logs this one line and nothing else, and it
  // carries the concrete type, not the configured one.
  EXPECT_EQ(Logged(), "level=DEBUG msg=\"Device authentication\" type=internal\n");
}

TEST_F(AuthValidation, SessionAgeAndDeviceType) {
  // The rows trace two rules. Age: required login forces 0 even when 3 hours are set, 0 without it
  // becomes 12 hours, and other values stay, negative ones included. Type: "auto" becomes
  // "external" with an issuer and "internal" without one, while explicit types are kept.
  struct {
    bool require_login;
    int64_t age;
    std::string issuer;
    std::string type;
    int64_t want_age;
    std::string want_type;
  } cases[] = {
      {true, 3 * kHour, "", "auto", 0, "internal"},  // a login on every request: no session age
      {false, 3 * kHour, "https://idp", "auto", 3 * kHour, "external"},
      {false, 0, "https://idp", "internal", 12 * kHour, "internal"},
      {false, -kHour, "", "off", -kHour, "off"},
  };
  for (const auto& tc : cases) {
    Configuration c = NewDefaultConfiguration();
    c.OpenIDConnect.RequireLogin = tc.require_login;
    c.OpenIDConnect.MaxAuthenticationAge.ns = tc.age;
    c.OpenIDConnect.Issuer = tc.issuer;
    // Needed by the rows with an issuer, which would otherwise fail for lack of a scope source.
    // The rows without an issuer are not affected.
    c.OpenIDConnect.RoleClaim = "roles";
    c.Authentication.DeviceAuthType = tc.type;
    ASSERT_FALSE(resolveAuthentication(c, FakeResolve)) << tc.type;
    EXPECT_EQ(c.OpenIDConnect.MaxAuthenticationAge.ns, tc.want_age) << tc.type;
    EXPECT_EQ(c.Authentication.DeviceAuthType, tc.want_type) << tc.type;
  }
}

// There is no rollback: a caller that gets an error holds a partly completed configuration.
TEST_F(AuthValidation, EarlyStepsStayAppliedWhenLaterStepFails) {
  Configuration c = NewDefaultConfiguration();
  c.OpenIDConnect.RequireLogin = true;
  c.IdentityFederation["gh"] = Provider("aud", "sub");
  // No provider is called "nobody", so resolution fails at the mapping names, after the session
  // age, device type and claim defaults have been written.
  c.GroupToScopeMapping["devs"] = Group({"nobody"});
  ASSERT_TRUE(resolveAuthentication(c, FakeResolve));
  EXPECT_EQ(c.OpenIDConnect.MaxAuthenticationAge.ns, 0);
  EXPECT_EQ(c.Authentication.DeviceAuthType, "internal");
  EXPECT_EQ(c.IdentityFederation["gh"].GroupsClaim, "groups");
}

TEST(ScopeTexts, OneErrorPerInvalidScopeInOrder) {
  // Empty entries are tolerated: "a,,b" and even a lone comma pass, as does a name surrounded by
  // blanks. What fails is a prefix followed by nothing or only by whitespace, as the second half
  // of the test shows.
  const std::vector<std::string> valid = {
      "repos:read:cran",   "repos:read:a,,b", "repos:read:,",    "repos:read: x ", "sources:write:pypi",
      "sources:write:,",   "metadata:admin",  "global:admin",    "blocklist:admin", "blocklist:read",
  };
  EXPECT_TRUE(validateScopes(valid).empty());

  std::vector<std::string> messages;
  // Nine texts give eight errors, since "global:admin" is valid and leaves no gap or placeholder.
  // Matching is exact: upper case, a trailing blank or a prefix without its final colon makes a
  // text "not a valid scope".
  for (const Error& err : validateScopes({"repos:read:", "global:admin", "repos:read: \t", "sources:write:",
                                          "sources:write:  ", "GLOBAL:ADMIN", "repos:read", "", "global:admin "}))
    messages.push_back(err.Message());
  // The messages quote each text exactly as written, with its tab or trailing blanks, so the
  // reader can see what was wrong.
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "invalid scope 'repos:read:': no repositories specified",
                          "invalid scope 'repos:read: \t': no repositories specified",
                          "invalid scope 'sources:write:': no sources specified",
                          "invalid scope 'sources:write:  ': no sources specified",
                          "invalid scope 'GLOBAL:ADMIN': not a valid scope",
                          "invalid scope 'repos:read': not a valid scope",
                          "invalid scope '': not a valid scope",
                          "invalid scope 'global:admin ': not a valid scope",
                      }));
}

TEST(ScopeTexts, ConfigurationGathersSortedErrors) {
  Configuration c = NewDefaultConfiguration();
  EXPECT_FALSE(ValidateScopes(c));

  // The invalid scopes stand in the opposite order to the expected lines: 'nope' sorts before
  // 'repos:read:', so sorting also applies within one mapping.
  c.GroupToScopeMapping["b-devs"] = {"devs", {}, {"repos:read:", "nope"}};
  // An empty scope list is an error for a mapping, while the empty lists of the default OpenID
  // Connect section pass in the first check of this test.
  c.GroupToScopeMapping["a-empty"] = {"empty", {}, {}};
  c.GroupToScopeMapping["c-fine"] = {"fine", {}, {"global:admin"}};
  Error err = ValidateScopes(c);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(),
            "GroupToScopeMapping[a-empty] must have at least one scope\n"
            "GroupToScopeMapping[b-devs].Scope validation failed: invalid scope 'nope': not a valid scope\n"
            "GroupToScopeMapping[b-devs].Scope validation failed: invalid scope 'repos:read:': no repositories "
            "specified");
  // The causes follow the sorted order of the lines, so index 1 below is the 'nope' error.
  ASSERT_EQ(err.Causes().size(), 3u);
  // Each line is its own error, still wrapping the scope error it came from.
  EXPECT_EQ(err.Causes()[1].Unwrap().Message(), "invalid scope 'nope': not a valid scope");

  c.OpenIDConnect.Scope = {"x"};
  // This provider has no audience or subject, which does not matter here: ValidateScopes looks at
  // scope lists and leaves the patterns to other checks.
  c.IdentityFederation["gh"].Scope = {"sources:write:"};
  c.RoleToScopeMapping["admins"] = {"admin", {}, {}};
  // Only the capitalised second entry is reported; a valid scope in the same list neither hides it
  // nor adds a line.
  c.RoleToScopeMapping["readers"] = {"reader", {}, {"blocklist:read", "Blocklist:read"}};
  // The three earlier problems are still present, so the result has seven lines. They sort by
  // section name first: group mappings, federation, OpenID Connect, then role mappings.
  err = ValidateScopes(c);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(),
            "GroupToScopeMapping[a-empty] must have at least one scope\n"
            "GroupToScopeMapping[b-devs].Scope validation failed: invalid scope 'nope': not a valid scope\n"
            "GroupToScopeMapping[b-devs].Scope validation failed: invalid scope 'repos:read:': no repositories "
            "specified\n"
            "IdentityFederation[gh].Scope validation failed: invalid scope 'sources:write:': no sources specified\n"
            "OpenIDConnect.Scope validation failed: invalid scope 'x': not a valid scope\n"
            "RoleToScopeMapping[admins] must have at least one scope\n"
            "RoleToScopeMapping[readers].Scope validation failed: invalid scope 'Blocklist:read': not a valid scope");
}

TEST(Patterns, AudienceAndSubject) {
  OpenIDConnectConfig oidc;
  // The dot and the plus are both regular expression operators, so this client id tells literal
  // matching from pattern matching: unescaped, the dot would accept "appxexample" and the plus
  // would accept "examplee1".
  oidc.ClientId = "app.example+1";
  auto audience = AudienceRegex(oidc);
  ASSERT_TRUE(audience->ok());
  // PartialMatch searches anywhere in the text, so the refusals of "xapp.example+1" and
  // "app.example+1x" below can only come from anchors in the pattern itself.
  EXPECT_TRUE(RE2::PartialMatch("app.example+1", *audience));
  // Matched whole and literally: no metacharacter keeps its meaning.
  for (const char* other : {"appxexample+1", "app.examplee1", "xapp.example+1", "app.example+1x"})
    EXPECT_FALSE(RE2::PartialMatch(other, *audience)) << other;

  // The doubled backslash is C++ escaping; the pattern holds \d+, a Perl class for digits.
  IdentityFederationConfig p = Provider("api://app-\\d+", "repo:org/.*");
  ASSERT_FALSE(ValidateAudience(p));
  ASSERT_FALSE(ValidateSubject(p));
  // Used as written: unanchored, Perl classes, leftmost-first.
  EXPECT_TRUE(RE2::PartialMatch("x api://app-42 y", *AudienceRegex(p)));
  // The regex is a temporary, which lives until the end of the full expression and so outlasts the
  // match.
  EXPECT_TRUE(RE2::PartialMatch("repo:org/name:ref", *SubjectRegex(p)));
  std::string got;
  // Tells the two matching rules apart: leftmost-first takes the first alternative and captures
  // "a", while leftmost-longest would capture "ab".
  EXPECT_TRUE(RE2::PartialMatch("abc", *SubjectRegex(Provider("a", "(a|ab)")), &got));
  EXPECT_EQ(got, "a");

  const struct {
    const char* pattern;
    const char* error;
  } bad[] = {
      {"a)", "error parsing regexp: unexpected ): `a)`"},
      {"x**", "error parsing regexp: invalid nested repetition operator: `**`"},
      {"*", "error parsing regexp: missing argument to repetition operator: `*`"},
      {"\\q", "error parsing regexp: invalid escape sequence: `\\q`"},
  };
  // The message is compared without a provider name or "invalid Subject claim" prefix; those
  // appear only in the errors of the whole resolution.
  for (const auto& tc : bad) {
    Error err = ValidateSubject(Provider("aud", tc.pattern));
    EXPECT_EQ(err ? err.Message() : "", tc.error) << tc.pattern;
  }
}

TEST(ClientSecret, SettingOrFile) {
  testing::TempDir dir;
  // The blanks and newline around the text show that the file content is trimmed on both sides,
  // giving "s3cret".
  std::string plain_file = dir.Write("plain", "  s3cret\n");
  std::string key_text(1024, 'a');
  auto key = crypt::NewKeyFromBytes(key_text);
  ASSERT_TRUE(key.ok());
  std::string payload = *(*key)->EncryptBytes("decrypted");
  // The added newline imitates a file saved by an editor; the file_encrypted row expects the
  // payload to decrypt all the same.
  std::string payload_file = dir.Write("payload", payload + "\n");

  // The encrypted rows use one payload with and without the key. With it the result is
  // "decrypted"; without it the payload text itself is returned as the secret, and no error is
  // raised.
  const struct {
    const char* name;
    std::string setting;
    std::string file;
    std::shared_ptr<const crypt::Key> key;
    std::string secret;
    std::string error;
  } cases[] = {
      {"neither", "", "", *key, "", ""},
      {"setting_plain_without_key", "abc", "", nullptr, "abc", ""},
      {"setting_encrypted", payload, "", *key, "decrypted", ""},
      {"file_trimmed", "", plain_file, nullptr, "s3cret", ""},
      {"file_encrypted", "", payload_file, *key, "decrypted", ""},
      {"file_encrypted_without_key", "", payload_file, nullptr, payload, ""},
      {"both", "abc", plain_file, nullptr, "",
       "OIDC Configuration: Both ClientSecret and ClientSecretFile are defined; use only one"},
      {"missing_file", "", dir / "none", nullptr, "",
       "OIDC Configuration: Could not load the ClientSecretFile: open " + (dir / "none") +
           ": no such file or directory"},
  };
  for (const auto& tc : cases) {
    OpenIDConnectConfig oidc;
    oidc.ClientSecret.SetValue(tc.setting);
    oidc.ClientSecret.DisableNotice = true;
    oidc.ClientSecretFile = tc.file;
    Result<std::string> got = LoadClientSecret(oidc, tc.key);
    EXPECT_EQ(got.ok() ? "" : got.error().Message(), tc.error) << tc.name;
    // The value may be read only when the result is ok, so failing rows compare just their
    // message.
    if (got.ok()) {
      EXPECT_EQ(*got, tc.secret) << tc.name;
    }
  }
}

// A plain secret read from the file with a key at hand is reported like one written in the setting,
// under the setting's own name.
TEST_F(AuthValidation, PlainSecretFromFileWarnsForTheSetting) {
  testing::TempDir dir;
  // The key is what makes the warning possible: "plain" does not decrypt with it, so the text is
  // used as written and reported.
  auto key = crypt::NewKeyFromBytes(std::string(1024, 'b'));
  ASSERT_TRUE(key.ok());
  OpenIDConnectConfig oidc;
  // The warning must carry this location rather than the file's path, so the administrator is
  // pointed to the setting.
  oidc.ClientSecret.Location = "AuthFileTest.ClientSecret";
  oidc.ClientSecretFile = dir.Write("secret", "plain\n");
  Result<std::string> got = LoadClientSecret(oidc, *key);
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_EQ(*got, "plain");
  // Searches for parts of the log instead of comparing all of it, so the wording of the warning
  // can change without breaking the test.
  EXPECT_NE(Logged().find("level=WARN"), std::string::npos) << Logged();
  EXPECT_NE(Logged().find("'AuthFileTest.ClientSecret'"), std::string::npos) << Logged();
}

TEST(ScopeMappings, ForProvider) {
  GroupToScopeMappingMap groups = {
      {"own", Group({})},
      {"gh", Group({"GitHub"})},
      {"both", Group({"gitlab", "github"})},
      {"kelvin", Group({"\u212Aey"})},  // the Kelvin sign folds to K
  };
  // Reduces a selection to its subsection names. A map iterates in key order, so "both" comes
  // before "gh" in the expectations whatever the order of insertion.
  const auto names = [](const auto& selected) {
    std::vector<std::string> out;
    for (const auto& [name, mapping] : selected) out.push_back(name);
    return out;
  };
  // The empty name selects only mappings without providers; it is not a wildcard for all of them.
  EXPECT_EQ(names(ForProvider(groups, "")), std::vector<std::string>{"own"});
  // "both" is found through its second provider, so the whole list is searched, and 'GitHub'
  // matches despite its capitals.
  EXPECT_EQ(names(ForProvider(groups, "github")), (std::vector<std::string>{"both", "gh"}));
  EXPECT_EQ(names(ForProvider(groups, "GITLAB")), std::vector<std::string>{"both"});
  // Plain ASCII lower-casing would miss this one: the mapping's name starts with a non-ASCII
  // character that equals "k" only under Unicode case folding.
  EXPECT_EQ(names(ForProvider(groups, "key")), std::vector<std::string>{"kelvin"});
  EXPECT_TRUE(ForProvider(groups, "bitbucket").empty());
  // The selection points at the configured mappings rather than copying them.
  EXPECT_EQ(ForProvider(groups, "github").at("gh"), &groups.at("gh"));

  // Role mappings follow the same selection rules as group mappings; the middle member is the
  // provider list.
  RoleToScopeMappingMap roles = {{"own", {"r", {}, {"global:admin"}}}, {"gh", {"r", {"GitHub"}, {"global:admin"}}}};
  EXPECT_EQ(names(ForProvider(roles, "")), std::vector<std::string>{"own"});
  EXPECT_EQ(names(ForProvider(roles, "github")), std::vector<std::string>{"gh"});
}

}  // namespace
}  // namespace qv::config

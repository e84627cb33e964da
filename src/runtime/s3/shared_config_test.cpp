#include "runtime/s3/shared_config.h"

#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/testing/temp_dir.h"
#include "foundation/testing/http_double.h"

namespace qv::s3 {
namespace {

using EndpointDouble = qv::testing::HttpDouble;

constexpr const char* kCredsJson =
    R"({"AccessKeyId":"AKMETA","SecretAccessKey":"SKMETA","Token":"TKMETA","Expiration":"2099-01-01T00:00:00Z"})";

struct ChainCase {
  const char* name;
  std::map<std::string, std::string> env;  // HOME is the case's temporary folder
  const char* config;                      // ~/.aws/config, or nullptr
  const char* credentials;                 // ~/.aws/credentials, or nullptr
  std::string profile;
  // Expected: an error text fragment, or the region and the access key of the credentials.
  const char* error;
  const char* region;
  const char* access_key;
  const char* session_token;
};

TEST(SharedConfig, ChainOfEnvironmentsAndFiles) {
  EndpointDouble meta;
  meta.Answer("PUT /latest/api/token", 200, "imds-session");
  meta.Answer("GET /latest/meta-data/iam/security-credentials/", 200, "the-role\n");
  meta.Answer("GET /latest/meta-data/iam/security-credentials/the-role", 200, kCredsJson);
  meta.Answer("GET /container/creds", 200,
              R"({"AccessKeyId":"AKCONT","SecretAccessKey":"SKCONT","Token":"TKCONT"})");
  meta.Answer("POST /", 200,
              "<AssumeRoleWithWebIdentityResponse><AssumeRoleWithWebIdentityResult><Credentials>"
              "<AccessKeyId>AKWEB</AccessKeyId><SecretAccessKey>SKWEB</SecretAccessKey>"
              "<SessionToken>TKWEB</SessionToken><Expiration>2099-01-01T00:00:00Z</Expiration>"
              "</Credentials></AssumeRoleWithWebIdentityResult></AssumeRoleWithWebIdentityResponse>");

  const char* two_profiles = "[default]\nregion = eu-west-1\n\n[profile dev]\nregion = ap-south-1\n";
  const char* keys = "[default]\naws_access_key_id = AKFILE\naws_secret_access_key = SKFILE\n\n"
                     "# a comment\n[dev]\naws_access_key_id=AKDEV\naws_secret_access_key=SKDEV\naws_session_token=TKDEV\n";
  const ChainCase cases[] = {
      {"environment keys win over files", {{"AWS_ACCESS_KEY_ID", "AKENV"}, {"AWS_SECRET_ACCESS_KEY", "SKENV"},
        {"AWS_SESSION_TOKEN", "TKENV"}, {"AWS_REGION", "us-west-2"}}, two_profiles, keys, "", nullptr, "us-west-2", "AKENV", "TKENV"},
      {"default profile from both files", {}, two_profiles, keys, "", nullptr, "eu-west-1", "AKFILE", ""},
      {"named profile", {}, two_profiles, keys, "dev", nullptr, "ap-south-1", "AKDEV", "TKDEV"},
      {"AWS_PROFILE names the profile", {{"AWS_PROFILE", "dev"}}, two_profiles, keys, "", nullptr, "ap-south-1", "AKDEV", "TKDEV"},
      {"AWS_DEFAULT_REGION below AWS_REGION", {{"AWS_DEFAULT_REGION", "ca-central-1"}}, two_profiles, keys, "", nullptr,
       "ca-central-1", "AKFILE", ""},
      {"keys in the config file", {}, "[profile x]\naws_access_key_id = AKCFG\naws_secret_access_key = SKCFG\n", nullptr,
       "x", nullptr, "", "AKCFG", ""},
      {"missing named profile is an error", {}, two_profiles, keys, "nope", "shared config profile \"nope\" not found",
       nullptr, nullptr, nullptr},
      {"missing AWS_PROFILE profile is an error", {{"AWS_PROFILE", "nope"}}, nullptr, nullptr, "",
       "shared config profile \"nope\" not found", nullptr, nullptr, nullptr},
      {"malformed file is an error", {}, "[default\nregion = x\n", nullptr, "", "unterminated section header", nullptr,
       nullptr, nullptr},
      {"missing default falls through to instance metadata", {}, nullptr, nullptr, "", nullptr, "", "AKMETA", "TKMETA"},
      {"container endpoint", {{"AWS_CONTAINER_CREDENTIALS_RELATIVE_URI", "/container/creds"}}, nullptr, nullptr, "",
       nullptr, "", "AKCONT", "TKCONT"},
      {"container full address must be loopback over http",
       {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", "http://example.invalid/creds"}}, nullptr, nullptr, "",
       "must use https or a loopback host", nullptr, nullptr, nullptr},
      {"container full address that does not parse shows no password",
       {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", "http://u:Sk7/x@127.0.0.1:9/c"}}, nullptr, nullptr, "",
       "AWS_CONTAINER_CREDENTIALS_FULL_URI: parse \"http://u:***@127.0.0.1:9/c\": invalid port \":***\" after host",
       nullptr, nullptr, nullptr},
      {"web identity", {{"AWS_WEB_IDENTITY_TOKEN_FILE", "TOKENFILE"}, {"AWS_ROLE_ARN", "arn:role"}}, nullptr, nullptr, "",
       nullptr, "", "AKWEB", "TKWEB"},
      {"instance metadata disabled", {{"AWS_EC2_METADATA_DISABLED", "true"}}, nullptr, nullptr, "",
       "instance metadata endpoint is disabled", "", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qv::testing::TempDir home;
    if (c.config) home.Write(".aws/config", c.config);
    if (c.credentials) home.Write(".aws/credentials", c.credentials);
    std::string token_file = home.Write("token", "the-web-token\n");
    std::map<std::string, std::string> env = c.env;
    env["HOME"] = home.path();
    for (auto& [k, v] : env)
      if (v == "TOKENFILE") v = token_file;
    LoadOptions o;
    o.profile = c.profile;
    o.env = [&env](const std::string& n) -> std::optional<std::string> {
      auto it = env.find(n);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    o.instance_metadata_endpoint = meta.Url();
    o.container_endpoint = meta.Url();
    o.sts_endpoint = meta.Url();
    auto cfg = LoadSharedConfig(o);
    Result<Credentials> creds = Error::New("not loaded");
    if (cfg) creds = cfg->credentials->Retrieve(sync::Context());
    if (c.error) {
      std::string text = cfg ? creds.error().Message() : cfg.error().Message();
      EXPECT_FALSE(cfg && creds);
      EXPECT_NE(text.find(c.error), std::string::npos) << text;
      continue;
    }
    ASSERT_TRUE(cfg) << cfg.error().Message();
    ASSERT_TRUE(creds) << creds.error().Message();
    EXPECT_EQ(cfg->region, c.region);
    EXPECT_EQ(creds->access_key_id, c.access_key);
    EXPECT_EQ(creds->session_token, c.session_token);
  }
  // The metadata endpoint was asked with a session token, and the web identity token went in a body.
  bool token_used = false, web_token_in_body = false;
  for (const auto& r : meta.Log()) {
    token_used |= r.rfind("GET /latest/meta-data/iam/security-credentials/the-role", 0) == 0 &&
                  r.find("X-aws-ec2-metadata-token: imds-session") != std::string::npos;
    web_token_in_body |= r.rfind("POST / ", 0) == 0 && r.find("WebIdentityToken=the-web-token") != std::string::npos;
  }
  EXPECT_TRUE(token_used);
  EXPECT_TRUE(web_token_in_body);
}

TEST(SharedConfig, FetchedCredentialsAreCachedUntilNearExpiry) {
  EndpointDouble meta;
  meta.Answer("GET /c", 200, R"({"AccessKeyId":"A","SecretAccessKey":"S","Expiration":"2030-01-01T00:10:00Z"})");
  std::map<std::string, std::string> env{{"AWS_CONTAINER_CREDENTIALS_FULL_URI", meta.Url() + "/c"},
                                         {"AWS_CONTAINER_AUTHORIZATION_TOKEN", "Bearer x"}, {"HOME", "/nonexistent"}};
  time::Time now = time::Time::Date(2030, 1, 1, 0, 0, 0, 0, time::Zone::UTC());
  LoadOptions o;
  o.env = [&env](const std::string& n) -> std::optional<std::string> {
    auto it = env.find(n);
    return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  o.now = [&now] { return now; };
  auto cfg = LoadSharedConfig(o);
  ASSERT_TRUE(cfg) << cfg.error().Message();
  ASSERT_TRUE(cfg->credentials->Retrieve({}));
  ASSERT_TRUE(cfg->credentials->Retrieve({}));
  EXPECT_EQ(meta.Log().size(), 1u);
  now = now.Add(int64_t{6} * 60 * 1'000'000'000);  // within five minutes of the expiry
  ASSERT_TRUE(cfg->credentials->Retrieve({}));
  EXPECT_EQ(meta.Log().size(), 2u);
  EXPECT_NE(meta.Log()[0].find("Authorization: Bearer x"), std::string::npos);
}

}  // namespace
}  // namespace qv::s3

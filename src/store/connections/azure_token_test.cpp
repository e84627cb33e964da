#include "store/connections/azure_token.h"

#include <gtest/gtest.h>

#include "foundation/testing/http_double.h"
#include "foundation/testing/loopback.h"
#include "http/http_test_support.h"
#include "store/connections/test_config.h"
#include "store/sql/databases_test_support.h"
#include "tests/support/fake_server.h"
#include "tests/support/pg_test_db.h"

namespace qv::connections {
namespace {

// A token endpoint on a loopback port: every request gets the one scripted answer; bodies are kept.
class FakeTokenEndpoint : public qv::testing::HttpDouble {
 public:
  FakeTokenEndpoint(int status, std::string body) { Answer("POST /tenant/oauth2/v2.0/token", status, std::move(body)); }
  std::string URL() const { return Url() + "/tenant/oauth2/v2.0/token"; }
};

std::shared_ptr<config::AzureClientSettings> Client(const std::string& url) {
  auto s = std::make_shared<config::AzureClientSettings>();
  s->ClientID = "app-id";
  s->ClientSecret = "cl!ent secret";
  s->TokenURL = url;
  s->Scopes = {std::string(config::kAzureDatabaseResource) + "/.default"};
  return s;
}

TEST(AzureToken, NoClientNoHook) { EXPECT_FALSE(MaybeUpdateBeforeConnect(nullptr)); }

TEST(AzureToken, HookSetsTheTokenAsPasswordAndKeepsIt) {
  FakeTokenEndpoint endpoint(200, R"({"token_type":"Bearer","expires_in":3599,"access_token":"tok-123"})");
  BeforeConnect hook = MaybeUpdateBeforeConnect(Client(endpoint.URL()));
  ASSERT_TRUE(hook);
  for (int i = 0; i < 2; ++i) {
    std::map<std::string, std::string> params{{"user", "u"}, {"password", "old"}};
    ASSERT_FALSE(hook(sync::Background(), params));
    EXPECT_EQ(params["password"], "tok-123");
    EXPECT_EQ(params["user"], "u");
  }
  auto bodies = endpoint.Bodies();
  ASSERT_EQ(bodies.size(), 1u) << "an unexpired token is reused";
  EXPECT_EQ(bodies[0],
            "client_id=app-id&client_secret=cl%21ent+secret&grant_type=client_credentials"
            "&scope=https%3A%2F%2Fossrdbms-aad.database.windows.net%2F.default");
}

TEST(AzureToken, FailuresNameTheCauseButNotTheSecret) {
  struct Case {
    int status;
    std::string body, want;
  } cases[] = {
      {401, R"({"error":"invalid_client cl!ent secret"})",
       "unable to acquire Azure credentials: oauth2: cannot fetch token: status 401: invalid_client xxxxx"},
      {200, R"({"token_type":"Bearer"})", "unable to acquire Azure credentials: oauth2: server response missing access_token"},
  };
  for (const Case& k : cases) {
    FakeTokenEndpoint endpoint(k.status, k.body);
    std::map<std::string, std::string> params;
    Error err = MaybeUpdateBeforeConnect(Client(endpoint.URL()))(sync::Background(), params);
    EXPECT_EQ(err.Message(), k.want);
    EXPECT_EQ(params.count("password"), 0u);
  }
}

// The token endpoint is reached by the transport's rules: proxies and certificates from the
// environment it is given, a loopback endpoint never through a proxy.
TEST(AzureToken, EndpointReachedByTheEnvironmentsProxyAndCertificateRules) {
  FakeTokenEndpoint plain(200, R"({"access_token":"tok-plain","expires_in":3600})");
  qv::testing::FakeServerOptions tls_options;
  tls_options.tls = true;
  qv::testing::FakeServer tls(tls_options);
  ASSERT_TRUE(tls.ok());
  tls.Answer("POST", "/tenant/oauth2/v2.0/token", {{"status", 200}, {"json", {{"access_token", "tok-tls"}}}});
  const std::string tls_url = tls.TlsUrl() + "/tenant/oauth2/v2.0/token";
  const std::string refused = "127.0.0.1:" + std::to_string(qv::testing::ClosedLoopbackPort());
  const std::string remote = "http://login.example.invalid/tenant/oauth2/v2.0/token";
  struct Case {
    std::string name, url;
    std::map<std::string, std::string> env;
    std::string token, error;
  } cases[] = {
      {"loopback is not proxied", plain.URL(), {{"HTTP_PROXY", "http://" + refused}}, "tok-plain", ""},
      {"a remote endpoint goes through the proxy", remote, {{"http_proxy", "http://" + refused}}, "",
       "Post \"" + remote + "\": proxyconnect tcp: dial tcp " + refused + ": connect: connection refused"},
      {"SSL_CERT_FILE is trusted", tls_url, {{"SSL_CERT_FILE", tls.ca_file()}}, "tok-tls", ""},
      {"the system's certificates alone", tls_url, {}, "", "tls: failed to verify certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http::Settings transport;
    transport.env = http::testing::FixedEnv(c.env);
    TokenSource source(Client(c.url), std::move(transport));
    Result<std::string> token = source.Token(sync::Background());
    if (c.error.empty()) {
      ASSERT_TRUE(token) << token.error().Message();
      EXPECT_EQ(*token, c.token);
    } else {
      ASSERT_FALSE(token);
      EXPECT_NE(token.error().Message().find(c.error), std::string::npos) << token.error().Message();
    }
  }
}

TEST(AzureToken, RoleWhosePasswordIsTheTokenLogsIn) {
  QV_PG_TEST_DB_OR_SKIP(admin);
  const std::string role = "qv_token_" + std::to_string(::getpid());
  const std::string token = "eyJ0b2tlbiI6InRlc3QifQ.fake-" + role;
  admin.Exec("CREATE ROLE qv_password_login NOLOGIN");  // may exist already
  ASSERT_EQ(admin.Exec("DROP ROLE IF EXISTS " + role), "");
  ASSERT_EQ(admin.Exec("CREATE ROLE " + role + " LOGIN PASSWORD '" + token + "' IN ROLE qv_password_login"), "");

  auto p = testing::PgParams(qv::testing::PgTestDb::ConnString());
  std::string conninfo = "host=127.0.0.1 port=" + p["port"] + " dbname=postgres user=" + role + " sslmode=disable";
  FakeTokenEndpoint endpoint(200, R"({"access_token":")" + token + R"(","expires_in":3600})");
  auto open = [&](bool with_hook) {
    Result<sql::PgConnConfig> config = sql::ParsePgConnString(conninfo);
    EXPECT_TRUE(config);
    if (with_hook) config->before_connect = MaybeUpdateBeforeConnect(Client(endpoint.URL()));
    auto opened = sql::OpenPostgres(std::move(*config));
    std::unique_ptr<sql::DB> db = std::move(*opened);
    Error err = db->Ping(sync::Background());
    std::string user;
    if (!err) err = db->Get(sync::Background(), sql::Into(user), "SELECT current_user");
    IgnoreError(db->Close(), "a test store's closing errors are ignored, as the store's own are");
    return err ? "error: " + err.Message() : user;
  };
  std::string refused = open(false);
  EXPECT_NE(refused.find("password"), std::string::npos) << refused;
  EXPECT_EQ(open(true), role);
  admin.Exec("DROP ROLE IF EXISTS " + role);
}

}  // namespace
}  // namespace qv::connections

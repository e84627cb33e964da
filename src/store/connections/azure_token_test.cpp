#include "store/connections/azure_token.h"

#include <gtest/gtest.h>

#include "store/connections/test_config.h"
#include "store/sql/databases_test_support.h"
#include "tests/support/pg_test_db.h"
#include "foundation/testing/http_double.h"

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
            "grant_type=client_credentials&client_id=app-id&client_secret=cl%21ent+secret"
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
    db->Close();
    return err ? "error: " + err.Message() : user;
  };
  std::string refused = open(false);
  EXPECT_NE(refused.find("password"), std::string::npos) << refused;
  EXPECT_EQ(open(true), role);
  admin.Exec("DROP ROLE IF EXISTS " + role);
}

}  // namespace
}  // namespace qv::connections

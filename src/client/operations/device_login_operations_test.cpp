// The three device-login operations against the fake server: the forms they send, how they read
// the answers and which failures they pass on as they came.
#include <gtest/gtest.h>

#include "client/client_error.h"
#include "client/client_test_support.h"
#include "client/operations/admin_client.h"
#include "foundation/testing/temp_dir.h"

namespace qv::operations {
namespace {

using nlohmann::json;
using qv::testing::FakeServer;

const Ctx kCtx = sync::Background();

class DeviceLoginOperationsTest : public client::testing::SharedServerTest {
 protected:
  static std::shared_ptr<AdminClient> Client() {
    return NewAdminClient(
        client::testing::ClientFor(*server_, client::testing::Via::kTcp, {}, {}, "api-token", "proxy-token"));
  }
};

TEST_F(DeviceLoginOperationsTest, FormsSentSortedAndEscaped) {
  struct Case {
    std::string name;
    std::function<Error(AdminClient&)> run;
    std::string target, body;
  };
  std::vector<Case> cases = {
      {"init", [](AdminClient& c) { return c.AuthDeviceInit(kCtx, "ch+a/l=").error(); }, "/__api__/device",
       "code_challenge=ch%2Ba%2Fl%3D&code_challenge_method=S256"},
      {"complete", [](AdminClient& c) { return c.AuthDeviceComplete(kCtx, "ver ifier", "dev&code").error(); },
       "/__api__/device_access", "code_verifier=ver+ifier&device_code=dev%26code"},
      {"exchange", [](AdminClient& c) { return c.AuthDeviceTokenExchange(kCtx, "id.tok=en").error(); },
       "/__api__/token",
       "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Atoken-exchange&subject_token=id.tok%3Den&"
       "subject_token_type=urn%3Aietf%3Aparams%3Aoauth%3Atoken-type%3Aid_token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server().ClearLog();
    server().SetScript({{"default", {{"status", 200}, {"json", json::object()}}}});
    EXPECT_FALSE(c.run(*Client()));
    json req = OnlyRequest();
    EXPECT_EQ(req["method"], "POST");
    EXPECT_EQ(req["target"], c.target);
    EXPECT_EQ(req["body"], c.body);
    EXPECT_EQ(FakeServer::Header(req, "Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(FakeServer::Header(req, "X-JQD-Authorization"), "Bearer api-token");
    EXPECT_EQ(FakeServer::Header(req, "Authorization"), "Bearer proxy-token");
  }
}

TEST_F(DeviceLoginOperationsTest, AnswersDecoded) {
  server().Answer("POST", "/__api__/device",
                  {{"status", 200},
                   {"json",
                    {{"device_code", "dc"},
                     {"user_code", "ABCD-EFGH"},
                     {"verification_uri", "https://idp/verify"},
                     {"verification_uri_complete", "https://idp/verify?code=ABCD-EFGH"},
                     {"expires_in", 600},
                     {"interval", 5}}}});
  Result<DeviceAuthResponse> device = Client()->AuthDeviceInit(kCtx, "c");
  ASSERT_TRUE(device) << device.error().Message();
  EXPECT_EQ(device->DeviceCode, "dc");
  EXPECT_EQ(device->UserCode, "ABCD-EFGH");
  EXPECT_EQ(device->VerificationURI, "https://idp/verify");
  EXPECT_EQ(device->VerificationURIComplete, "https://idp/verify?code=ABCD-EFGH");
  EXPECT_EQ(device->ExpiresIn, 600);
  EXPECT_EQ(device->Interval, 5);

  // The older key stands in for an absent or empty verification_uri, never over a given one.
  struct Case {
    json answer;
    std::string uri;
  };
  for (const Case& c : std::vector<Case>{
           {{{"verification_url", "https://old/verify"}}, "https://old/verify"},
           {{{"verification_uri", ""}, {"verification_url", "https://old/verify"}}, "https://old/verify"},
           {{{"verification_uri", "https://new"}, {"verification_url", "https://old"}}, "https://new"},
       }) {
    server().Answer("POST", "/__api__/device", {{"status", 200}, {"json", c.answer}});
    device = Client()->AuthDeviceInit(kCtx, "c");
    ASSERT_TRUE(device) << device.error().Message();
    EXPECT_EQ(device->VerificationURI, c.uri) << c.answer.dump();
  }

  server().Answer(
      "POST", "/__api__/device_access",
      {{"status", 200},
       {"json",
        {{"access_token", "at"}, {"token_type", "Bearer"}, {"expires_in", "3600"}, {"id_token", "eyJ.id.token"}}}});
  Result<AccessTokenResponse> access = Client()->AuthDeviceComplete(kCtx, "v", "dc");
  ASSERT_TRUE(access) << access.error().Message();
  EXPECT_EQ(access->IDToken, "eyJ.id.token");

  server().Answer(
      "POST", "/__api__/token",
      {{"status", 200},
       {"json",
        {{"access_token", "api"}, {"issued_token_type", "urn:x"}, {"token_type", "Bearer"}, {"expires_in", 60}}}});
  Result<TokenExchangeResponse> exchanged = Client()->AuthDeviceTokenExchange(kCtx, "id");
  ASSERT_TRUE(exchanged) << exchanged.error().Message();
  EXPECT_EQ(exchanged->AccessToken, "api");
  EXPECT_EQ(exchanged->IssuedTokenType, "urn:x");
  EXPECT_EQ(exchanged->ExpiresIn, 60);
}

TEST_F(DeviceLoginOperationsTest, OnlyTheFirstJsonValueIsRead) {
  struct Case {
    std::string body;
    std::string token;  // empty: a decoding error
  };
  for (const Case& c : std::vector<Case>{
           {R"({"access_token":"one"})", "one"},
           {"{\"access_token\":\"one\"}\n", "one"},
           {R"({"access_token":"one"}{"access_token":"two"})", "one"},
           {R"({"access_token":"one"} trailing words)", "one"},
           {R"( {"access_token":"o}n\"e"} ])", "o}n\"e"},
           {R"({"access_token": tw})", ""},
           {R"({"access_token":"one")", ""},
           {"", ""},
       }) {
    server().Answer("POST", "/__api__/token", {{"status", 200}, {"body", c.body}});
    Result<TokenExchangeResponse> r = Client()->AuthDeviceTokenExchange(kCtx, "id");
    if (c.token.empty()) {
      EXPECT_FALSE(r) << c.body;
    } else {
      ASSERT_TRUE(r) << c.body << ": " << r.error().Message();
      EXPECT_EQ(r->AccessToken, c.token) << c.body;
    }
  }
}

TEST_F(DeviceLoginOperationsTest, FailuresPassUnchanged) {
  // A refusal is the status check's plain error, without the status kept in a ClientError.
  server().Answer("POST", "/__api__/device_access",
                  {{"status", 400}, {"json", {{"code", 3}, {"error", "access_denied by user"}}}});
  Result<AccessTokenResponse> refused = Client()->AuthDeviceComplete(kCtx, "v", "d");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "access_denied by user");
  EXPECT_EQ(refused.error().As<client::ClientError>(), nullptr);

  server().Answer("POST", "/__api__/device", {{"status", 200}, {"json", {{"interval", "five"}}}});
  Result<DeviceAuthResponse> undecodable = Client()->AuthDeviceInit(kCtx, "c");
  ASSERT_FALSE(undecodable);
  EXPECT_NE(undecodable.error().Message().find("interval"), std::string::npos) << undecodable.error().Message();

  // The transport's own words, not the user message of a missing local socket.
  qv::testing::TempDir dir;
  auto local = NewAdminClient(client::NewDomainSocketQUVOClient(dir / "absent.sock", client::testing::kVersion,
                                                                client::testing::FixedEnvOptions()));
  Result<TokenExchangeResponse> down = local->AuthDeviceTokenExchange(kCtx, "id");
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().Message().find("Could not contact"), std::string::npos) << down.error().Message();
  EXPECT_NE(down.error().Message().find("/__api__/token"), std::string::npos) << down.error().Message();
}

}  // namespace
}  // namespace qv::operations

// The device flow and the identity-token file against the fake server, with the browser and the
// verifier replaced.
#include "client/login/device_login.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "client/client_test_support.h"
#include "client/login/pkce.h"
#include "client/login/seams.h"
#include "foundation/testing/temp_dir.h"

namespace qv::login {
namespace {

using nlohmann::json;

const std::string kVerifier(86, 'a');

struct Opened {
  std::vector<std::string> addresses;
};

class DeviceLoginTest : public client::testing::SharedServerTest {
 protected:
  void SetUp() override {
    SharedServerTest::SetUp();
    if (HasFatalFailure()) return;
    Seams seams = DefaultSeams();
    seams.openUrl = [this](const std::string& address, std::string_view) {
      opened_.push_back(address);
      return BrowserStart{browser_starts_, browser_starts_ ? Error() : Error::New("no browser")};
    };
    seams.NewPKCEVerifier = [this]() -> Result<std::string> {
      if (verifier_error_) return verifier_error_;
      return kVerifier;
    };
    scope_ = std::make_unique<ScopedSeams>(seams);
    client_ = operations::NewAdminClient(client::testing::ClientFor(*server_, client::testing::Via::kTcp));
  }

  // Scripts the three answers of a successful flow.
  void ScriptFlow(json device) {
    server_->SetScript(
        {{"rules",
          {{{"method", "POST"}, {"path", "/__api__/device"}, {"responses", {{{"status", 200}, {"json", device}}}}},
           {{"method", "POST"},
            {"path", "/__api__/device_access"},
            {"responses", {{{"status", 200}, {"json", {{"id_token", "the-id-token"}}}}}}},
           {{"method", "POST"},
            {"path", "/__api__/token"},
            {"responses", {{{"status", 200}, {"json", {{"access_token", "the-api-token"}}}}}}}}}});
  }
  Session Human() { return Session{sync::Background(), &out_, "human"}; }
  std::vector<std::string> Bodies() {
    std::vector<std::string> out;
    for (const json& r : server_->Requests())
      out.push_back(r["target"].get<std::string>() + " " + r["body"].get<std::string>());
    return out;
  }

  std::unique_ptr<ScopedSeams> scope_;
  std::shared_ptr<operations::AdminClient> client_;
  std::ostringstream out_;
  std::vector<std::string> opened_;
  bool browser_starts_ = true;
  Error verifier_error_;
};

const json kDevice = {{"device_code", "dev-1"},
                      {"user_code", "WXYZ-1234"},
                      {"verification_uri", "https://idp/device"},
                      {"verification_uri_complete", "https://idp/device?user_code=WXYZ-1234"}};

TEST_F(DeviceLoginTest, DeviceFlowInHumanForm) {
  ScriptFlow(kDevice);
  Result<std::string> token = exchangeToken(*client_, Human(), "");
  ASSERT_TRUE(token) << token.error().Message();
  EXPECT_EQ(*token, "the-api-token");
  EXPECT_EQ(opened_, std::vector<std::string>{"https://idp/device?user_code=WXYZ-1234"});
  EXPECT_EQ(out_.str(),
            "Attempting to open the verification URL in the browser...\n"
            "\nPlease browse to https://idp/device and enter code WXYZ-1234\n");
  // The challenge is the verifier's, the verifier goes only to the completion, and the identity
  // token from the completion is what is exchanged.
  EXPECT_EQ(Bodies(),
            (std::vector<std::string>{
                "/__api__/device code_challenge=" + NewPKCEChallenge(kVerifier) + "&code_challenge_method=S256",
                "/__api__/device_access code_verifier=" + kVerifier + "&device_code=dev-1",
                "/__api__/token grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Atoken-exchange"
                "&subject_token=the-id-token"
                "&subject_token_type=urn%3Aietf%3Aparams%3Aoauth%3Atoken-type%3Aid_token"}));
}

TEST_F(DeviceLoginTest, VerificationTextPerFormatAndBrowser) {
  json plain = kDevice;
  plain.erase("verification_uri_complete");
  struct Case {
    std::string name, format;
    json device;
    bool browser;
    std::string opened, printed;
  };
  std::vector<Case> cases = {
      {"json", "json", kDevice, true, "https://idp/device?user_code=WXYZ-1234",
       "{\n  \"browser_success\": true,\n  \"verification_uri\": \"https://idp/device\",\n"
       "  \"user_code\": \"WXYZ-1234\"\n}\n"},
      {"json, no browser", "json", plain, false, "https://idp/device",
       "{\n  \"browser_success\": false,\n  \"verification_uri\": \"https://idp/device\",\n"
       "  \"user_code\": \"WXYZ-1234\"\n}\n"},
      {"no browser", "human", plain, false, "https://idp/device",
       "Attempting to open the verification URL in the browser...\n"
       "Unable to open browser, manually open the link below and enter the code.\n"
       "\nPlease browse to https://idp/device and enter code WXYZ-1234\n"},
      {"another format reads as human", "yaml", kDevice, true, "https://idp/device?user_code=WXYZ-1234",
       "Attempting to open the verification URL in the browser...\n"
       "\nPlease browse to https://idp/device and enter code WXYZ-1234\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    out_.str("");
    opened_.clear();
    browser_starts_ = c.browser;
    ScriptFlow(c.device);
    Result<std::string> id = directPKCE(*client_, Session{sync::Background(), &out_, c.format}, "chal", "verif");
    ASSERT_TRUE(id) << id.error().Message();
    EXPECT_EQ(*id, "the-id-token");
    EXPECT_EQ(opened_, std::vector<std::string>{c.opened});
    EXPECT_EQ(out_.str(), c.printed);
  }
}

TEST_F(DeviceLoginTest, IdentityTokenFile) {
  qv::testing::TempDir dir;
  struct Case {
    std::string content, sent;
  };
  for (const Case& c :
       std::vector<Case>{{"eyJ.file.token\n", "eyJ.file.token"}, {" \t eyJ.padded \r\n\n", "eyJ.padded"}, {"", ""}}) {
    server_->ClearLog();
    ScriptFlow(kDevice);
    Result<std::string> token = exchangeToken(*client_, Human(), dir.Write("id-token", c.content));
    ASSERT_TRUE(token) << token.error().Message();
    EXPECT_EQ(*token, "the-api-token");
    std::vector<json> reqs = server_->Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["target"], "/__api__/token");
    std::string body = reqs[0]["body"];
    EXPECT_NE(body.find("&subject_token=" + c.sent + "&"), std::string::npos) << body;
  }
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(out_.str(), "");

  Result<std::string> missing = exchangeToken(*client_, Human(), dir / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "error reading identity token file: open " + dir / "absent" + ": no such file or directory");
}

TEST_F(DeviceLoginTest, FailuresAndTheirWords) {
  verifier_error_ = Error::New("Could not generate 43 random bytes: no entropy");
  Result<std::string> r = exchangeToken(*client_, Human(), "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "error getting identity token: error generating PKCE verifier: Could not generate 43 random bytes: no "
            "entropy");
  EXPECT_TRUE(server_->Requests().empty());
  verifier_error_ = Error();

  server_->Answer("POST", "/__api__/device", {{"status", 500}, {"json", {{"code", 1}, {"error", "no idp"}}}});
  r = exchangeToken(*client_, Human(), "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "error getting identity token: no idp");

  ScriptFlow(kDevice);
  server_->SetScript(
      {{"rules",
        {{{"method", "POST"}, {"path", "/__api__/device"}, {"responses", {{{"status", 200}, {"json", kDevice}}}}},
         {{"method", "POST"},
          {"path", "/__api__/device_access"},
          {"responses", {{{"status", 403}, {"json", {{"code", 2}, {"error", "login refused"}}}}}}}}}});
  r = exchangeToken(*client_, Human(), "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "error getting identity token: error getting device access token: login refused");

  server_->Answer("POST", "/__api__/token", {{"status", 401}, {"json", {{"code", 9}, {"error", "bad subject"}}}});
  qv::testing::TempDir dir;
  r = exchangeToken(*client_, Human(), dir.Write("t", "x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "error exchanging identity token for Vantor token: bad subject");
}

TEST_F(DeviceLoginTest, InterruptEndsTheWaitForApproval) {
  server_->SetScript(
      {{"rules",
        {{{"method", "POST"}, {"path", "/__api__/device"}, {"responses", {{{"status", 200}, {"json", kDevice}}}}},
         {{"method", "POST"}, {"path", "/__api__/device_access"}, {"responses", {{{"action", "hold"}}}}}}}});
  // Cancelled once the wait for approval has begun, however long the first request took.
  auto [ctx, cancel] = sync::WithCancel(sync::Background());
  std::thread canceller([&, cancel = cancel] {
    auto waiting = [&] {
      for (const auto& req : server_->Requests())
        if (req["target"] == "/__api__/device_access") return true;
      return false;
    };
    for (int i = 0; i < 3000 && !waiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    cancel();
  });
  Result<std::string> r = directDevice(*client_, Session{ctx, &out_, "human"});
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().rfind("error getting device access token: ", 0), 0u) << r.error().Message();
}

}  // namespace
}  // namespace qv::login

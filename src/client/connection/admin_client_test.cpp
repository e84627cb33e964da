#include "client/connection/admin_client.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "client/call.h"
#include "client/client_test_support.h"
#include "config/configuration.h"
#include "config/loading.h"
#include "foundation/testing/temp_dir.h"

namespace qv::connection {
namespace {

using qv::testing::FakeServer;

const std::string kNoToken =
    "The VANTOR_TOKEN environment variable is not set. Please set this variable or login with `quvo login` to use "
    "remote authentication.";

// A set-up over a changeable environment and a recording stand-in for the Snowflake exchange.
struct Fixture {
  qv::testing::TempDir home;
  GlobalOptions options;
  std::map<std::string, std::string> env;
  std::vector<std::pair<std::string, std::string>> snowflake_calls;  // connection, address
  Result<std::string> snowflake_answer = std::string("sf-proxy");

  Fixture() { env["HOME"] = home.path(); }

  ClientSetup Setup() {
    ClientSources s;
    s.env = [this](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    s.snowflake_token = [this](const std::string& connection, const std::string& address) {
      snowflake_calls.emplace_back(connection, address);
      return snowflake_answer;
    };
    s.version = client::testing::kVersion;
    return ClientSetup(options, std::move(s));
  }
};

TEST(RemoteAddress, OptionBeforeVariableWithoutTrailingSlashes) {
  struct Case {
    std::string option, variable, want;
  };
  std::vector<Case> cases = {
      {"", "", ""},
      {"", "https://env.example.com/", "https://env.example.com"},
      {"https://opt.example.com///", "https://env.example.com", "https://opt.example.com"},
      {"https://opt.example.com/sub/", "", "https://opt.example.com/sub"},
      {"///", "https://env.example.com", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option + " | " + c.variable);
    Fixture f;
    f.options.address = c.option;
    if (!c.variable.empty()) f.env["VANTOR_ADDRESS"] = c.variable;
    ClientSetup setup = f.Setup();
    EXPECT_EQ(setup.GetRemoteAddr(), c.want);
    EXPECT_EQ(setup.IsRemote(), !c.want.empty());
  }
}

TEST(RemoteClient, TokenSourcesInOrder) {
  const std::string sf = "https://pkgs.snowflakecomputing.app";
  const std::string sf_with_password = "https://u:s3cret@acct.snowflakecomputing.app";
  const std::string plain = "https://pkgs.example.com";
  auto entry = [](std::string address, std::string token, std::string type, std::string conn = "") {
    std::string s =
        "[[connections]]\naddress = \"" + address + "\"\ntoken = \"" + token + "\"\nauth_type = \"" + type + "\"\n";
    if (!conn.empty()) s += "snowflake_connection = \"" + conn + "\"\n";
    return s + "\n";
  };
  struct Case {
    std::string name;
    std::string address;
    std::map<std::string, std::string> env;
    std::optional<std::string> file;  // the token file's text; none: no file
    Result<std::string> snowflake = std::string("sf-proxy");
    std::string token, proxy_token, error;
    std::vector<std::pair<std::string, std::string>> snowflake_calls;
  };
  std::vector<Case> cases = {
      {"the variable wins and the file is not read",
       sf,
       {{"VANTOR_TOKEN", "env-tok"}, {"VANTOR_PROXY_TOKEN", "env-proxy"}},
       "not toml at all",
       std::string("sf-proxy"),
       "env-tok",
       "env-proxy",
       "",
       {}},
      {"a classic entry",
       plain,
       {{"VANTOR_PROXY_TOKEN", "env-proxy"}},
       entry("https://other", "x", "classic") + entry(plain, "file-tok", "classic"),
       std::string("sf-proxy"),
       "file-tok",
       "env-proxy",
       "",
       {}},
      {"a snowflake entry gives the proxy token",
       sf,
       {{"VANTOR_PROXY_TOKEN", "env-proxy"}},
       entry(sf, "file-tok", "snowflake", "dev"),
       std::string("sf-proxy"),
       "file-tok",
       "sf-proxy",
       "",
       {{"dev", sf}}},
      {"an empty Snowflake token leaves the variable's",
       sf,
       {{"VANTOR_PROXY_TOKEN", "env-proxy"}},
       entry(sf, "file-tok", "snowflake", "dev"),
       std::string(""),
       "file-tok",
       "env-proxy",
       "",
       {{"dev", sf}}},
      {"the first entry of an address wins",
       plain,
       {},
       entry(plain, "first", "classic") + entry(plain, "second", "snowflake", "dev"),
       std::string("sf-proxy"),
       "first",
       "",
       "",
       {}},
      {"Snowflake token failure",
       sf,
       {},
       entry(sf, "file-tok", "snowflake", "dev"),
       Error::New("connection dev not found"),
       "",
       "",
       "unable to generate Snowflake token for address " + sf + " with connection dev: connection dev not found",
       {{"dev", sf}}},
      {"Snowflake token failure for an address with a password",
       sf_with_password,
       {},
       entry(sf_with_password, "file-tok", "snowflake", "dev"),
       Error::New("connection dev not found"),
       "",
       "",
       "unable to generate Snowflake token for address https://u:***@acct.snowflakecomputing.app with connection "
       "dev: connection dev not found",
       {{"dev", sf_with_password}}},
      {"an entry with a trailing slash never matches",
       plain,
       {},
       entry(plain + "/", "t", "classic"),
       std::string("sf-proxy"),
       "",
       "",
       kNoToken,
       {}},
      {"no file", plain, {}, std::nullopt, std::string("sf-proxy"), "", "", kNoToken, {}},
      {"a broken file",
       plain,
       {},
       "[[connections]\n",
       std::string("sf-proxy"),
       "",
       "",
       "unable to parse token file: toml: line 1",
       {}},
      {"no home folder",
       plain,
       {{"HOME", ""}},
       std::nullopt,
       std::string("sf-proxy"),
       "",
       "",
       "unable to determine home directory: $HOME is not defined",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    for (const auto& [k, v] : c.env) f.env[k] = v;
    f.options.address = c.address;
    f.snowflake_answer = c.snowflake;
    if (c.file) f.home.Write(".jqd/tokens.toml", *c.file);
    ClientSetup setup = f.Setup();
    Result<AdminClientPtr> client = setup.GetAdminClient(false);
    EXPECT_EQ(f.snowflake_calls, c.snowflake_calls);
    if (!c.error.empty()) {
      ASSERT_FALSE(client);
      EXPECT_TRUE(client.error().Message().starts_with(c.error)) << client.error().Message();
    } else {
      ASSERT_TRUE(client) << client.error().Message();
      EXPECT_EQ((*client)->address, c.address);
      EXPECT_EQ((*client)->token, c.token);
      EXPECT_EQ((*client)->proxyToken, c.proxy_token);
      EXPECT_EQ((*client)->version, client::testing::kVersion);
    }
    // Consulting the file never creates it.
    if (!c.file) {
      EXPECT_FALSE(std::filesystem::exists(f.home / ".jqd"));
    }
  }
}

TEST(ClientTable, OnlyTheLocalSocketClientLimitsTheDialAndTheHandshake) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  struct Row {
    std::string name;
    client::TransportOptions transport;
    milliseconds timeout, dial, handshake;
    bool skip_verify;
  };
  const Row rows[] = {
      {"remote", RemoteTransport(client::ProcessEnv, false), seconds(600), milliseconds(0), milliseconds(0), false},
      {"remote, unverified", RemoteTransport(client::ProcessEnv, true), seconds(600), milliseconds(0), milliseconds(0),
       true},
      {"local socket", DomainSocketTransport(client::ProcessEnv), seconds(600), seconds(30), seconds(10), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.transport.timeout, row.timeout);
    EXPECT_EQ(row.transport.connect_timeout, row.dial);
    EXPECT_EQ(row.transport.tls_handshake_timeout, row.handshake);
    EXPECT_EQ(row.transport.insecure_skip_verify, row.skip_verify);
  }
}

TEST(RemoteClient, KeptOnlyOnceBuilt) {
  Fixture f;
  f.options.address = "https://pkgs.snowflakecomputing.app";
  f.home.Write(".jqd/tokens.toml",
               "[[connections]]\naddress = \"https://pkgs.snowflakecomputing.app\"\ntoken = \"file-tok\"\n"
               "snowflake_connection = \"dev\"\nauth_type = \"snowflake\"\n");
  ClientSetup setup = f.Setup();

  // Before a client is kept, the login's client carries exactly the tokens given and is not kept.
  AdminClientPtr login = setup.GetRemoteClient("login-tok", "");
  EXPECT_EQ(login->token, "login-tok");
  EXPECT_EQ(login->proxyToken, "");
  EXPECT_TRUE(f.snowflake_calls.empty());

  f.snowflake_answer = Error::New("exchange refused");
  Result<AdminClientPtr> failed = setup.GetAdminClient(false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(f.snowflake_calls.size(), 1u);

  // Each build makes a new Snowflake token: the retry asks again and succeeds.
  f.snowflake_answer = std::string("sf-1");
  Result<AdminClientPtr> first = setup.GetAdminClient(false);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ((*first)->proxyToken, "sf-1");
  EXPECT_EQ(f.snowflake_calls.size(), 2u);

  // From now on the kept client is handed out, whatever the tokens or flags of later calls.
  f.env["VANTOR_TOKEN"] = "changed";
  Result<AdminClientPtr> second = setup.GetAdminClient(true);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->get(), first->get());
  EXPECT_EQ(setup.GetRemoteClient("login-tok", "p").get(), first->get());
  EXPECT_EQ(f.snowflake_calls.size(), 2u);
}

TEST(RemoteClient, RetryAfterTheTokenIsSet) {
  Fixture f;
  f.options.address = "https://pkgs.example.com/";
  ClientSetup setup = f.Setup();
  Result<AdminClientPtr> failed = setup.GetAdminClient(false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), kNoToken);
  f.env["VANTOR_TOKEN"] = "now-set";
  Result<AdminClientPtr> built = setup.GetAdminClient(false);
  ASSERT_TRUE(built) << built.error().Message();
  EXPECT_EQ((*built)->token, "now-set");
  EXPECT_EQ((*built)->address, "https://pkgs.example.com");
}

TEST(RemoteClient, SkipFlagTurnsOffCertificateChecks) {
  FakeServer server({.tls = true, .unix_socket = "", .names = {}});
  ASSERT_TRUE(server.ok());
  server.SetScript({{"default", {{"status", 204}}}});
  for (bool skip : {false, true}) {
    SCOPED_TRACE(skip);
    Fixture f;
    f.options.address = server.TlsUrl();
    f.env["VANTOR_TOKEN"] = "t";
    ClientSetup setup = f.Setup();
    Result<AdminClientPtr> client = setup.GetAdminClient(skip);
    ASSERT_TRUE(client) << client.error().Message();
    client::Call call{"GET", "/status"};
    call.expect = 204;
    Error err = client::Execute(**client, sync::Background(), call);
    EXPECT_EQ(err.ok(), skip) << err.Message();
  }
}

// A key-pair token arrives from an outside endpoint: a line break in it must not reach the wire as a
// header of its own. The fake server stands in as the forward proxy that would receive the request.
TEST(RemoteClient, KeyPairTokenWithALineBreakIsRefusedBeforeSending) {
  FakeServer proxy;
  ASSERT_TRUE(proxy.ok());
  proxy.SetScript({{"default", {{"status", 204}}}});
  const std::string sf = "http://pkgs.snowflakecomputing.app";
  Fixture f;
  f.options.address = sf;
  f.env["HTTP_PROXY"] = proxy.Url();
  f.home.Write(".jqd/tokens.toml", "[[connections]]\naddress = \"" + sf +
                                       "\"\ntoken = \"file-tok\"\nsnowflake_connection = \"dev\"\n"
                                       "auth_type = \"snowflake\"\n");
  f.snowflake_answer = std::string("sf\r\nX-Injected: yes");
  ClientSetup setup = f.Setup();
  Result<AdminClientPtr> client = setup.GetAdminClient(false);
  ASSERT_TRUE(client) << client.error().Message();
  client::Call call{"GET", "/status"};
  call.expect = 204;
  Error err = client::Execute(**client, sync::Background(), call);
  EXPECT_EQ(err.Message(), "Get \"" + sf + "/__api__/status\": net/http: invalid header field value for \"Authorization\"");
  EXPECT_TRUE(proxy.Requests().empty()) << proxy.Requests().at(0).dump();
}

class LocalClient : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = config::GetConfig();
    auto c = std::make_shared<config::Configuration>(config::NewDefaultConfiguration());
    c->Server.SockFileDir = dir_.path() + "//";
    config::SetConfig(c);
  }
  void TearDown() override { config::SetConfig(saved_); }

  qv::testing::TempDir dir_;
  std::shared_ptr<config::Configuration> saved_;
};

TEST_F(LocalClient, OverTheConfiguredSocketWithoutCredentials) {
  Fixture f;
  f.env["VANTOR_TOKEN"] = "never-sent";
  f.env["VANTOR_PROXY_TOKEN"] = "never-sent";
  ClientSetup setup = f.Setup();
  Result<AdminClientPtr> missing = setup.GetAdminClient(false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "Could not contact the Brenn Vantor server. Is the dravik service running? Are you using the correct "
            "configuration?");

  FakeServer server({.tls = false, .unix_socket = dir_ / "dravik.sock", .names = {}});
  ASSERT_TRUE(server.ok());
  server.SetScript({{"default", {{"status", 204}}}});
  Result<AdminClientPtr> client = setup.GetAdminClient(false);
  ASSERT_TRUE(client) << client.error().Message();
  EXPECT_EQ((*client)->GetAddress(), "http://unix");
  client::Call call{"GET", "/status"};
  call.expect = 204;
  ASSERT_FALSE(client::Execute(**client, sync::Background(), call));
  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["target"], "/__api__/status");
  EXPECT_EQ(FakeServer::Header(reqs[0], "Authorization"), std::nullopt);
  EXPECT_EQ(FakeServer::Header(reqs[0], "X-JQD-Authorization"), std::nullopt);
  EXPECT_EQ(FakeServer::Header(reqs[0], "X-Min-Compat-Version"), client::testing::kVersion);
}

TEST_F(LocalClient, NoConfigurationEndsTheProgram) {
  Fixture f;
  ClientSetup setup = f.Setup();
  EXPECT_DEATH(
      {
        config::SetConfig(nullptr);
        (void)setup.GetAdminClient(false);
      },
      "no configuration");
}

}  // namespace
}  // namespace qv::connection

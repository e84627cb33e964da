#include "client/keypair/token_provider.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>

#include "client/client_test_support.h"
#include "client/connection/replace_file.h"
#include "client/keypair/generate_token.h"
#include "foundation/testing/child_process.h"
#include "foundation/testing/temp_dir.h"
#include "foundation/url/values.h"
#include "platform/files.h"

namespace qv::keypair {
namespace {

using client::testing::FixedEnv;
using qv::testing::FakeServer;

enum class KeyForm { kPkcs8, kPkcs1, kEncrypted, kEcPkcs8, kEcSec1, kPublicOnly };

// A fresh key written in the given PEM form.
std::string MakeKeyPem(KeyForm form, EVP_PKEY* rsa) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> ec(nullptr, EVP_PKEY_free);
  if (form == KeyForm::kEcPkcs8 || form == KeyForm::kEcSec1) ec.reset(EVP_EC_gen("P-256"));
  switch (form) {
    case KeyForm::kPkcs8:
      PEM_write_bio_PrivateKey(bio.get(), rsa, nullptr, nullptr, 0, nullptr, nullptr);
      break;
    case KeyForm::kPkcs1:
      PEM_write_bio_PrivateKey_traditional(bio.get(), rsa, nullptr, nullptr, 0, nullptr, nullptr);
      break;
    case KeyForm::kEncrypted:
      PEM_write_bio_PKCS8PrivateKey(bio.get(), rsa, EVP_aes_256_cbc(), "pw", 2, nullptr, nullptr);
      break;
    case KeyForm::kEcPkcs8:
      PEM_write_bio_PrivateKey(bio.get(), ec.get(), nullptr, nullptr, 0, nullptr, nullptr);
      break;
    case KeyForm::kEcSec1:
      PEM_write_bio_PrivateKey_traditional(bio.get(), ec.get(), nullptr, nullptr, 0, nullptr, nullptr);
      break;
    case KeyForm::kPublicOnly:
      PEM_write_bio_PUBKEY(bio.get(), rsa);
      break;
  }
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(len));
}

class KeyPairTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { rsa_ = EVP_RSA_gen(2048); }
  static void TearDownTestSuite() { EVP_PKEY_free(rsa_); }
  static inline EVP_PKEY* rsa_ = nullptr;

  qv::testing::TempDir dir_;
};

TEST_F(KeyPairTest, KeyFileForms) {
  struct Case {
    std::string name;
    std::string pem;
    std::string error;  // empty: accepted
  };
  const std::string pem_msg = "failed to decode PEM block containing private key";
  std::string garbage = "-----BEGIN PRIVATE KEY-----\nMAMCAQA=\n-----END PRIVATE KEY-----\n";
  std::vector<Case> cases = {
      {"pkcs8 rsa", MakeKeyPem(KeyForm::kPkcs8, rsa_), ""},
      {"pkcs1 rsa", MakeKeyPem(KeyForm::kPkcs1, rsa_), pem_msg},
      {"encrypted pkcs8", MakeKeyPem(KeyForm::kEncrypted, rsa_), pem_msg},
      {"ec in pkcs8", MakeKeyPem(KeyForm::kEcPkcs8, rsa_), "private key is not an RSA private key"},
      {"ec sec1", MakeKeyPem(KeyForm::kEcSec1, rsa_), pem_msg},
      {"public key", MakeKeyPem(KeyForm::kPublicOnly, rsa_), pem_msg},
      {"no pem at all", "not a key", pem_msg},
      {"first block decides", MakeKeyPem(KeyForm::kPkcs1, rsa_) + MakeKeyPem(KeyForm::kPkcs8, rsa_), pem_msg},
      {"bytes that are no pkcs8", garbage, "failed to decode private key: x509: invalid PKCS#8 private key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_.Write("key.pem", c.pem);
    Result<JWTTokenProvider> p = NewJWTTokenProvider("acct", "user", path, "");
    EXPECT_EQ(p ? "" : p.error().Message(), c.error);
  }
  // A key whose write in place was killed is half new bytes; the old key stands whole beside it.
  const std::string whole = MakeKeyPem(KeyForm::kPkcs8, rsa_);
  const std::string other = MakeKeyPem(KeyForm::kEcPkcs8, rsa_);
  std::string half = dir_.Write("killed.pem", other.substr(0, other.size() / 2) + whole.substr(other.size() / 2));
  dir_.Write("killed.pem" + std::string(connection::kKeyCopySuffix), whole);
  Result<JWTTokenProvider> from_copy = NewJWTTokenProvider("acct", "user", half, "");
  EXPECT_TRUE(from_copy) << from_copy.error().Message();
  EXPECT_EQ(NewJWTTokenProvider("a", "u", dir_ / "missing.p8", "").error().Message(),
            "error loading private key file: open " + dir_ / "missing.p8" + ": no such file or directory");
  // Read unattended: a device or a pipe is refused, not read without end or waited on.
  const std::string fifo = dir_ / "key.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {std::string("/dev/zero"), fifo})
    EXPECT_EQ(NewJWTTokenProvider("a", "u", path, "").error().Message(),
              "error loading private key file: read " + path + ": not a regular file");
  EXPECT_EQ(NewJWTTokenProviderFromConnection(Connection{}).error().Message(),
            "private_key_file is required for Snowflake authentication");
}

// Runs a Python snippet with Debian's interpreter (which has python3-jwt); returns its output.
std::string RunPython(const std::string& script_path) {
  return qv::testing::RunChild("/usr/bin/python3", {script_path}, platform::EnvironmentEntries(),
                               qv::testing::ChildErrors::kWithOutput)
      .out;
}

TEST_F(KeyPairTest, SignedTokenVerifiesWithAnIndependentReader) {
  std::string key = dir_.Write("key.p8", MakeKeyPem(KeyForm::kPkcs8, rsa_));
  std::string pub = dir_.Write("key.pub", MakeKeyPem(KeyForm::kPublicOnly, rsa_));
  ExchangeOptions options;
  const auto now = std::chrono::system_clock::from_time_t(1767225600);  // fixed, so iat and exp are known
  options.now = [now] { return now; };
  Result<JWTTokenProvider> p = NewJWTTokenProvider("myorg-acct", "svc", key, "", options);
  ASSERT_TRUE(p) << p.error().Message();
  Result<std::string> jwt = p->getSignedJWT(now + std::chrono::seconds(60));
  ASSERT_TRUE(jwt) << jwt.error().Message();
  std::string token_file = dir_.Write("token.txt", *jwt);
  std::string script = dir_.Write("verify.py", R"(
import base64, hashlib, json, sys, jwt
from cryptography.hazmat.primitives import serialization
pub = serialization.load_pem_public_key(open(sys.argv[0].replace("verify.py", "key.pub"), "rb").read())
der = pub.public_bytes(serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)
token = open(sys.argv[0].replace("verify.py", "token.txt")).read()
claims = jwt.decode(token, pub, algorithms=["RS256"], options={"verify_exp": False})
header = jwt.get_unverified_header(token)
print(json.dumps({"header": header, "claims": claims,
                  "fingerprint": base64.b64encode(hashlib.sha256(der).digest()).decode()}, sort_keys=True))
)");
  (void)pub;
  (void)token_file;
  std::string out = RunPython(script);
  nlohmann::json got = nlohmann::json::parse(out, nullptr, false);
  ASSERT_FALSE(got.is_discarded()) << out;
  EXPECT_EQ(got["header"], nlohmann::json({{"alg", "RS256"}, {"typ", "JWT"}}));
  EXPECT_EQ(got["claims"]["sub"], "MYORG-ACCT.SVC");
  EXPECT_EQ(got["claims"]["iss"], "MYORG-ACCT.SVC.SHA256:" + got["fingerprint"].get<std::string>());
  EXPECT_EQ(got["claims"]["iat"], 1767225600);
  EXPECT_EQ(got["claims"]["exp"], 1767225660);
}

// The exchange against the fake server standing in for the account's token endpoint over TLS.
class ExchangeTest : public KeyPairTest {
 protected:
  static void SetUpTestSuite() {
    KeyPairTest::SetUpTestSuite();
    server_ = new FakeServer({.tls = true, .unix_socket = "", .names = {"myorg-acct.localhost"}});
  }
  static void TearDownTestSuite() {
    delete server_;
    KeyPairTest::TearDownTestSuite();
  }
  void SetUp() override {
    ASSERT_TRUE(server_->ok());
    server_->ClearLog();
    key_ = dir_.Write("keys/rsa_key.p8", MakeKeyPem(KeyForm::kPkcs8, rsa_));
    dir_.Write("sf/connections.toml", "[dev]\naccount = \"myorg-acct\"\nuser = \"svc\"\nprivate_key_file = \"" + key_ +
                                          "\"\nrole = \"ANALYST\"\n");
    options_.account_domain = ".localhost:" + std::to_string(server_->tls_port());
    env_ = {{"SNOWFLAKE_HOME", dir_ / "sf"}, {"SSL_CERT_FILE", server_->ca_file()}};
    options_.env = FixedEnv(env_);
  }

  Result<std::string> Generate(const std::string& address) {
    return GenerateSnowflakeToken(sync::Background(), "dev", address, options_);
  }

  static inline FakeServer* server_ = nullptr;
  std::string key_;
  std::map<std::string, std::string> env_;
  ExchangeOptions options_;
};

TEST_F(ExchangeTest, AnswersOfTheTokenEndpoint) {
  const std::string prefix = "failed to generate Snowflake token: failed to get access token: ";
  struct Case {
    std::string name;
    nlohmann::json answer;
    std::string token, error;
  };
  std::vector<Case> cases = {
      {"json access token",
       {{"status", 200}, {"json", {{"access_token", "tok-json"}, {"token_type", "Bearer"}}}},
       "tok-json",
       ""},
      {"bare text", {{"status", 200}, {"body", "  tok-bare\n"}}, "tok-bare", ""},
      {"json without token falls back to the text",
       {{"status", 200}, {"json", {{"access_token", ""}}}},
       R"({"access_token": ""})",
       ""},
      {"blank body", {{"status", 200}, {"body", " \n\t"}}, "", prefix + "empty token response from Snowflake"},
      {"error status",
       {{"status", 400}, {"body", R"({"error":"invalid_grant"})"}},
       "",
       prefix + R"(error status from token exchange: 400, body: {"error":"invalid_grant"})"},
      {"closed without answer",
       {{"action", "close"}},
       "",
       prefix + "error making token request: Post \"https://myorg-acct" + options_.account_domain +
           "/oauth/token\": EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->Answer("POST", "/oauth/token", c.answer);
    Result<std::string> token = Generate("https://pkgs-myorg.snowflakecomputing.app");
    EXPECT_EQ(token ? *token : "", c.token);
    EXPECT_EQ(token ? "" : token.error().Message(), c.error);
  }
}

TEST_F(ExchangeTest, RequestFormAndScope) {
  server_->Answer("POST", "/oauth/token", {{"status", 200}, {"body", "t"}});
  struct Case {
    std::string address;
    std::string role_override;  // "-": none
    std::string scope;
  };
  std::vector<Case> cases = {
      {"pkgs.snowflakecomputing.app", "-", "session:role:ANALYST pkgs.snowflakecomputing.app"},
      {"https://pkgs.snowflakecomputing.app", "", "pkgs.snowflakecomputing.app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    server_->ClearLog();
    std::map<std::string, std::string> env = env_;
    if (c.role_override != "-") env["SNOWFLAKE_CONNECTIONS_DEV_ROLE"] = c.role_override;
    options_.env = FixedEnv(env);
    ASSERT_TRUE(Generate(c.address));
    auto reqs = server_->Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["target"], "/oauth/token");
    EXPECT_EQ(FakeServer::Header(reqs[0], "Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(FakeServer::Header(reqs[0], "X-Min-Compat-Version"), std::nullopt);
    url::ParsedQuery form = url::ParseQuery(reqs[0]["body"].get<std::string>());
    EXPECT_FALSE(form.error);
    EXPECT_EQ(form.values.Get("grant_type"), "urn:ietf:params:oauth:grant-type:jwt-bearer");
    EXPECT_EQ(form.values.Get("scope"), c.scope);
    std::string assertion = form.values.Get("assertion");
    EXPECT_EQ(std::count(assertion.begin(), assertion.end(), '.'), 2);
    // Keys sorted on the wire.
    std::string body = reqs[0]["body"];
    EXPECT_TRUE(body.starts_with("assertion=")) << body;
    EXPECT_LT(body.find("&grant_type="), body.find("&scope="));
  }
}

TEST_F(ExchangeTest, RefusalsBeforeAnyRequest) {
  // The domain is checked on the address as given, before a port or trailing "/" is looked at.
  for (std::string address : {"https://pkgs.example.com", "https://a.snowflake.app/", "https://a.snowflake.app:8443"})
    EXPECT_EQ(Generate(address).error().Message(),
              "cannot generate Snowflake token for host '" + address +
                  "', the only valid Snowflake domains are: .snowflakecomputing.app, .snowflake.app");
  // An address is shown without its password, as everywhere.
  EXPECT_EQ(Generate("https://u:s3cret@pkgs.example.com").error().Message(),
            "cannot generate Snowflake token for host 'https://u:***@pkgs.example.com', the only valid Snowflake "
            "domains are: .snowflakecomputing.app, .snowflake.app");
  EXPECT_EQ(GenerateSnowflakeToken(sync::Background(), "prod", "https://a.snowflake.app", options_).error().Message(),
            "failed to get Snowflake connection 'prod': connection prod not found");
  env_["SNOWFLAKE_CONNECTIONS_DEV_PRIVATE_KEY_FILE"] = dir_ / "none.p8";
  options_.env = FixedEnv(env_);
  EXPECT_EQ(Generate("https://a.snowflake.app").error().Message(),
            "failed to create token provider: error loading private key file: open " + dir_ / "none.p8" +
                ": no such file or directory");
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(ExchangeTest, CertificateAlwaysVerified) {
  server_->Answer("POST", "/oauth/token", {{"status", 200}, {"body", "t"}});
  env_.erase("SSL_CERT_FILE");
  options_.env = FixedEnv(env_);
  Result<std::string> token = Generate("https://a.snowflake.app");
  ASSERT_FALSE(token);
  EXPECT_TRUE(token.error().Message().starts_with(
      "failed to generate Snowflake token: failed to get access token: error making token request: Post "))
      << token.error().Message();
}

}  // namespace
}  // namespace qv::keypair

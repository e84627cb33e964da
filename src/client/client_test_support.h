// Shared pieces of the client's tests: a fixed environment in place of the process's (so a proxy
// variable on the test machine changes nothing), clients pointed at the fake server, and a suite
// sharing one fake server.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client/http_client.h"
#include "http/http_test_support.h"
#include "client/quvo_client.h"
#include "tests/support/fake_server.h"

namespace qv::client::testing {

inline constexpr const char* kVersion = "2026.04.1";

using http::testing::FixedEnv;

// Transport defaults with the fixed environment: for clients built directly rather than by ClientFor.
inline TransportOptions FixedEnvOptions() {
  TransportOptions options;
  options.env = FixedEnv();
  return options;
}

// The transports a client can reach the fake server over.
enum class Via { kTcp, kTls, kUnix };

inline std::string ViaName(Via via) {
  switch (via) {
    case Via::kTcp:
      return "tcp";
    case Via::kTls:
      return "tls";
    case Via::kUnix:
      return "unix";
  }
  return "";
}

// A client of the fake server over via with the environment env; TLS trusts the server's CA through
// SSL_CERT_FILE unless env names that variable itself.
inline QUVOClient ClientFor(const qv::testing::FakeServer& server, Via via, TransportOptions options = {},
                            std::map<std::string, std::string> env = {}, std::string token = "",
                            std::string proxy_token = "") {
  if (via == Via::kTls && !env.count("SSL_CERT_FILE")) env["SSL_CERT_FILE"] = server.ca_file();
  options.env = FixedEnv(std::move(env));
  switch (via) {
    case Via::kTcp:
      return NewRemoteQUVOClient(server.Url(), token, proxy_token, kVersion, std::move(options));
    case Via::kTls:
      return NewRemoteQUVOClient(server.TlsUrl(), token, proxy_token, kVersion, std::move(options));
    case Via::kUnix:
      return NewDomainSocketQUVOClient(server.socket_path(), kVersion, std::move(options));
  }
  return {};
}

// A suite whose tests share one fake server, started once for the suite; its log is emptied before
// every test. A suite's own SetUp calls this one first.
class SharedServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new qv::testing::FakeServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->ok());
    server_->ClearLog();
  }

  static qv::testing::FakeServer& server() { return *server_; }
  // The one request the server saw since the test began (a failure if it saw another number).
  static nlohmann::json OnlyRequest() {
    std::vector<nlohmann::json> reqs = server_->Requests();
    EXPECT_EQ(reqs.size(), 1u);
    return reqs.empty() ? nlohmann::json() : reqs[0];
  }

  static inline qv::testing::FakeServer* server_ = nullptr;
};

}  // namespace qv::client::testing

// Test helper: the throw-away S3 peer (s3rver) that scripts/test starts and names in QV_TEST_S3 (its
// endpoint, http://127.0.0.1:PORT; keys S3RVER/S3RVER, path-style). Tests that need it skip, saying
// why, when it is unset.
//
//   QV_S3_PEER_OR_SKIP(endpoint);          // declares std::string endpoint, or GTEST_SKIPs
//   auto client = qv::testing::S3PeerClient(endpoint);
//   std::string bucket = qv::testing::FreshBucketName("chunks");
#pragma once

#include <atomic>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/s3/client.h"

namespace qv::testing {

inline std::string S3PeerEndpoint() {
  const char* s = std::getenv("QV_TEST_S3");
  return s ? s : "";
}

inline s3::Credentials S3PeerCredentials() { return {"S3RVER", "S3RVER", "", {}, "test peer"}; }

inline s3::ClientOptions S3PeerOptions(const std::string& endpoint) {
  s3::ClientOptions o;
  o.region = "us-east-1";
  o.credentials = s3::StaticCredentials(S3PeerCredentials());
  o.base_endpoint = endpoint;
  o.use_path_style = true;
  return o;
}

inline std::shared_ptr<s3::Client> S3PeerClient(const std::string& endpoint) {
  return std::make_shared<s3::Client>(S3PeerOptions(endpoint));
}

// A bucket name no other test (of this run or a parallel one) uses.
inline std::string FreshBucketName(const std::string& what) {
  // The process id alone can come back in a later run against the same long-lived peer.
  static const std::string run = std::to_string(std::random_device{}() % 1000000);
  static std::atomic<int> n{0};
  return "qv-" + what + "-" + std::to_string(::getpid()) + "-" + run + "-" + std::to_string(n++);
}

}  // namespace qv::testing

#define QV_S3_PEER_OR_SKIP(endpoint)                                                          \
  std::string endpoint = ::qv::testing::S3PeerEndpoint();                                      \
  do {                                                                                         \
    if (endpoint.empty()) GTEST_SKIP() << "QV_TEST_S3 is not set (scripts/test starts s3rver)"; \
  } while (0)

#include "runtime/s3/sigv4.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/text/hex.h"
#include "runtime/s3/addressing.h"
#include "foundation/util/sha256_hex.h"

namespace qv::s3 {
namespace {

const Credentials kDocCreds{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "", {}, ""};
constexpr const char* kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The worked examples of the S3 signature documentation: bucket examplebucket, 24 May 2013.
struct DocExample {
  const char* name;
  SignInput in;
  const char* canonical_request_hash;
  const char* signature;
};

TEST(SigV4, DocumentationExamples) {
  const std::string host = "examplebucket.s3.amazonaws.com";
  const std::string date = "20130524T000000Z";
  const DocExample examples[] = {
      {"GET object with range",
       {"GET", host, "/test.txt", {}, {{"Range", "bytes=0-9"}}, kEmpty, date, "us-east-1"},
       "7344ae5b7ee6c3e7e6b0fe0640412a37625d1fbfff95c48bbb2dc43964946972",
       "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
      {"PUT object",
       {"PUT", host, "/" + UriEncode("test$file.text", true), {},
        {{"Date", "Fri, 24 May 2013 00:00:00 GMT"}, {"x-amz-storage-class", "REDUCED_REDUNDANCY"}},
        util::Sha256Hex("Welcome to Amazon S3."), date, "us-east-1"},
       "9e0e90d9c76de8fa5b200d8c849cd5b8dc7a3be3951ddb7f6a76b4158342019d",
       "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
      {"GET bucket lifecycle",
       {"GET", host, "/", {{"lifecycle", ""}}, {}, kEmpty, date, "us-east-1"},
       "9766c798316ff2757b517bc739a67f6213b4ab36dd5da2f94eaebf79c77395ca",
       "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
      {"GET bucket listing",
       {"GET", host, "/", {{"prefix", "J"}, {"max-keys", "2"}}, {}, kEmpty, date, "us-east-1"},
       "df57d21db20da04d7fa30298dd4488ba3a2b47ca3a489c74750e0f1e7df1b9b7",
       "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
  };
  for (const auto& ex : examples) {
    SCOPED_TRACE(ex.name);
    SignOutput out = Sign(ex.in, kDocCreds);
    EXPECT_EQ(util::Sha256Hex(out.canonical_request), ex.canonical_request_hash) << out.canonical_request;
    EXPECT_EQ(out.string_to_sign, std::string("AWS4-HMAC-SHA256\n20130524T000000Z\n20130524/us-east-1/s3/aws4_request\n") +
                                      ex.canonical_request_hash);
    EXPECT_EQ(out.signature, ex.signature);
  }
  // The canonical request of the first example, as the documentation prints it.
  EXPECT_EQ(Sign(examples[0].in, kDocCreds).canonical_request,
            "GET\n/test.txt\n\nhost:examplebucket.s3.amazonaws.com\nrange:bytes=0-9\n"
            "x-amz-content-sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n"
            "x-amz-date:20130524T000000Z\n\nhost;range;x-amz-content-sha256;x-amz-date\n"
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sign(examples[0].in, kDocCreds).headers.back().value,
            "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
            "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
            "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

// The derived signing key of the general signature documentation (IAM, 15 February 2012).
TEST(SigV4, DerivedSigningKey) {
  std::string k = HmacSha256("AWS4wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "20120215");
  k = HmacSha256(k, "us-east-1");
  k = HmacSha256(k, "iam");
  k = HmacSha256(k, "aws4_request");
  EXPECT_EQ(text::HexEncode(k), "f4780e2d9f65fa895f9c67b32ce1baf0b0d8a43505a000a1a9e090d414db404d");
}

TEST(SigV4, HeaderValuesAreTrimmedAndRepeatedNamesJoined) {
  SignInput in{"GET", "h", "/", {}, {{"X-B", "  a   b  "}, {"x-b", "c"}, {"X-A", ""}}, kEmpty, "20240101T000000Z", "r"};
  SignOutput out = Sign(in, kDocCreds);
  EXPECT_NE(out.canonical_request.find("\nx-a:\nx-amz-content-sha256:"), std::string::npos) << out.canonical_request;
  EXPECT_NE(out.canonical_request.find("\nx-b:a b,c\n"), std::string::npos);
  EXPECT_NE(out.canonical_request.find("\nhost;x-a;x-amz-content-sha256;x-amz-date;x-b\n"), std::string::npos);
}

TEST(SigV4, SessionTokenIsSignedAndSent) {
  Credentials c = kDocCreds;
  c.session_token = "tok/+=";
  SignOutput out = Sign({"GET", "h", "/", {}, {}, kEmpty, "20240101T000000Z", "r"}, c);
  EXPECT_NE(out.canonical_request.find("x-amz-security-token:tok/+=\n"), std::string::npos);
  bool sent = false;
  for (const auto& h : out.headers) sent |= h.name == "x-amz-security-token" && h.value == "tok/+=";
  EXPECT_TRUE(sent);
}

// An endpoint's error shows its address without the password, parsed or not.
TEST(ResolveAddress, EndpointErrorsHideThePassword) {
  struct Case {
    std::string endpoint, error;
  } cases[] = {
      {"http://ak:Sk7/x@127.0.0.1:9", "invalid S3 endpoint: parse \"http://ak:***@127.0.0.1:9\": invalid port \":***\" after host"},
      {"ak:Sk7/x@127.0.0.1:9", "invalid S3 endpoint: parse \"https://ak:***@127.0.0.1:9\": invalid port \":***\" after host"},
      {"http://ak:Sk7%zz@127.0.0.1:9", "invalid S3 endpoint: parse \"http://ak:***@127.0.0.1:9\": net/url: invalid userinfo"},
      {"ftp://ak:Sk7x@127.0.0.1:9", "invalid S3 endpoint \"ftp://ak:***@127.0.0.1:9\": want http(s)://host[:port]"},
      {"http://ak:Sk7x@", "invalid S3 endpoint \"http://ak:***@\": want http(s)://host[:port]"},
  };
  for (const Case& c : cases) {
    EndpointOptions eo;
    eo.region = "us-east-1";
    eo.base_endpoint = c.endpoint;
    auto addr = ResolveAddress(eo, "bkt", "k");
    ASSERT_FALSE(addr) << c.endpoint;
    EXPECT_EQ(addr.error().Message(), c.error);
  }
}

// Vectors made by the reference signer for tricky keys, queries and both addressing styles
// (tests/oracles/s3/sigv4_golden.py).
TEST(SigV4, ReferenceSignerGoldens) {
  std::ifstream f(std::string(QV_SOURCE_DIR) + "/src/runtime/s3/testdata/sigv4_golden.json");
  std::stringstream ss;
  ss << f.rdbuf();
  auto cases = nlohmann::json::parse(ss.str());
  ASSERT_GT(cases.size(), 10u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c["name"].get<std::string>());
    EndpointOptions eo;
    eo.region = c["region"];
    eo.base_endpoint = "https://" + c["endpoint_host"].get<std::string>();
    eo.use_path_style = c["style"] == "path";
    auto addr = ResolveAddress(eo, c["bucket"].get<std::string>(), c["key"].get<std::string>());
    ASSERT_TRUE(addr) << addr.error().Message();
    EXPECT_EQ(addr->host, c["want_host"]);
    EXPECT_EQ(addr->escaped_path, c["want_path"]);
    SignInput in;
    in.method = c["method"];
    in.host = addr->host;
    in.escaped_path = addr->escaped_path;
    for (const auto& q : c["query"]) in.query.emplace_back(q[0], q[1]);
    for (const auto& h : c["headers"]) in.headers.push_back({h[0], h[1]});
    in.payload_sha256_hex = util::Sha256Hex(c["body"].get<std::string>());
    in.amz_date = c["amz_date"];
    in.region = c["region"];
    Credentials creds{c["access_key"], c["secret_key"], c["session_token"], {}, ""};
    EXPECT_EQ(Sign(in, creds).headers.back().value, c["want_authorization"]);
  }
}

TEST(SigV4, CanonicalQuerySortsEscapedPairs) {
  EXPECT_EQ(CanonicalQuery({{"b", "2"}, {"a", "x y"}, {"a", "/"}, {"c", ""}}), "a=%2F&a=x%20y&b=2&c=");
  EXPECT_EQ(UriEncode("a b/~c", true), "a%20b/~c");
  EXPECT_EQ(UriEncode("a b/~c", false), "a%20b%2F~c");
}

}  // namespace
}  // namespace qv::s3

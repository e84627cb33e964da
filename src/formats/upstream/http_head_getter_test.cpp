#include "formats/upstream/http_head_getter.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <system_error>

#include <gtest/gtest.h>

#include "foundation/testing/temp_dir.h"
#include "foundation/testing/with_tz.h"
#include "tests/support/fake_server.h"
#include "tests/support/s3_canned_transport.h"
#include "tests/support/s3_test_peer.h"

namespace qv::upstream {
namespace {

using namespace std::chrono_literals;

std::string BodyError(const Response& r) {
  char buf[8];
  return r.body->Read(buf).err.Message();
}

TEST(HttpHeadProbeTest, AnswersOfTheUpstreamAreReturnedAsTheyAre) {
  testing::FakeServer server;
  ASSERT_TRUE(server.ok());
  struct Case {
    std::string name;
    nlohmann::json answer;
    int status;
    std::optional<std::string> etag;
  } cases[] = {
      {"strong", {{"status", 200}, {"headers", {{"ETag", "\"abc\""}}}}, 200, "\"abc\""},
      {"weak", {{"status", 200}, {"headers", {{"etag", "W/\"w1\""}}}}, 200, "W/\"w1\""},
      {"none", {{"status", 200}}, 200, std::nullopt},
      {"missing", {{"status", 404}}, 404, std::nullopt},
      // Not followed: the redirect is the answer, and the other host is never asked.
      {"moved", {{"status", 302}, {"headers", {{"Location", server.Url() + "/elsewhere"}}}}, 302, std::nullopt},
  };
  DefaultHttpHeadGetter getter;
  for (const auto& c : cases) {
    server.ClearLog();
    server.Answer("HEAD", "/" + c.name, c.answer);
    std::string address = server.Url() + "/" + c.name;
    auto r = getter.Head(sync::Background(), address);
    ASSERT_TRUE(r) << c.name << ": " << r.error().Message();
    EXPECT_EQ(r->status, c.status) << c.name;
    EXPECT_EQ(r->header.Get("ETag"), c.etag) << c.name;
    EXPECT_EQ(r->request_url, address) << c.name;
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_EQ(seen[0]["method"], "HEAD");
    EXPECT_FALSE(testing::FakeServer::Header(seen[0], "Authorization")) << c.name;
  }
}

TEST(HttpHeadProbeTest, ALengthThatIsNoSizeIsNotKnown) {
  testing::FakeServer server;
  ASSERT_TRUE(server.ok());
  struct Case {
    std::string value;
    int64_t want;
  } cases[] = {
      {"12", 12}, {"0", 0}, {"12abc", -1}, {"9223372036854775808", -1},
  };
  DefaultHttpHeadGetter getter;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    server.Answer("HEAD", "/sized", {{"status", 200}, {"headers", {{"Content-Length", c.value}}}});
    auto r = getter.Head(sync::Background(), server.Url() + "/sized");
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->content_length, c.want);
  }
  // libcurl refuses a negative length on its own; another transport may pass it on.
  auto canned = std::make_shared<testing::CannedS3Transport>(
      std::vector<testing::CannedS3Transport::Answer>{{200, {{"content-length", "-5"}}, "", {}}});
  DefaultHttpHeadGetter over_canned(HeadClient{canned}, "", "");
  auto negative = over_canned.Head(sync::Background(), "http://upstream.example/sized");
  ASSERT_TRUE(negative) << negative.error().Message();
  EXPECT_EQ(negative->content_length, -1);
}

TEST(HttpHeadProbeTest, CredentialsGoAsBasicAuthentication) {
  testing::FakeServer server;
  ASSERT_TRUE(server.ok());
  server.Answer("HEAD", "/distros.json", {{"status", 200}});
  struct Case {
    std::string user, password, want;
  } cases[] = {
      {"alice", "s3cret", "Basic YWxpY2U6czNjcmV0"},
      {"", "token", "Basic OnRva2Vu"},
  };
  for (const auto& c : cases) {
    server.ClearLog();
    DefaultHttpHeadGetter getter(HeadClient{}, c.user, c.password);
    ASSERT_TRUE(getter.Head(sync::Background(), server.Url() + "/distros.json"));
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(testing::FakeServer::Header(seen[0], "Authorization"), c.want);
  }
}

TEST(HttpHeadProbeTest, FailuresBeforeAnyAnswerAreErrors) {
  DefaultHttpHeadGetter getter;
  auto bad = getter.Head(sync::Background(), "not an address");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message().rfind("error parsing address `not an address`: parse ", 0), 0u)
      << bad.error().Message();
  auto secret = getter.Head(sync::Background(), "http://u:Sk7/x@127.0.0.1:9/");
  ASSERT_FALSE(secret);
  EXPECT_EQ(secret.error().Message(), "error parsing address `http://u:***@127.0.0.1:9/`: parse "
                                      "\"http://u:***@127.0.0.1:9/\": invalid port \":***\" after host");

  testing::FakeServer server;
  ASSERT_TRUE(server.ok());
  server.Answer("HEAD", "/slow", {{"action", "hold"}});
  getter.Client.timeout = 50ms;
  auto slow = getter.Head(sync::Background(), server.Url() + "/slow");
  ASSERT_FALSE(slow);
  EXPECT_TRUE(slow.error().Is(sync::DeadlineExceeded())) << slow.error().Message();
}

TEST(FileProbeTest, AnswersWithDigestSizeAndTime) {
  testing::WithTZ tz(testing::kBerlinTZ);
  testing::TempDir dir;
  std::string empty = dir.Write("empty.json");
  std::string blank = dir.Write("with blank.json", "{}\n");
  // 2024-03-05 06:07:08 UTC: 07:07:08 in Berlin.
  std::error_code ec;
  std::filesystem::last_write_time(
      blank, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1709618828))), ec);
  ASSERT_FALSE(ec) << ec.message();

  DefaultHttpHeadGetter getter;
  auto r = getter.Head(sync::Background(), "file://" + empty);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->content_length, 0);
  EXPECT_EQ(r->header.Get("ETag"), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_FALSE(r->request_url);
  EXPECT_EQ(BodyError(*r), "not implemented");

  auto spaced = getter.Head(sync::Background(), "file://" + dir.path() + "/with%20blank.json");
  ASSERT_TRUE(spaced) << spaced.error().Message();
  EXPECT_EQ(spaced->status, 200);
  EXPECT_EQ(spaced->content_length, 3);
  EXPECT_EQ(spaced->header.Get("ETag"), "8a80554c91d9fca8acb82f023de02f11");
  EXPECT_EQ(spaced->header.Get("Last-Modified"), "Tue Mar  5 07:07:08 2024");
}

TEST(FileProbeTest, MissingFileIsA404AndOtherFailuresAreErrors) {
  testing::TempDir dir;
  DefaultHttpHeadGetter getter;
  std::string gone = dir / "gone.json";
  auto r = getter.Head(sync::Background(), "FILE://" + gone);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(BodyError(*r), "directory does not exist: open " + gone + ": no such file or directory");

  auto folder = getter.Head(sync::Background(), "file://" + dir.Mkdir("sub"));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().Message(), "read " + dir / "sub" + ": is a directory");
}

// The shared configuration as a process would see it, from these variables only.
s3::LoadOptions LoadFrom(std::map<std::string, std::string> vars) {
  s3::LoadOptions o;
  o.env = [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  o.instance_metadata_endpoint = "http://127.0.0.1:1";
  o.container_endpoint = "http://127.0.0.1:1";
  return o;
}

TEST(S3ProbeTest, ObjectMetadataBecomesTheAnswer) {
  QV_S3_PEER_OR_SKIP(endpoint);
  testing::TempDir home;
  auto peer = testing::S3PeerClient(endpoint);
  std::string bucket = testing::FreshBucketName("probe");
  ASSERT_FALSE(peer->CreateBucket(sync::Background(), bucket));
  s3::PutObjectInput put;
  put.bucket = bucket;
  put.key = "distros/v2/distros.json";
  put.body = "{}\n";
  ASSERT_TRUE(peer->PutObject(sync::Background(), put));

  s3::ClientOptions base;
  base.base_endpoint = endpoint;
  base.use_path_style = true;
  S3ClientOnce once([&] {
    return NewSharedConfigS3Client(
        LoadFrom({{"HOME", home.path()}, {"AWS_ACCESS_KEY_ID", "S3RVER"}, {"AWS_SECRET_ACCESS_KEY", "S3RVER"}}), base);
  });
  DefaultHttpHeadGetter getter;
  getter.s3 = &once;
  auto client = once.Get();
  ASSERT_TRUE(client) << client.error().Message();
  EXPECT_EQ((*client)->Options().region, "us-east-1");

  auto r = getter.Head(sync::Background(), "s3://" + bucket + "/distros/v2/distros.json");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->content_length, 3);
  EXPECT_EQ(r->header.Get("ETag"), "\"8a80554c91d9fca8acb82f023de02f11\"");
  auto modified = r->header.Get("Last-Modified");
  ASSERT_TRUE(modified);
  EXPECT_EQ(modified->size(), 24u) << *modified;  // "Mon Jan  2 15:04:05 2006"
  EXPECT_FALSE(r->request_url);

  for (std::string key : {"missing.json", "distros/v2/other.json"}) {
    auto missing = getter.Head(sync::Background(), "s3://" + bucket + "/" + key);
    ASSERT_TRUE(missing) << missing.error().Message();
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(BodyError(*missing).rfind("S3 object does not exist: ", 0), 0u) << BodyError(*missing);
  }
  auto no_bucket = getter.Head(sync::Background(), "s3://" + testing::FreshBucketName("absent") + "/x");
  ASSERT_TRUE(no_bucket) << no_bucket.error().Message();
  EXPECT_EQ(no_bucket->status, 404);
}

TEST(S3ProbeTest, OtherServiceFailuresAreErrors) {
  testing::FakeServer server;
  ASSERT_TRUE(server.ok());
  server.Answer("HEAD", "/bucket/key", {{"status", 403}});
  testing::TempDir home;
  s3::ClientOptions base;
  base.base_endpoint = server.Url();
  base.use_path_style = true;
  S3ClientOnce once([&] {
    return NewSharedConfigS3Client(
        LoadFrom({{"HOME", home.path()}, {"AWS_ACCESS_KEY_ID", "k"}, {"AWS_SECRET_ACCESS_KEY", "s"}}), base);
  });
  DefaultHttpHeadGetter getter;
  getter.s3 = &once;
  auto r = getter.Head(sync::Background(), "s3://bucket/key");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().rfind("S3 HeadObject failed: S3 HeadObject: ", 0), 0u) << r.error().Message();
}

// A missing object is told by the service's code alone: a failure whose text merely names a key
// holding those words (an exchange that broke off, or another code whose message names the key) stays
// an error, and the codes themselves still make a 404. Over canned answers, since a real peer sends no
// document with a HEAD answer and the real transport names only the origin.
TEST(S3ProbeTest, OnlyTheServiceCodeMakesAMissingObject) {
  using Answer = testing::CannedS3Transport::Answer;
  auto document = [](std::string code, std::string message) {
    return "<?xml version=\"1.0\"?><Error><Code>" + code + "</Code><Message>" + message + "</Message></Error>";
  };
  struct Case {
    std::string key;
    Answer answer;
    int want_status;  // 0: an error
  } cases[] = {
      {"docs/NotFound.txt", {0, {}, "", Error::New("HEAD http://s3.test/bucket/docs/NotFound.txt: connection reset")}, 0},
      {"NoSuchKey/index.json", {403, {}, document("AccessDenied", "no access to NoSuchKey/index.json"), {}}, 0},
      {"docs/NotFound.txt", {500, {}, document("InternalError", "while reading docs/NotFound.txt"), {}}, 0},
      {"gone.json", {404, {}, "", {}}, 404},
      {"gone.json", {404, {}, document("NoSuchKey", "The specified key does not exist."), {}}, 404},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.key + " " + std::to_string(k.answer.status));
    s3::ClientOptions o;
    o.region = "us-east-1";
    o.credentials = s3::StaticCredentials({"k", "s", "", std::nullopt, "static"});
    o.base_endpoint = "http://s3.test";
    o.use_path_style = true;
    o.retry.max_attempts = 1;
    o.http = std::make_shared<testing::CannedS3Transport>(std::vector<Answer>{k.answer});
    S3ClientOnce once([&]() -> Result<std::shared_ptr<s3::Client>> { return std::make_shared<s3::Client>(o); });
    DefaultHttpHeadGetter getter;
    getter.s3 = &once;
    auto r = getter.Head(sync::Background(), "s3://bucket/" + k.key);
    if (k.want_status == 0) {
      ASSERT_FALSE(r) << "a made-up " << r->status;
      EXPECT_EQ(r.error().Message().rfind("S3 HeadObject failed: ", 0), 0u) << r.error().Message();
    } else {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(r->status, k.want_status);
      EXPECT_EQ(BodyError(*r).rfind("S3 object does not exist: ", 0), 0u) << BodyError(*r);
    }
  }
}

TEST(S3ProbeTest, FailedConfigurationIsRememberedForTheHoldersLife) {
  testing::TempDir home;
  std::string config = home.Write("config", "[profile broken\nregion = eu-west-1\n");
  int made = 0;
  S3ClientOnce once([&] {
    ++made;
    return NewSharedConfigS3Client(LoadFrom({{"HOME", home.path()}, {"AWS_CONFIG_FILE", config}}));
  });
  DefaultHttpHeadGetter getter;
  getter.s3 = &once;
  auto first = getter.Head(sync::Background(), "s3://bucket/key");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().Message().rfind("failed to load AWS config: ", 0), 0u) << first.error().Message();

  home.Write("config", "[default]\nregion = eu-west-1\n");
  auto again = getter.Head(sync::Background(), "s3://bucket/other");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), first.error().Message());
  EXPECT_EQ(made, 1);
}

}  // namespace
}  // namespace qv::upstream

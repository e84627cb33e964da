// The client against a real S3 peer (s3rver on 127.0.0.1), with objects checked independently by the
// aws command line where it matters; against the scripted fake peer of tests/support for what goes on
// the wire and for answers s3rver never gives (failures to try again, sizes out of range); and over
// canned answers where libcurl itself would refuse the answer.
#include "runtime/s3/client.h"

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/io/pipe.h"
#include "foundation/log/logger.h"
#include "foundation/testing/loopback.h"
#include "foundation/testing/recording_handler.h"
#include "foundation/testing/string_writer.h"
#include "foundation/testing/temp_dir.h"
#include "foundation/text/quote.h"
#include "http/http_test_support.h"
#include "platform/programs.h"
#include "platform/standard_streams.h"
#include "runtime/s3/uploader.h"
#include "tests/support/fake_server.h"
#include "tests/support/s3_canned_transport.h"
#include "tests/support/s3_test_peer.h"

namespace qv::s3 {
namespace {

// Runs /usr/bin/aws (another aws may come first on PATH) against the peer; its exit status.
int Aws(const std::string& endpoint, std::vector<std::string> args) {
  // The endpoint and region options come first and the caller's arguments follow, so each caller
  // passes just the service, the command and that command's own options.
  std::vector<std::string> argv{"--endpoint-url", endpoint, "--region", "us-east-1"};
  argv.insert(argv.end(), args.begin(), args.end());
  // HOME names a directory that does not exist, which keeps aws from picking up a configuration or
  // credentials file of the user who runs the tests. The keys come from these variables instead.
  const std::vector<std::string> env{"AWS_ACCESS_KEY_ID=S3RVER", "AWS_SECRET_ACCESS_KEY=S3RVER",
                                     "HOME=/nonexistent", "AWS_PAGER=", "PATH=/usr/bin:/bin"};
  const Result<std::intptr_t> child =
      platform::StartProgramWith("/usr/bin/aws", argv, {-1, platform::kStandardError, &env});
  // A program that cannot be started, cannot be waited for or dies by a signal gives -1, which no
  // normal exit status equals. A caller that compares with 0 therefore sees all of these as
  // failures.
  if (!child) return -1;
  const Result<platform::ProgramExit> exit = platform::WaitProgram(*child);
  if (!exit || exit->signalled) return -1;
  return exit->code;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened and an empty file both
// give an empty string: inserting no characters sets the fail bit of ss, but str() still returns
// what was collected. A caller that must tell the two apart needs another check, such as the exit
// status of the program that wrote the file.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Drains the stream to its end. A read error is a non-fatal failure, so the bytes that came before
// it are still returned and the caller's comparison shows how far the read got. The stream is not
// closed here; that stays with the caller.
std::string ReadBody(io::ReadCloser& r) {
  std::string out;
  io::StringWriter w(out);
  auto res = io::Copy(w, r);
  EXPECT_FALSE(res.err) << res.err.Message();
  return out;
}

// Tests against the real peer. Each one works in a bucket of its own, so listings and bucket
// deletion see just the objects that test wrote. The buckets are not removed afterwards.
class S3ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    endpoint_ = qv::testing::S3PeerEndpoint();
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so no body meets the
    // client_ that is still null at this point.
    if (endpoint_.empty()) GTEST_SKIP() << "QV_TEST_S3 is not set (scripts/test starts s3rver)";
    client_ = qv::testing::S3PeerClient(endpoint_);
    bucket_ = qv::testing::FreshBucketName("client");
    // An Error is true when it holds a failure, whereas a Result is true when it holds a value. So
    // ASSERT_FALSE means success for CreateBucket and the deletes, and ASSERT_TRUE means success
    // for calls that return a Result.
    ASSERT_FALSE(client_->CreateBucket(ctx_, bucket_));
  }
  sync::Context ctx_;
  std::string endpoint_, bucket_;
  std::shared_ptr<Client> client_;
};

// Takes one object through its whole life for keys that are hard to escape: a space and
// parentheses, the characters that have a meaning in a query, and UTF-8 next to a tilde and a bare
// percent sign. If the path that is signed and the path that is sent differ in their escaping, the
// peer refuses the signature.
TEST_F(S3ClientTest, PutHeadGetCopyDeleteWithTrickyKeys) {
  for (std::string key : {"plain.txt", "a dir/with space (1)", "plus+eq=amp&", "caf\xc3\xa9/~tilde/100%"}) {
    SCOPED_TRACE(key);
    std::string body = "hello " + key;
    // PutObjectInput is filled by position: bucket, key, body, content type, metadata. The body is
    // a view, so the string it points at has to be a named variable or a literal that lives until
    // the call returns.
    ASSERT_TRUE(client_->PutObject(ctx_, {bucket_, key, body, "text/plain", {{"owner", "me"}}}));
    auto head = client_->HeadObject(ctx_, bucket_, key);
    ASSERT_TRUE(head) << head.error().Message();
    EXPECT_EQ(head->content_length, static_cast<int64_t>(body.size()));
    EXPECT_EQ(head->metadata["owner"], "me");
    // A loose lower bound: it shows that the date in the answer was parsed, without comparing the
    // clocks of the peer and the test.
    EXPECT_GT(head->last_modified.Unix(), 1600000000);

    auto got = client_->GetObject(ctx_, bucket_, key);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(ReadBody(*got->body), body);
    EXPECT_FALSE(got->body->Close());

    // The peer cannot resolve a copy source holding "+", "=" or "&", escaped or not.
    if (key.find_first_of("+=&") == std::string::npos) {
      // The copy source is passed unescaped, as bucket, slash and key; escaping it for the header
      // is the client's work. With the space and UTF-8 keys this checks that step too.
      auto copy = client_->CopyObject(ctx_, {bucket_, key + ".copy", bucket_ + "/" + key, "REPLACE", {{"extra", "1"}}});
      ASSERT_TRUE(copy) << copy.error().Message();
      auto chead = client_->HeadObject(ctx_, bucket_, key + ".copy");
      ASSERT_TRUE(chead);
      EXPECT_EQ(chead->metadata, (Metadata{{"extra", "1"}}));  // REPLACE drops the source's metadata
      ASSERT_FALSE(client_->DeleteObject(ctx_, bucket_, key + ".copy"));
    }
    ASSERT_FALSE(client_->DeleteObject(ctx_, bucket_, key));
    auto gone = client_->HeadObject(ctx_, bucket_, key);
    ASSERT_FALSE(gone);
    EXPECT_EQ(ErrorCode(gone.error()), "NotFound");  // a HEAD answer has no body
    // The same missing object gives two codes. A GET answer carries an error document with
    // NoSuchKey, while the HEAD above has no body and gets NotFound from its status. IsNotFound
    // accepts both, so callers should ask it instead of comparing codes.
    auto gone_get = client_->GetObject(ctx_, bucket_, key);
    ASSERT_FALSE(gone_get);
    EXPECT_EQ(ErrorCode(gone_get.error()), "NoSuchKey");
    EXPECT_NE(gone_get.error().Message().find("NoSuchKey"), std::string::npos);
    EXPECT_TRUE(IsNotFound(gone_get.error()));
  }
}

// Seven keys under "p/" at three to a page make pages of 3, 3 and 1. The object "q/other" lies
// outside the prefix and must not turn up in any of them.
TEST_F(S3ClientTest, ListingPagesWithContinuationTokens) {
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(client_->PutObject(ctx_, {bucket_, "p/" + std::to_string(i), "x", "", {}}));
  ASSERT_TRUE(client_->PutObject(ctx_, {bucket_, "q/other", "x", "", {}}));
  std::vector<std::string> keys;
  // By position: bucket, prefix, delimiter, continuation token, start after, and the most keys in
  // a page. The first request has no token; each later one repeats the same input with the token
  // of the page before it.
  ListObjectsV2Input in{bucket_, "p/", "", "", "", 3};
  int pages = 0;
  for (;;) {
    auto page = client_->ListObjectsV2(ctx_, in);
    ASSERT_TRUE(page) << page.error().Message();
    ++pages;
    for (const auto& o : page->contents) keys.push_back(o.key);
    if (!page->is_truncated) break;
    // A truncated page without a token would make the next request ask for the first page again,
    // and the loop would not end. The assertion stops the test instead.
    ASSERT_FALSE(page->next_continuation_token.empty());
    in.continuation_token = page->next_continuation_token;
  }
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(keys, (std::vector<std::string>{"p/0", "p/1", "p/2", "p/3", "p/4", "p/5", "p/6"}));
}

// Checks that the service's code comes through for a missing bucket, a bucket still in use and an
// unknown access key.
TEST_F(S3ClientTest, ServiceErrorsKeepTheirCodes) {
  auto missing = client_->ListObjectsV2(ctx_, {"qv-no-such-bucket-here", "", "", "", "", {}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(ErrorCode(missing.error()), "NoSuchBucket");
  // This object serves twice: it makes DeleteBucket fail with BucketNotEmpty, and it is what the
  // request with the unknown key asks for, so that refusal cannot come from a missing object.
  auto put = client_->PutObject(ctx_, {bucket_, "k", "x", "", {}});
  ASSERT_TRUE(put) << put.error().Message();
  Error not_empty = client_->DeleteBucket(ctx_, bucket_);
  EXPECT_EQ(ErrorCode(not_empty), "BucketNotEmpty");
  // A copy of the working options in which just the credentials differ, so the answer can be put
  // down to them.
  ClientOptions bad = qv::testing::S3PeerOptions(endpoint_);
  bad.credentials = StaticCredentials({"UNKNOWNKEY", "secret-text", "token-text", {}, ""});
  auto denied = Client(bad).GetObject(ctx_, bucket_, "k");
  ASSERT_FALSE(denied);
  EXPECT_EQ(ErrorCode(denied.error()), "InvalidAccessKeyId");
  EXPECT_FALSE(IsNotFound(denied.error()));
  // An error message may end up in logs or on a screen, so it must hold neither the secret, nor
  // the session token, nor a piece of the signed request.
  for (const char* secret : {"secret-text", "token-text", "Signature=", "Credential="})
    EXPECT_EQ(denied.error().Message().find(secret), std::string::npos) << denied.error().Message();
}

// A reader of generated bytes: n bytes of a pattern, optionally failing after fail_at.
class PatternReader : public io::Reader {
 public:
  // The defaults leave fail_at out of reach, so a plain reader ends with Eof after n bytes. With n
  // at UINT64_MAX and a smaller fail_at it is the failure that ends the stream.
  PatternReader(uint64_t n, uint64_t fail_at = UINT64_MAX) : n_(n), fail_at_(fail_at) {}
  // Each byte depends on its position alone, not on the sizes of the reads, so a second reader of
  // the same length yields the content to compare with. The pattern repeats every 23 bytes, a
  // prime, so a block that is moved by a power of two bytes does not match.
  io::IoResult Read(std::span<char> buf) override {
    // The failure is tested before the end, so when both fall on the same position the reader
    // fails instead of ending.
    if (pos_ >= fail_at_) return {0, Error::New("producer failed")};
    if (pos_ >= n_) return {0, io::Eof()};
    // The read is cut at the buffer, at the end and at the failure point, so every byte before the
    // failure is delivered first. With fail_at 10 and a 4-byte buffer the reads give 4, 4 and 2
    // bytes, and the next one gives the error. The explicit uint64_t lets size_t and uint64_t
    // values share one list.
    size_t k = static_cast<size_t>(std::min<uint64_t>({buf.size(), n_ - pos_, fail_at_ - pos_}));
    for (size_t i = 0; i < k; ++i) buf[i] = static_cast<char>('a' + (pos_ + i) % 23);
    pos_ += k;
    return {k, Error()};
  }

 private:
  uint64_t n_, fail_at_, pos_ = 0;
};

// Uploads on both sides of the boundary between one PUT and a multipart upload, and reads each
// result back with another program, so that a mistake made alike in the client's writing and
// reading would still show.
TEST_F(S3ClientTest, UploaderSinglePutAndMultipartCheckedByAws) {
  struct Case {
    uint64_t size;
    int parts;  // 0: one PUT
  };
  const uint64_t part = static_cast<uint64_t>(kMinPartSize);
  // Empty, small and exactly one part long all go as a single PUT, reported as 0 parts. The last
  // size is two full parts and 17 bytes more, so it needs a short third part.
  for (Case c : {Case{0, 0}, Case{1000, 0}, Case{part, 0}, Case{2 * part + 17, 3}}) {
    SCOPED_TRACE(c.size);
    PatternReader r(c.size);
    std::string key = "up/" + std::to_string(c.size);
    // The last argument holds the part size and how many parts may be on their way at once. With
    // two at once the parts may finish out of order, and the content must still come out in order.
    auto out = Upload(ctx_, *client_, {bucket_, key, &r, "", {{"k", "v"}}}, {kMinPartSize, 2});
    ASSERT_TRUE(out) << out.error().Message();
    EXPECT_EQ(out->parts, c.parts);
    qv::testing::TempDir tmp;
    ASSERT_EQ(Aws(endpoint_, {"s3api", "get-object", "--bucket", bucket_, "--key", key, tmp / "o"}), 0);
    std::string want;
    io::StringWriter w(want);
    PatternReader again(c.size);
    io::Copy(w, again);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two contents of several
    // megabytes.
    EXPECT_TRUE(Slurp(tmp / "o") == want) << "content differs";
  }
}

// The reader fails once after 10 bytes and once after more than two times kMinPartSize, so the
// error comes both at the very start and well into the data. In both cases the upload must leave
// no object under the key.
TEST_F(S3ClientTest, UploaderFailureOfTheBodyIsReturnedAndNothingIsStored) {
  for (uint64_t fail_at : {uint64_t{10}, static_cast<uint64_t>(kMinPartSize) * 2 + 5}) {
    SCOPED_TRACE(fail_at);
    // The reader has no end within reach, so the upload can end just by the failure.
    PatternReader r(UINT64_MAX, fail_at);
    auto out = Upload(ctx_, *client_, {bucket_, "broken", &r, "", {}});
    ASSERT_FALSE(out);
    // The whole message is compared: the reader's error comes back as it is, without the "S3
    // OPERATION:" text that errors of requests carry.
    EXPECT_EQ(out.error().Message(), "producer failed");
    EXPECT_TRUE(IsNotFound(client_->HeadObject(ctx_, bucket_, "broken").error()));
  }
}

TEST_F(S3ClientTest, StreamedReadStopsEarlyWhenClosed) {
  PatternReader r(3 * static_cast<uint64_t>(kMinPartSize));
  ASSERT_TRUE(Upload(ctx_, *client_, {bucket_, "big", &r, "", {}}));
  auto got = client_->GetObject(ctx_, bucket_, "big");
  ASSERT_TRUE(got);
  char buf[100];
  // A read may return fewer bytes than the buffer holds, so the test asks just for some. The rest
  // of the object is still unread when the body is closed.
  auto res = got->body->Read(buf);
  EXPECT_GT(res.n, 0u);
  EXPECT_FALSE(got->body->Close());  // does not wait for the rest of the body
}

// The context has ended before the call begins. The error must still answer to sync::Canceled()
// through Is, whatever text the client puts around it.
TEST_F(S3ClientTest, CancelledContextStopsRequests) {
  auto [ctx, cancel] = sync::WithCancel(ctx_);
  cancel();
  auto r = client_->HeadObject(ctx, bucket_, "k");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(sync::Canceled()));
}

// The fake peer of tests/support as an S3 endpoint (path style, bucket "bkt"): it logs every request
// as it arrived and answers from a script. Waits between attempts are recorded, not slept.
class S3FakePeerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(peer_.ok()); }

  // The base for the fake-peer tests: a test changes single fields of the returned copy before it
  // builds its client. The sleep hook keeps a pointer to this fixture, so such a client must not
  // outlive the test.
  ClientOptions Options() {
    ClientOptions o = qv::testing::S3PeerOptions(peer_.Url());
    o.credentials = StaticCredentials({"AKIDFAKEPEER", "secret-text", "token-text", {}, ""});
    // Returning no error tells the client that the wait has passed, so repeats follow at once. The
    // lock is there because the hook runs on the thread that sends the request, which during an
    // upload need not be the test's own.
    o.retry.sleep = [this](const sync::Context&, std::chrono::nanoseconds d) {
      std::lock_guard<std::mutex> lock(mu_);
      waits_.push_back(d);
      return Error();
    };
    // A fixed jitter makes the waits exact: half of 2 seconds before the first repeat and half of
    // 4 seconds before the second, so 1 s and 2 s.
    o.retry.jitter = [] { return 0.5; };
    return o;
  }
  // Returns a copy made under the lock, so the caller can compare it while requests still add to
  // the original.
  std::vector<std::chrono::nanoseconds> Waits() {
    std::lock_guard<std::mutex> lock(mu_);
    return waits_;
  }
  // "METHOD target" of every request the peer saw, oldest first.
  std::vector<std::string> Targets() {
    std::vector<std::string> out;
    for (const auto& r : peer_.Requests()) out.push_back(r["method"].get<std::string>() + " " + r["target"].get<std::string>());
    return out;
  }

  sync::Context ctx_;
  qv::testing::FakeServer peer_;
  std::mutex mu_;
  // Guarded by mu_. It grows over the whole test, so a test that runs several cases must clear it
  // before each one.
  std::vector<std::chrono::nanoseconds> waits_;
};

// The message is "m" and the request id "r1" in every document, so a test can write out the full
// text of an error, such as "InternalError: m (status 500)".
std::string ErrorDocument(const std::string& code) {
  return "<Error><Code>" + code + "</Code><Message>m</Message><RequestId>r1</RequestId></Error>";
}

// S3 keys are plain strings, in which "." and ".." segments have no special meaning. An HTTP
// sender that tidies paths would ask for another object than the one that was signed, so the tests
// look at the raw request target the peer received.
TEST_F(S3FakePeerTest, KeysWithDotSegmentsTravelAsSigned) {
  const std::string listing =
      "<ListBucketResult><IsTruncated>false</IsTruncated>"
      "<Contents><Key>a/./b</Key><Size>1</Size></Contents>"
      "<Contents><Key>a/../c</Key><Size>2</Size></Contents></ListBucketResult>";
  // A GET of the bucket itself gets the listing. Everything else falls to the default, whose ETag
  // suits the PUT and whose body is what the GET of an object returns.
  peer_.SetScript({{"rules", {{{"method", "GET"}, {"path", "/bkt"}, {"responses", {{{"status", 200}, {"body", listing}}}}}}},
                   {"default", {{"status", 200}, {"headers", {{"ETag", "\"e\""}}}, {"body", "data"}}}});
  Client client(Options());
  // Without care the last two would leave the bucket: /bkt/../../etc is /etc to a normalising sender.
  for (std::string key : {"a/./b", "a/../c", "a/..", "../../etc"}) {
    SCOPED_TRACE(key);
    peer_.ClearLog();
    ASSERT_TRUE(client.PutObject(ctx_, {"bkt", key, "x", "", {}}));
    auto got = client.GetObject(ctx_, "bkt", key);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(ReadBody(*got->body), "data");
    ASSERT_FALSE(client.DeleteObject(ctx_, "bkt", key));
    // The order matters as well as the text: one PUT, one GET and one DELETE, each with the key
    // unchanged, so nothing was redirected or repeated.
    EXPECT_EQ(Targets(), (std::vector<std::string>{"PUT /bkt/" + key, "GET /bkt/" + key, "DELETE /bkt/" + key}));
  }
  peer_.ClearLog();
  auto page = client.ListObjectsV2(ctx_, {"bkt", "a/../", "", "", "", {}});
  ASSERT_TRUE(page) << page.error().Message();
  ASSERT_EQ(page->contents.size(), 2u);
  EXPECT_EQ(page->contents[0].key, "a/./b");
  EXPECT_EQ(page->contents[1].key, "a/../c");
  // In the query the slashes of the prefix are escaped while the dots stay as they are. The empty
  // fields and the unset max_keys leave no parameter behind.
  EXPECT_EQ(Targets(), (std::vector<std::string>{"GET /bkt?list-type=2&prefix=a%2F..%2F"}));
}

TEST_F(S3FakePeerTest, MetadataWithControlBytesIsRefusedBeforeAnythingIsSent) {
  // One default answer serves all three operations: the ETag for the PUT and the upload id for
  // CreateMultipartUpload. With it a value that is let through leads to success, so an error can
  // come just from the refusal.
  peer_.SetScript({{"default", {{"status", 200}, {"headers", {{"ETag", "\"e\""}}},
                                {"body", "<InitiateMultipartUploadResult><UploadId>u</UploadId></InitiateMultipartUploadResult>"}}}});
  Client client(Options());
  // The operations that send user metadata as headers, each wrapped so that the loop can pass in
  // the value under test. The method and operation name are kept because both appear in the
  // expected message.
  struct Op {
    std::string method, operation;
    std::function<Error(const Metadata&)> run;
  } ops[] = {
      {"PUT", "PutObject", [&](const Metadata& md) { return client.PutObject(ctx_, {"bkt", "k", "x", "", md}).error(); }},
      {"PUT", "CopyObject",
       [&](const Metadata& md) { return client.CopyObject(ctx_, {"bkt", "k2", "bkt/k", "REPLACE", md}).error(); }},
      {"POST", "CreateMultipartUpload",
       [&](const Metadata& md) { return client.CreateMultipartUpload(ctx_, {"bkt", "k", {}, "", md}).error(); }},
  };
  // A line break would end the header and start another one, as the first value tries to do. The
  // string with the NUL is given its length of 8, since a constructor that takes just the pointer
  // would stop after "nul".
  const std::string refused[] = {"me\r\nX-Injected: yes", "line\nfeed", std::string("nul\0byte", 8), "del\x7f", "\x1b[0m"};
  for (const auto& op : ops) {
    for (const std::string& value : refused) {
      SCOPED_TRACE(op.operation + " " + value);
      peer_.ClearLog();
      Error err = op.run({{"owner", value}});
      // The message names the header but does not repeat the value. An exact comparison also makes
      // sure that no control byte gets into the message.
      EXPECT_EQ(err.Message(), "S3 " + op.operation + ": " + op.method + " " + peer_.Url() +
                                   ": net/http: invalid header field value for \"x-amz-meta-owner\"");
      EXPECT_TRUE(peer_.Requests().empty());
    }
    // A tab, and bytes beyond ASCII, are fine in a value.
    peer_.ClearLog();
    EXPECT_FALSE(op.run({{"owner", "tab\there caf\xc3\xa9"}})) << op.operation;
    ASSERT_EQ(peer_.Requests().size(), 1u);
    // (The peer logs header bytes as Latin-1 text, so only the ASCII start is compared.)
    EXPECT_EQ(qv::testing::FakeServer::Header(peer_.Requests()[0], "x-amz-meta-owner").value_or("").rfind("tab\there caf", 0), 0u);
  }
}

// The transport takes its proxy and certificate rules from the environment it is given, as the API
// client does: a loopback peer is reached directly whatever the proxy, a remote one through it.
TEST_F(S3FakePeerTest, ProxiesAndCertificatesComeFromTheEnvironment) {
  peer_.SetScript({{"default", {{"status", 200}, {"headers", {{"ETag", "\"e\""}}}}}});
  qv::testing::FakeServerOptions tls_options;
  tls_options.tls = true;
  qv::testing::FakeServer tls_peer(tls_options);
  ASSERT_TRUE(tls_peer.ok());
  tls_peer.SetScript({{"default", {{"status", 200}, {"headers", {{"ETag", "\"e\""}}}}}});
  // Nothing listens on this port. A request that goes to the proxy therefore fails with this
  // address in its error, which shows the route it took without a proxy having to run.
  const std::string refused = "127.0.0.1:" + std::to_string(qv::testing::ClosedLoopbackPort());
  struct Case {
    // The loopback case sets the proxy variable in both spellings, so success there cannot come
    // from the client reading just one of them. The two TLS cases differ only in SSL_CERT_FILE:
    // with the test peer's own authority the request succeeds, without it the certificate is not
    // accepted.
    std::string name, endpoint;
    std::map<std::string, std::string> env;
    std::string error;  // empty: the request is answered
  } cases[] = {
      {"loopback is not proxied", peer_.Url(), {{"HTTP_PROXY", "http://" + refused}, {"http_proxy", "http://" + refused}}, ""},
      {"a remote peer goes through the proxy", "http://s3.example.invalid", {{"HTTP_PROXY", "http://" + refused}},
       "S3 PutObject: PUT http://s3.example.invalid: proxyconnect tcp: dial tcp " + refused +
           ": connect: connection refused"},
      {"SSL_CERT_FILE is trusted", tls_peer.TlsUrl(), {{"SSL_CERT_FILE", tls_peer.ca_file()}}, ""},
      {"the system's certificates alone", tls_peer.TlsUrl(), {}, "tls: failed to verify certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientOptions o = Options();
    o.base_endpoint = c.endpoint;
    // The variables come from the case's map and not from the process, so a proxy set on the
    // machine that runs the tests has no influence.
    o.transport.env = http::testing::FixedEnv(c.env);
    Client client(o);
    Error err = client.PutObject(ctx_, {"bkt", "k", "x", "", {}}).error();
    if (c.error.empty()) {
      EXPECT_FALSE(err) << err.Message();
    } else {
      ASSERT_TRUE(err);
      EXPECT_NE(err.Message().find(c.error), std::string::npos) << err.Message();
    }
  }
  // Of the four cases just the first one reaches this peer: the second ends at the closed proxy
  // port, and the last two go to the TLS peer.
  EXPECT_EQ(Targets(), (std::vector<std::string>{"PUT /bkt/k"}));
}

TEST(RetryDelay, FullJitterUnderADoublingCeilingUpToTheCap) {
  using namespace std::chrono_literals;
  // The wait is the jitter times the smaller of 2^n seconds and the cap. For n = 3 and 0.25 that
  // is 8 s * 0.25 = 2 s; for n = 5 the 32 s are cut to 20 s, so 0.5 gives 10 s. With n = 63 or
  // 1000 the power no longer fits a count of nanoseconds in 64 bits, and the result must still be
  // the cap's share.
  RetryOptions opts;
  struct Case {
    int n;
    double jitter;
    std::chrono::nanoseconds want;
  } cases[] = {
      {1, 0.0, 0s}, {1, 0.5, 1s}, {2, 0.5, 2s}, {3, 0.25, 2s}, {4, 0.5, 8s},
      {5, 0.5, 10s},  // 32 s is over the cap of 20 s
      {5, 0.999, 19980ms}, {63, 0.5, 10s}, {1000, 0.5, 10s},
  };
  for (const auto& c : cases) EXPECT_EQ(RetryDelay(opts, c.n, c.jitter), c.want) << c.n << " " << c.jitter;
  // A cap below the first step holds from the start: for n = 3 the 8 s are cut to 500 ms, half of
  // which is 250 ms.
  opts.max_backoff = 500ms;
  EXPECT_EQ(RetryDelay(opts, 3, 0.5), 250ms);
}

TEST_F(S3FakePeerTest, TransientFailuresAreTriedAgainThreeTimesInAll) {
  using namespace std::chrono_literals;
  using nlohmann::json;
  // Takes the place of the default logger during the test, so the client's records of its repeats
  // can be counted and searched.
  auto handler = std::make_shared<qv::testing::RecordingHandler>();
  qv::testing::ScopedDefaultLogger logger{std::make_shared<const log::Logger>(handler)};
  const json ok = {{"status", 200}, {"headers", {{"ETag", "\"e\""}}}, {"body", "hello"}};
  auto doc = [](int status, const std::string& code) { return json{{"status", status}, {"body", ErrorDocument(code)}}; };
  // The table holds what decides about a repeat. A status of 500, 502, 503, 504 or 429 is enough
  // by itself, even without a document; with status 400 it is the code, RequestTimeout or
  // Throttling, that counts. A 501 is a server error too but stands for good, so it is sent once.
  struct Case {
    std::string name;
    std::string op;  // put, get or head
    std::vector<json> failures;  // the first answers; then ok
    size_t requests;
    std::string code;  // of the failure returned; empty: success
  } cases[] = {
      {"500 once", "put", {doc(500, "InternalError")}, 2, ""},
      {"502 then 504", "put", {{{"status", 502}}, {{"status", 504}}}, 3, ""},
      {"503 SlowDown twice", "put", {doc(503, "SlowDown"), doc(503, "SlowDown")}, 3, ""},
      {"429", "put", {{{"status", 429}}}, 2, ""},
      {"RequestTimeout", "put", {doc(400, "RequestTimeout")}, 2, ""},
      {"Throttling", "put", {doc(400, "Throttling")}, 2, ""},
      {"closed before an answer", "put", {{{"action", "close"}}}, 2, ""},
      {"500 three times", "put", {doc(500, "InternalError"), doc(500, "InternalError"), doc(500, "InternalError")}, 3,
       "InternalError"},
      {"InvalidArgument", "put", {doc(400, "InvalidArgument")}, 1, "InvalidArgument"},
      {"AccessDenied", "put", {doc(403, "AccessDenied")}, 1, "AccessDenied"},
      {"501", "put", {doc(501, "NotImplemented")}, 1, "NotImplemented"},
      {"streamed read, 503", "get", {doc(503, "SlowDown")}, 2, ""},
      {"streamed read, closed", "get", {{{"action", "close"}}}, 2, ""},
      {"streamed read, NoSuchKey", "get", {doc(404, "NoSuchKey")}, 1, "NoSuchKey"},
      {"head, 500", "head", {{{"status", 500}}}, 2, ""},
      {"head, 404", "head", {{{"status", 404}}}, 1, "NotFound"},
  };
  // Long enough that a repeat which went on from where the first attempt stopped, or sent an empty
  // body, would be noticed.
  const std::string body(100000, 'b');
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string key = "k" + std::to_string(n++);  // a script of its own, so its turns start afresh
    std::vector<json> answers = c.failures;
    // The good answer follows the failures, so the peer would let one more attempt succeed. In the
    // case with three failures it is not reached, which shows that the client stops after three
    // attempts.
    answers.push_back(ok);
    peer_.SetScript({{"rules", {{{"path", "/bkt/" + key}, {"responses", answers}}}}});
    peer_.ClearLog();
    {
      std::lock_guard<std::mutex> lock(mu_);
      waits_.clear();
    }
    // The handler collects over all cases, so the records of this one start at this index.
    size_t logged_before = handler->Records().size();
    Client client(Options());
    Error err;
    if (c.op == "put") {
      err = client.PutObject(ctx_, {"bkt", key, body, "", {}}).error();
    } else if (c.op == "get") {
      auto got = client.GetObject(ctx_, "bkt", key);
      if (got) {
        EXPECT_EQ(ReadBody(*got->body), "hello");
      }
      err = got.error();
    } else {
      err = client.HeadObject(ctx_, "bkt", key).error();
    }
    EXPECT_EQ(ErrorCode(err), c.code) << err.Message();
    // ErrorCode is empty for success and also for a failure without a service code, such as a
    // closed connection. Checking ok() as well keeps such a failure from passing as a success.
    EXPECT_EQ(c.code.empty(), err.ok()) << err.Message();
    auto seen = peer_.Requests();
    EXPECT_EQ(seen.size(), c.requests);
    if (c.op == "put") {
      for (const auto& r : seen) EXPECT_TRUE(r.value("body", "") == body) << "a repeat sends the whole body again";
    }
    std::vector<std::chrono::nanoseconds> want_waits;
    // With n requests there are n - 1 waits, none after the last attempt: 1 s before the second
    // request and 2 s before the third, from the fixed jitter of 0.5.
    for (size_t i = 1; i < c.requests; ++i) want_waits.push_back(i == 1 ? 1s : 2s);
    EXPECT_EQ(Waits(), want_waits);
    auto records = handler->Records();
    // One debug record for each repeat and none for the final outcome, which the caller learns
    // from the returned error.
    ASSERT_EQ(records.size() - logged_before, c.requests - 1);
    for (size_t i = logged_before; i < records.size(); ++i) {
      EXPECT_EQ(records[i].level, log::Level::kDebug);
      std::string text = records[i].message;
      // The attributes are joined to the message because a secret could slip out through either of
      // them.
      for (const auto& a : records[i].attrs) text += " " + a.String();
      EXPECT_NE(text.find("operation="), std::string::npos) << text;
      for (const char* secret : {"secret-text", "token-text", "Signature", "Credential", "AKIDFAKEPEER"})
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
  }
}

TEST_F(S3FakePeerTest, AnAnswerCutOffAfterItsHeadIsNotTriedAgain) {
  // The head of the answer arrives with status 200, then the connection ends inside the body. The
  // peer has answered, so this does not count as "no answer", even for a PUT. The second scripted
  // answer would turn a repeat into a success and so give it away.
  peer_.Answer("PUT", "/bkt/k", nlohmann::json::array({{{"status", 200}, {"body", "0123456789"}, {"action", "truncate"}},
                                                       {{"status", 200}}}));
  Client client(Options());
  auto put = client.PutObject(ctx_, {"bkt", "k", "x", "", {}});
  ASSERT_FALSE(put);
  // The failure lies in the transfer, not in an answer of the service, so there is no code to
  // report.
  EXPECT_EQ(ErrorCode(put.error()), "");
  EXPECT_EQ(peer_.Requests().size(), 1u);
}

TEST_F(S3FakePeerTest, APartThatFailsOnceIsSentAgainWhole) {
  const std::string base = "/bkt/big";
  // The exact rule for part 2 stands before the prefix rule, which would match that part as well.
  // So part 2 fails once and then succeeds, while the other parts succeed at once.
  peer_.SetScript(
      {{"rules",
        {{{"method", "POST"}, {"target", base + "?uploads="},
          {"responses", {{{"status", 200}, {"body", "<InitiateMultipartUploadResult><UploadId>U1</UploadId></InitiateMultipartUploadResult>"}}}}},
         {{"method", "PUT"}, {"target", base + "?partNumber=2&uploadId=U1"},
          {"responses", {{{"status", 500}, {"body", ErrorDocument("InternalError")}}, {{"status", 200}, {"headers", {{"ETag", "\"p2\""}}}}}}},
         {{"method", "PUT"}, {"prefix", base + "?partNumber="}, {"responses", {{{"status", 200}, {"headers", {{"ETag", "\"p\""}}}}}}},
         {{"method", "POST"}, {"target", base + "?uploadId=U1"},
          {"responses", {{{"status", 200}, {"body", "<CompleteMultipartUploadResult><ETag>\"all\"</ETag></CompleteMultipartUploadResult>"}}}}}}}});
  Client client(Options());
  const uint64_t size = 12 * 1024 * 1024;  // three parts
  PatternReader r(size);
  auto out = Upload(ctx_, client, {"bkt", "big", &r, "", {}}, {kMinPartSize, 2});
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(out->parts, 3);
  std::string want;
  io::StringWriter w(want);
  PatternReader again(size);
  io::Copy(w, again);
  std::vector<std::string> part2;
  for (const auto& req : peer_.Requests()) {
    // An abort is the one DELETE an upload sends. Seeing one would mean that the uploader had
    // given up on a failure the client was still able to repeat.
    EXPECT_NE(req["method"], "DELETE") << "the upload was aborted";
    // Both attempts at part 2 have the same target, so their bodies are gathered here in the order
    // they arrived. Other parts may come in between, as two are sent at once.
    if (req["target"] == base + "?partNumber=2&uploadId=U1") part2.push_back(req.value("body", ""));
  }
  ASSERT_EQ(part2.size(), 2u);
  // Part 2 is the second stretch of kMinPartSize bytes. The repeat is compared with the first
  // attempt as well, because it has to send the same bytes from their start.
  EXPECT_TRUE(part2[0] == want.substr(kMinPartSize, kMinPartSize)) << "part 2 differs";
  EXPECT_TRUE(part2[1] == part2[0]) << "the repeat of part 2 differs";
}

// A part refused for good ends the upload: the parts waiting behind it are never sent, nothing is
// completed, the upload is aborted, and the refusal is the error.
TEST_F(S3FakePeerTest, APartRefusedForGoodAbortsTheUploadAndSendsNoLaterPart) {
  const std::string base = "/bkt/big";
  // Part 1 is refused with a 403, which is not repeated, while the prefix rule would accept any
  // other part. Later parts are therefore missing from the log because they were not sent, not
  // because they failed.
  peer_.SetScript(
      {{"rules",
        {{{"method", "POST"}, {"target", base + "?uploads="},
          {"responses", {{{"status", 200}, {"body", "<InitiateMultipartUploadResult><UploadId>U1</UploadId></InitiateMultipartUploadResult>"}}}}},
         {{"method", "PUT"}, {"target", base + "?partNumber=1&uploadId=U1"},
          {"responses", {{{"status", 403}, {"body", ErrorDocument("AccessDenied")}}}}},
         {{"method", "PUT"}, {"prefix", base + "?partNumber="}, {"responses", {{{"status", 200}, {"headers", {{"ETag", "\"p\""}}}}}}},
         {{"method", "DELETE"}, {"target", base + "?uploadId=U1"}, {"responses", {{{"status", 204}}}}}}}});
  Client client(Options());
  PatternReader r(4 * kMinPartSize);  // four parts; one at a time
  // With one part at a time no other part can be under way when the refusal comes, which makes the
  // list of requests below exact.
  auto out = Upload(ctx_, client, {"bkt", "big", &r, "", {}}, {kMinPartSize, 1});
  ASSERT_FALSE(out);
  EXPECT_EQ(ErrorCode(out.error()), "AccessDenied") << out.error().Message();
  std::vector<std::string> seen;
  for (const auto& req : peer_.Requests()) seen.push_back(req.value("method", "") + " " + req.value("target", ""));
  // The full list in order: the start, the refused part, the abort. A later part, a repeat of part
  // 1 or a Complete would each add an entry.
  EXPECT_EQ(seen, (std::vector<std::string>{"POST " + base + "?uploads=", "PUT " + base + "?partNumber=1&uploadId=U1",
                                            "DELETE " + base + "?uploadId=U1"}));
}

// A POST that may have reached the peer is never sent again: a second CreateMultipartUpload leaves an
// upload behind that nobody aborts, a second Complete finds its upload gone. What is repeated whatever
// happened to the first (a PUT, a DELETE) is still tried again when no answer came. So on a connection
// of its own as on a kept one, which the HTTP layer would otherwise try once more by itself.
TEST_F(S3FakePeerTest, ARequestThatMayHaveArrivedIsSentAgainOnlyWhenRepeatable) {
  const nlohmann::json closed = {{"action", "close"}};
  const nlohmann::json ok = {{"status", 200}, {"headers", {{"ETag", "\"e\""}}},
                             {"body", "<InitiateMultipartUploadResult><UploadId>U1</UploadId></InitiateMultipartUploadResult>"}};
  // The number of requests tells the two kinds apart: 1 for the POSTs, 2 for the calls that may be
  // repeated. The Complete is called without a size in its options, so the client does not go on
  // to judge the object in place, and no HEAD adds to the count.
  struct Case {
    std::string name, method;
    std::function<Error(Client&)> run;
    size_t requests;
  } cases[] = {
      {"CreateMultipartUpload", "POST",
       [&](Client& c) { return c.CreateMultipartUpload(ctx_, {"bkt", "k", {}, "", {}}).error(); }, 1},
      {"CompleteMultipartUpload", "POST",
       [&](Client& c) { return c.CompleteMultipartUpload(ctx_, "bkt", "k", "U1", {{1, "\"p\""}}); }, 1},
      {"UploadPart", "PUT", [&](Client& c) { return c.UploadPart(ctx_, "bkt", "k", "U1", 1, "x").error(); }, 2},
      {"AbortMultipartUpload", "DELETE", [&](Client& c) { return c.AbortMultipartUpload(ctx_, "bkt", "k", "U1"); }, 2},
  };
  for (const bool kept : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + (kept ? " on a kept connection" : " on a connection of its own"));
      // The serial makes each script differ from the one before, so the peer begins again with the
      // closed connection. The answers are "close" and then success, so a second attempt would
      // succeed.
      peer_.SetScript({{"serial", c.name + std::to_string(kept)},
                       {"rules",
                        {{{"method", "HEAD"}, {"path", "/bkt/warm"}, {"responses", {{{"status", 200}}}}},
                         {{"method", c.method}, {"path", "/bkt/k"}, {"responses", {closed, ok}}}}}});
      peer_.ClearLog();
      Client client(Options());
      if (kept) {
        // The HEAD opens a connection that the client keeps and then uses for the request under
        // test. Without it the new client has to open one first.
        ASSERT_TRUE(client.HeadObject(ctx_, "bkt", "warm"));
      }
      Error err = c.run(client);
      std::vector<nlohmann::json> seen = peer_.Requests();
      // The warming HEAD is in the log too, which accounts for the extra request in the second
      // round.
      ASSERT_EQ(seen.size(), c.requests + (kept ? 1 : 0));
      if (kept) {
        EXPECT_EQ(seen[1]["conn"], seen[0]["conn"]) << "the request went on the kept connection";
      }
      // The second scripted answer is the good one, so the call succeeds exactly when a second
      // request was sent.
      EXPECT_EQ(err.ok(), c.requests == 2) << err.Message();
      if (!err.ok()) {
        EXPECT_EQ(err.Message(), "S3 " + c.name + ": POST " + peer_.Url() + ": EOF");
      }
    }
  }
}

// Nothing of a request goes out when no connection is made, so even a POST is tried again.
TEST_F(S3FakePeerTest, AConnectFailureIsTriedAgainForEveryRequest) {
  ClientOptions o = Options();
  // The port has no listener, so the attempt fails while connecting, before a byte of the request
  // has gone out. That is the case in which even a POST may be repeated.
  o.base_endpoint = "http://127.0.0.1:" + std::to_string(qv::testing::ClosedLoopbackPort());
  Client client(o);
  Error err = client.CreateMultipartUpload(ctx_, {"bkt", "k", {}, "", {}}).error();
  // The port number follows this text, so the message is checked in two pieces around it.
  EXPECT_NE(err.Message().find("S3 CreateMultipartUpload: POST " + o.base_endpoint +
                               ": dial tcp 127.0.0.1:"), std::string::npos) << err.Message();
  EXPECT_NE(err.Message().find(": connect: connection refused"), std::string::npos) << err.Message();
  EXPECT_EQ(Waits().size(), 2u);  // three attempts
}

// A Complete may have joined the parts though no answer says so: the peer read it and closed the
// connection without a word (it is never sent again), or it failed with a busy answer, was sent again
// and the repeat heard NoSuchUpload. The object in place is that upload's only when it has the parts'
// total size and the ETag the service gives a multipart object (quoted or not): the MD5 of the parts'
// binary MD5s, "-", their count. Any other object there (another writer's, of the same size or not)
// leaves the failure standing.
TEST_F(S3FakePeerTest, ACompleteThatMayHaveJoinedItsUploadIsJudgedByTheObjectInPlace) {
  const std::string base = "/bkt/big";
  // One full part and one of 10 bytes, the smallest shape that still gives a joined ETag ending in
  // "-2".
  const uint64_t size = kMinPartSize + 10;  // two parts
  const std::string part_md5 = "\"0cc175b9c0f1b6a831c399e269772661\"";  // every part answers with this ETag
  // From Python's hashlib: md5(bytes.fromhex(part) * 2).hexdigest() + "-2", and the same for three parts.
  const std::string joined = "\"7b3c799ee8b11a11c798c8b41bed8502-2\"";
  const std::string joined_three = "\"1ebad6f0747a7f2d4f2c57065871b692-3\"";
  // Cuts the first and last character, the quotes, since a service may return the ETag either way
  // and both must be accepted.
  const std::string joined_unquoted = joined.substr(1, joined.size() - 2);
  const nlohmann::json gone = {{"status", 404}, {"body", ErrorDocument("NoSuchUpload")}};
  // The first Complete gets an answer, a 500, so even this POST is sent again; the repeat then
  // hears that the upload is gone. This is the path with two Completes and one HEAD in the table.
  const nlohmann::json busy_then_gone = {{{"status", 500}, {"body", ErrorDocument("InternalError")}}, gone};
  // Read, then the kept connection closed; were it sent again, the upload would be gone.
  const nlohmann::json closed_then_gone = {{{"action", "close"}}, gone};
  // Each case pairs the answers to the Complete with the object a HEAD then finds. Success needs
  // both the size and the ETag to match; the cases change one of them at a time. In "gone at the
  // first" no earlier try could have joined the parts, so NoSuchUpload stands and no HEAD is sent,
  // although a matching object is there. Part ETags that are no MD5 leave nothing to compute the
  // joined one from, so that failure stands as well.
  struct Case {
    std::string name;
    nlohmann::json complete;  // the answers to the Complete
    std::string stored_length;  // the HEAD's Content-Length; empty: no object
    std::string stored_etag;  // the HEAD's ETag; empty: none
    std::string error;  // the service's code, or the last words of a failure without one; empty: success
    size_t completes, heads;
    std::string part_etag;  // the parts' ETag; part_md5 when empty
  } cases[] = {
      {"joined by the first", busy_then_gone, std::to_string(size), joined, "", 2, 1, ""},
      {"joined by the first, its ETag unquoted", busy_then_gone, std::to_string(size), joined_unquoted, "", 2, 1, ""},
      {"another writer's object of the same size", busy_then_gone, std::to_string(size),
       "\"92eb5ffee6ae2fec3ad71c777531578f\"", "NoSuchUpload", 2, 1, ""},
      {"same size, joined from other parts", busy_then_gone, std::to_string(size), joined_three, "NoSuchUpload", 2, 1, ""},
      {"same size, no ETag", busy_then_gone, std::to_string(size), "", "NoSuchUpload", 2, 1, ""},
      {"the parts' ETag but another size", busy_then_gone, std::to_string(size - 1), joined, "NoSuchUpload", 2, 1, ""},
      {"parts whose ETags are no MD5", busy_then_gone, std::to_string(size), "\"p-2\"", "NoSuchUpload", 2, 1, "\"p\""},
      {"another object in place", {{{"status", 503}, {"body", ErrorDocument("SlowDown")}}, gone},
       std::to_string(size - 1), "", "NoSuchUpload", 2, 1, ""},
      {"no object", {{{"status", 503}, {"body", ErrorDocument("SlowDown")}}, gone}, "", "", "NoSuchUpload", 2, 1, ""},
      {"gone at the first", {gone}, std::to_string(size), joined, "NoSuchUpload", 1, 0, ""},
      {"read and closed, joined", closed_then_gone, std::to_string(size), joined, "", 1, 1, ""},
      {"read and closed, joined, its ETag unquoted", closed_then_gone, std::to_string(size), joined_unquoted, "", 1, 1,
       ""},
      {"read and closed, another object in place", closed_then_gone, std::to_string(size), joined_three, "EOF", 1, 1,
       ""},
      {"read and closed, no object", closed_then_gone, "", "", "EOF", 1, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a stored length the HEAD answers 404: there is no object in place.
    nlohmann::json head = nlohmann::json{{"status", 404}};
    if (!c.stored_length.empty()) {
      head = {{"status", 200}, {"headers", {{"Content-Length", c.stored_length}}}};
      if (!c.stored_etag.empty()) head["headers"]["ETag"] = c.stored_etag;
    }
    const std::string part_etag = c.part_etag.empty() ? part_md5 : c.part_etag;
    // The serial again gives each case a script of its own. Several cases share the same answers
    // to the Complete, and their turns must start from the first one each time.
    peer_.SetScript(
        {{"serial", c.name},
         {"rules",
          {{{"method", "POST"}, {"target", base + "?uploads="},
            {"responses", {{{"status", 200}, {"body", "<InitiateMultipartUploadResult><UploadId>U1</UploadId></InitiateMultipartUploadResult>"}}}}},
           {{"method", "PUT"}, {"prefix", base + "?partNumber="}, {"responses", {{{"status", 200}, {"headers", {{"ETag", part_etag}}}}}}},
           {{"method", "POST"}, {"target", base + "?uploadId=U1"}, {"responses", c.complete}},
           {{"method", "HEAD"}, {"target", base}, {"responses", {head}}},
           {{"method", "DELETE"}, {"target", base + "?uploadId=U1"}, {"responses", {{{"status", 204}}}}}}}});
    peer_.ClearLog();
    Client client(Options());
    PatternReader r(size);
    auto out = Upload(ctx_, client, {"bkt", "big", &r, "", {}}, {kMinPartSize, 2});
    std::string failure = ErrorCode(out.error());
    // A failure without a service code is named by the text after its last ": ", so a connection
    // closed without an answer, whose message ends in ": EOF", becomes "EOF" and can be compared
    // like a code.
    if (failure.empty() && !out.ok()) failure = out.error().Message().substr(out.error().Message().rfind(": ") + 2);
    EXPECT_EQ(failure, c.error) << out.error().Message();
    size_t completes = 0, heads = 0, aborts = 0;
    for (const auto& t : Targets()) {
      // A comparison adds 1 or 0, so each counter ends up as the number of requests with that
      // method and target.
      completes += t == "POST " + base + "?uploadId=U1";
      heads += t == "HEAD " + base;
      aborts += t == "DELETE " + base + "?uploadId=U1";
    }
    EXPECT_EQ(completes, c.completes);
    EXPECT_EQ(heads, c.heads);
    // A failure that stands is followed by one abort. When the object is found to be the joined
    // one there must be none, since the upload counts as completed.
    EXPECT_EQ(aborts, c.error.empty() ? 0u : 1u);
    if (out) {
      EXPECT_EQ(out->parts, 2);
    }
  }
}

// Of a multipart upload only the Complete can be refused for an object already there.
TEST_F(S3FakePeerTest, ACreateOnlyUploadIsRefusedAtItsCompleteAndAborted) {
  const std::string base = "/bkt/big";
  // The peer accepts the start and every part and refuses just the Complete with a 412, so all the
  // data has been sent by the time the condition fails.
  peer_.SetScript(
      {{"rules",
        {{{"method", "POST"}, {"target", base + "?uploads="},
          {"responses", {{{"status", 200}, {"body", "<InitiateMultipartUploadResult><UploadId>U1</UploadId></InitiateMultipartUploadResult>"}}}}},
         {{"method", "PUT"}, {"prefix", base + "?partNumber="}, {"responses", {{{"status", 200}, {"headers", {{"ETag", "\"p\""}}}}}}},
         {{"method", "POST"}, {"target", base + "?uploadId=U1"}, {"responses", {{{"status", 412}, {"body", ErrorDocument("PreconditionFailed")}}}}},
         {{"method", "DELETE"}, {"target", base + "?uploadId=U1"}, {"responses", {{{"status", 204}}}}}}}});
  Client client(Options());
  PatternReader r(kMinPartSize + 10);
  // The true at the end of the input asks for a create-only write.
  auto out = Upload(ctx_, client, {"bkt", "big", &r, "", {}, true}, {kMinPartSize, 2});
  ASSERT_FALSE(out);
  EXPECT_TRUE(IsPreconditionFailed(out.error())) << out.error().Message();
  // Gathers the requests that carry the condition. It has to be on the Complete and on no other
  // request of the upload.
  std::vector<std::string> conditional;
  for (const auto& req : peer_.Requests())
    if (qv::testing::FakeServer::Header(req, "If-None-Match") == "*")
      conditional.push_back(req["method"].get<std::string>() + " " + req["target"].get<std::string>());
  EXPECT_EQ(conditional, (std::vector<std::string>{"POST " + base + "?uploadId=U1"}));
  // The refusal must not leave the sent parts behind, so the abort is the last thing the peer
  // sees.
  EXPECT_EQ(Targets().back(), "DELETE " + base + "?uploadId=U1");
}

TEST_F(S3FakePeerTest, AnErrorInsideA200IsTriedAgainWhenTransient) {
  // A copy can report an error in the body of a 200. The first, SlowDown, is repeated because of
  // its code. The second, InternalError, is not in the list of codes to repeat, and the status 200
  // gives no reason either, so the good third answer is not reached.
  peer_.Answer("PUT", "/bkt/copy", nlohmann::json::array({{{"status", 200}, {"body", ErrorDocument("SlowDown")}},
                                                          {{"status", 200}, {"body", ErrorDocument("InternalError")}},
                                                          {{"status", 200}, {"body", "<CopyObjectResult><ETag>\"c\"</ETag></CopyObjectResult>"}}}));
  Client client(Options());
  auto copy = client.CopyObject(ctx_, {"bkt", "copy", "bkt/src", "", {}});
  ASSERT_FALSE(copy);  // an InternalError inside a 200 is no service status to try again on
  EXPECT_EQ(ErrorCode(copy.error()), "InternalError");
  // The status in the message is the one that was received, 200, even though the call failed.
  EXPECT_EQ(copy.error().Message(), "S3 CopyObject: InternalError: m (status 200)");
  EXPECT_EQ(peer_.Requests().size(), 2u);
}

TEST_F(S3FakePeerTest, CancellationEndsTheWaitAtOnce) {
  // The context is cancelled only once the first answer is in (the wait's length is drawn right after
  // it), so the cancellation always falls on the wait, however slowly the request went.
  using namespace std::chrono_literals;
  // One answer instead of a list, so a second request would get the 503 as well.
  peer_.Answer("PUT", "/bkt/k", {{"status", 503}, {"body", ErrorDocument("SlowDown")}});
  auto [ctx, cancel] = sync::WithCancel(ctx_);
  std::thread canceller;
  bool drawn = false;
  std::chrono::steady_clock::time_point waiting_from;
  ClientOptions o = Options();
  // The hook from Options() returns at once, which would leave no wait to cancel.
  o.retry.sleep = nullptr;  // the real wait, of almost two seconds
  // The client draws the jitter after the first answer and before the wait, so this hook marks the
  // right moment to start the clock and the thread that cancels. The 0.99 it returns makes the
  // wait 1.98 s, long against the 20 ms until the cancellation.
  o.retry.jitter = [&, cancel = cancel] {
    drawn = true;
    waiting_from = std::chrono::steady_clock::now();
    canceller = std::thread([cancel] {
      std::this_thread::sleep_for(20ms);  // most often while the client waits; before it, the wait is none
      cancel();
    });
    return 0.99;
  };
  Client client(o);
  auto put = client.PutObject(ctx, {"bkt", "k", "x", "", {}});
  auto ended = std::chrono::steady_clock::now();
  // Joined before any assertion: a failed ASSERT returns from the test, and destroying a
  // std::thread that is still joinable ends the whole process. If the hook never ran there is no
  // thread, hence the check.
  if (canceller.joinable()) canceller.join();
  ASSERT_FALSE(put);
  EXPECT_TRUE(put.error().Is(sync::Canceled())) << put.error().Message();
  // The cancellation takes the place of the 503 that caused the wait, under the usual operation
  // prefix.
  EXPECT_EQ(put.error().Message(), "S3 PutObject: context canceled");
  ASSERT_TRUE(drawn) << "the client never came to the wait";
  // Ended well before the wait of RetryDelay(o.retry, 1, 0.99) it would otherwise have waited out.
  EXPECT_LT(ended - waiting_from, RetryDelay(o.retry, 1, 0.99) / 2);
  EXPECT_EQ(peer_.Requests().size(), 1u);
}

// The largest size is 2^63 - 1. The values after it are 2^63, one too many for int64_t; 2^64 + 1,
// which arithmetic that wraps at 64 bits would take for 1; and one with still more digits.
TEST_F(S3FakePeerTest, SizesOutsideTheSignedRangeAreErrors) {
  using nlohmann::json;
  Client client(Options());
  struct Case {
    std::string value;
    int64_t want;  // -1: an error
  } cases[] = {
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", -1},
      {"18446744073709551617", -1},
      {"99999999999999999999999", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string range = " is not a size from 0 to 9223372036854775807";
    // The value is part of the key, so each case has a path and an answer of its own. A HEAD
    // answer has no body, so the peer can announce a huge length without sending anything.
    peer_.Answer("HEAD", "/bkt/k" + c.value, {{"status", 200}, {"headers", {{"Content-Length", c.value}}}});
    auto head = client.HeadObject(ctx_, "bkt", "k" + c.value);
    if (c.want < 0) {
      ASSERT_FALSE(head);
      EXPECT_EQ(head.error().Message(), "S3 HeadObject: Content-Length \"" + c.value + "\"" + range);
    } else {
      ASSERT_TRUE(head) << head.error().Message();
      EXPECT_EQ(head->content_length, c.want);
    }
  }
  // The same limits for the sizes inside a listing, plus texts that are no plain number: a sign,
  // trailing letters and nothing at all. One such entry makes the whole page an error instead of
  // an object with a wrong size. The largest valid value comes last and must be accepted.
  for (std::string value : {"9223372036854775808", "18446744073709551617", "-1", "12abc", "", "9223372036854775807"}) {
    SCOPED_TRACE(value);
    peer_.Answer("GET", "/bkt", {{"status", 200},
                                 {"body", "<ListBucketResult><Contents><Key>k</Key><Size>" + value +
                                              "</Size></Contents></ListBucketResult>"}});
    auto page = client.ListObjectsV2(ctx_, {"bkt", "", "", "", "", {}});
    if (value == "9223372036854775807") {
      ASSERT_TRUE(page) << page.error().Message();
      EXPECT_EQ(page->contents.at(0).size, INT64_MAX);
    } else {
      ASSERT_FALSE(page);
      EXPECT_EQ(page.error().Message(),
                "S3 ListObjectsV2: <Size> \"" + value + "\" is not a size from 0 to 9223372036854775807");
    }
  }
}

// Lengths that libcurl refuses on its own before the client sees them, given by canned answers.
TEST(S3ClientCannedAnswers, ContentLengthsThatAreNoSizeAreErrors) {
  // A lenient parser such as strtoll would skip the blank in " 12", stop at the letter in "12abc"
  // and accept "-5". The client must take just plain digits within the range.
  for (std::string value : {"-5", "12abc", " 12", "0x10", "9223372036854775808"}) {
    SCOPED_TRACE(value);
    // The address serves to fill the options. With the canned transport set below, no connection
    // to it is made.
    ClientOptions o = qv::testing::S3PeerOptions("http://127.0.0.1:1");
    auto canned = std::make_shared<qv::testing::CannedS3Transport>(
        std::vector<qv::testing::CannedS3Transport::Answer>{{200, {{"content-length", value}}, "body", {}}});
    o.http = canned;
    Client client(o);
    const std::string what = " Content-Length " + text::Quote(value) + " is not a size from 0 to 9223372036854775807";
    auto head = client.HeadObject(sync::Background(), "bkt", "k");
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().Message(), "S3 HeadObject:" + what);
    // GetObject checks the length before it hands out the stream, so the caller gets an error and
    // no body.
    auto got = client.GetObject(sync::Background(), "bkt", "k");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), "S3 GetObject:" + what);
    // One request for the HEAD and one for the GET: a length that is no size is not a transient
    // failure, so neither is repeated.
    EXPECT_EQ(canned->Requests().size(), 2u);
  }
}

}  // namespace
}  // namespace qv::s3

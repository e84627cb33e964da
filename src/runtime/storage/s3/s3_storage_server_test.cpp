// The S3 back end against a real S3 peer (s3rver on 127.0.0.1).
#include "runtime/storage/s3/s3_storage_server.h"

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/testing/temp_dir.h"
#include "runtime/storage/file/file_storage_server.h"
#include "runtime/storage/internal/default_chunk_utils.h"
#include "tests/support/fake_server.h"
#include "tests/support/s3_test_peer.h"

namespace qv::storage::s3 {
namespace {

// Announcements reach waiters directly, as the server's notification channel would carry them.
class LocalBroadcast : public ChunkWaiter, public ChunkNotifier {
 public:
  Error Notify(const sync::Context&, const ChunkNotification& n) override {
    std::lock_guard lock(mu_);
    latest_[n.Address] = std::max(latest_[n.Address], n.Chunk);
    cv_.notify_all();
    return Error();
  }
  void WaitForChunk(const sync::Context&, const ChunkNotification& n) override {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::min<std::chrono::nanoseconds>(n.Timeout, std::chrono::milliseconds(50)),
                 [&] { return latest_[n.Address] >= n.Chunk; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, uint64_t> latest_;
};

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

Resolver Writes(std::string data, std::string dir = "", std::string address = "") {
  return [data, dir, address](io::Writer& w) -> ResolverResult { return {dir, address, w.Write(data).err}; };
}

std::string ReadAll(io::ReadCloser& r) {
  std::string out;
  io::StringWriter w(out);
  Error err = io::Copy(w, r).err;
  EXPECT_FALSE(err) << err.Message();
  IgnoreError(r.Close(), "the test has read what it checks");
  return out;
}

class S3StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    endpoint_ = qv::testing::S3PeerEndpoint();
    if (endpoint_.empty()) GTEST_SKIP() << "QV_TEST_S3 is not set (scripts/test starts s3rver)";
    client_ = qv::testing::S3PeerClient(endpoint_);
    auto w = NewS3Wrapper(qv::testing::S3PeerOptions(endpoint_));
    ASSERT_TRUE(w);
    svc_ = *w;
    bucket_ = qv::testing::FreshBucketName("store");
    other_ = qv::testing::FreshBucketName("other");
    ASSERT_FALSE(client_->CreateBucket(ctx_, bucket_));
    ASSERT_FALSE(client_->CreateBucket(ctx_, other_));
  }

  std::shared_ptr<S3StorageServer> Server(const std::string& bucket, const std::string& prefix,
                                          uint64_t chunk_size = 1000) {
    auto inner = std::make_shared<S3StorageServer>(bucket, prefix, svc_, nullptr);
    auto chunker = std::make_shared<internal::DefaultChunkUtils>(chunk_size, inner, broadcast_, broadcast_);
    chunker->PollTimeout = std::chrono::milliseconds(50);
    return std::make_shared<S3StorageServer>(bucket, prefix, svc_, chunker);
  }

  std::vector<std::string> Keys(const std::string& bucket) {
    auto page = client_->ListObjectsV2(ctx_, {bucket, "", "", "", "", {}});
    EXPECT_TRUE(page) << page.error().Message();
    std::vector<std::string> keys;
    if (page)
      for (const auto& o : page->contents) keys.push_back(o.key);
    return keys;
  }

  sync::Context ctx_;
  std::string endpoint_, bucket_, other_;
  std::shared_ptr<qv::s3::Client> client_;
  std::shared_ptr<S3Wrapper> svc_;
  std::shared_ptr<LocalBroadcast> broadcast_ = std::make_shared<LocalBroadcast>();
};

TEST_F(S3StorageTest, KeysLocateAndStagingThenMove) {
  struct Case {
    std::string prefix, dir, address, want_key;
  };
  for (const Case& c : {Case{"", "d", "a", "d/a"}, Case{"p", "", "a", "p/a"}, Case{"p/q", "d/e", "a", "p/q/d/e/a"}}) {
    SCOPED_TRACE(c.want_key);
    auto srv = Server(bucket_, c.prefix);
    EXPECT_EQ(srv->Locate(c.dir, c.address), "s3://" + bucket_ + "/" + c.want_key);
    auto at = srv->Put(ctx_, Writes("body"), c.dir, c.address);
    ASSERT_TRUE(at) << at.error().Message();
    EXPECT_EQ(Keys(bucket_), std::vector<std::string>{c.want_key});  // the staging object was moved away
    auto got = srv->Get(ctx_, c.dir, c.address);
    ASSERT_TRUE(got && got->found);
    EXPECT_EQ(got->size, 4);
    EXPECT_EQ(ReadAll(*got->reader), "body");
    ASSERT_FALSE(srv->Remove(ctx_, c.dir, c.address));
    EXPECT_TRUE(Keys(bucket_).empty());
  }
  auto srv = Server(bucket_, "p");
  EXPECT_EQ(srv->Dir(), "s3:" + bucket_);
  EXPECT_EQ(srv->Type(), "s3");
  EXPECT_EQ(srv->CalculateUsage().error().Message(), "server s3server.StorageServer does not implement CalculateUsage");
}

TEST_F(S3StorageTest, PutNamesByResolverAndFailsWithItsProducer) {
  auto srv = Server(bucket_, "p");
  auto at = srv->Put(ctx_, Writes("x", "from", "resolver"), "", "");
  ASSERT_TRUE(at);
  EXPECT_EQ(at->dir, "from");
  EXPECT_EQ(at->address, "resolver");
  EXPECT_TRUE(srv->Check(ctx_, "from", "resolver")->found);

  // A producer that fails, before or after writing, never leaves a stored asset behind.
  for (size_t written : {size_t{0}, size_t{10}, size_t{6 * 1024 * 1024}}) {
    SCOPED_TRACE(written);
    Resolver failing = [written](io::Writer& w) -> ResolverResult {
      if (written) w.Write(std::string(written, 'x'));
      return {"", "", Error::New("producer broke")};
    };
    auto r = srv->Put(ctx_, failing, "d", "broken");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "producer broke");
    EXPECT_FALSE(srv->Check(ctx_, "d", "broken")->found);
  }
}

TEST_F(S3StorageTest, CheckGetAndPlainObjectBesideChunkMetadata) {
  auto srv = Server(bucket_, "");
  auto none = srv->Check(ctx_, "d", "a");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->found);
  auto none_get = srv->Get(ctx_, "d", "a");
  ASSERT_TRUE(none_get);
  EXPECT_FALSE(none_get->found);

  ASSERT_TRUE(client_->PutObject(ctx_, {bucket_, "d/a", "plain", "", {}}));
  ASSERT_TRUE(client_->PutObject(ctx_, {bucket_, "d/a/info.json", R"({"chunk_size":1,"file_size":9})", "", {}}));
  auto c = srv->Check(ctx_, "d", "a");
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->found);
  EXPECT_FALSE(c->chunks);
  EXPECT_EQ(c->size, 5);
  auto g = srv->Get(ctx_, "d", "a");
  ASSERT_TRUE(g);
  EXPECT_EQ(ReadAll(*g->reader), "plain");
}

TEST_F(S3StorageTest, ChunkedAssetWrittenAndReadWhileGrowing) {
  auto srv = Server(bucket_, "p", 1000);
  const std::string data = Pattern(4500);
  std::mutex mu;
  std::condition_variable cv;
  size_t released = 0;  // bytes the writer may write so far
  Resolver slow = [&](io::Writer& w) -> ResolverResult {
    for (size_t off = 0; off < data.size(); off += 500) {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return released > off; });
      lock.unlock();
      if (auto r = w.Write(std::string_view(data).substr(off, 500)); r.err) return {"", "", r.err};
    }
    return {};
  };
  std::thread writer([&] {
    auto at = srv->PutChunked(ctx_, slow, "d", "big", data.size());
    EXPECT_TRUE(at) << at.error().Message();
  });
  auto release = [&](size_t n) {
    std::lock_guard lock(mu);
    released = n;
    cv.notify_all();
  };
  release(1500);
  // Once the first chunk is stored the asset can be opened while the rest is still being written.
  Result<GetResult> got = Error::New("not opened");
  for (int i = 0; i < 200; ++i) {
    got = srv->Get(ctx_, "d", "big");
    if (got && got->found) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(got && got->found);
  EXPECT_TRUE(got->chunks);
  std::thread finisher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release(data.size());
  });
  EXPECT_EQ(ReadAll(*got->reader), data);
  finisher.join();
  writer.join();

  auto c = srv->Check(ctx_, "d", "big");
  ASSERT_TRUE(c && c->chunks);
  EXPECT_TRUE(c->chunks->Complete);
  EXPECT_EQ(c->chunks->NumChunks, 5u);
  EXPECT_EQ(c->size, 4500);
  auto items = srv->Enumerate(ctx_);
  ASSERT_TRUE(items);
  EXPECT_EQ(*items, (std::vector<StoredItem>{{"p/d", "big", true}}));
  ASSERT_FALSE(srv->Remove(ctx_, "d", "big"));
  EXPECT_TRUE(Keys(bucket_).empty());
}

TEST_F(S3StorageTest, EnumerateListsOnlyThePrefixFolder) {
  for (const char* k : {"p/d/a", "p/temp/validate.x.txt", "p2/other", "pq", "top"})
    ASSERT_TRUE(client_->PutObject(ctx_, {bucket_, k, "x", "", {}}));
  for (const char* prefix : {"p", "p/"}) {
    SCOPED_TRACE(prefix);
    auto items = Server(bucket_, prefix)->Enumerate(ctx_);
    ASSERT_TRUE(items) << items.error().Message();
    EXPECT_EQ(*items, (std::vector<StoredItem>{{"p/d", "a", false}, {"p/temp", "validate.x.txt", false}}));
  }
  auto all = Server(bucket_, "")->Enumerate(ctx_);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 5u);
}

TEST_F(S3StorageTest, NativeCopyAndMoveBetweenBucketsAndGenericToADirectory) {
  auto src = Server(bucket_, "p");
  auto dst = Server(other_, "q");
  ASSERT_TRUE(src->Put(ctx_, Writes("plain"), "d", "a"));
  ASSERT_TRUE(src->PutChunked(ctx_, Writes(Pattern(2500)), "d", "c", 2500));

  ASSERT_FALSE(src->Copy(ctx_, "d", "a", *dst));
  ASSERT_FALSE(src->Move(ctx_, "d", "c", *dst));
  auto keys = Keys(other_);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"q/d/a", "q/d/c/00000001", "q/d/c/00000002", "q/d/c/00000003",
                                            "q/d/c/info.json"}));
  EXPECT_EQ(Keys(bucket_), std::vector<std::string>{"p/d/a"});  // the moved asset left the source
  EXPECT_EQ(ReadAll(*dst->Get(ctx_, "d", "c")->reader), Pattern(2500));

  qv::testing::TempDir dir;
  auto inner = std::make_shared<file::FileStorageServer>(dir.path(), "c", nullptr, std::chrono::nanoseconds(0));
  auto chunker = std::make_shared<internal::DefaultChunkUtils>(1000, inner, broadcast_, broadcast_);
  file::FileStorageServer local(dir.path(), "c", chunker, std::chrono::nanoseconds(0));
  ASSERT_FALSE(dst->Move(ctx_, "d", "c", local));
  ASSERT_FALSE(src->Copy(ctx_, "d", "a", local));
  EXPECT_EQ(ReadAll(*local.Get(ctx_, "d", "c")->reader), Pattern(2500));
  EXPECT_EQ(ReadAll(*local.Get(ctx_, "d", "a")->reader), "plain");
  EXPECT_FALSE(dst->Check(ctx_, "d", "c")->found);

  EXPECT_EQ(src->Copy(ctx_, "d", "none", *dst).Message(),
            "the S3 object with dir=d and address=none to copy does not exist");
}

TEST_F(S3StorageTest, IncompleteChunkedAssetFailsNativelyThenCopiesGenerically) {
  auto src = Server(bucket_, "p");
  auto dst = Server(other_, "");
  ASSERT_TRUE(client_->PutObject(ctx_, {bucket_, "p/d/c/00000001", "abc", "", {}}));
  ASSERT_TRUE(client_->PutObject(
      ctx_, {bucket_, "p/d/c/info.json",
             R"({"chunk_size":3,"file_size":6,"mod_time":"2024-01-01T00:00:00Z","num_chunks":2,"complete":false})", "",
             {}}));
  int native_calls = 0;
  auto counting = std::make_shared<S3StorageServer>(
      bucket_, "p", svc_, nullptr, nullptr,
      [&](const sync::Context&, const std::string&, const std::string&, const std::string&, const std::string&)
          -> Result<qv::s3::CopyObjectOutput> {
        ++native_calls;
        return Error::New("unused");
      });
  EXPECT_EQ(counting->Copy(ctx_, "d", "missing", *dst).Message(),
            "the S3 object with dir=d and address=missing to copy does not exist");
  EXPECT_EQ(native_calls, 0);

  // The second chunk arrives while the generic copy reads.
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    ASSERT_TRUE(client_->PutObject(ctx_, {bucket_, "p/d/c/00000002", "def", "", {}}));
    EXPECT_FALSE(broadcast_->Notify(ctx_, {"c", 2, {}}));
  });
  Error err = src->Copy(ctx_, "d", "c", *dst);
  late.join();
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(ReadAll(*dst->Get(ctx_, "d", "c")->reader), "abcdef");
}

TEST_F(S3StorageTest, ValidateProbesUnderTempAndReportsFailures) {
  ASSERT_FALSE(Server(bucket_, "p")->Validate(ctx_));
  EXPECT_TRUE(Keys(bucket_).empty());
  Error err = Server("qv-no-such-bucket-anywhere", "p")->Validate(ctx_);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message().rfind("error encountered while uploading to S3; try checking your configuration: ", 0), 0u)
      << err.Message();
}

TEST_F(S3StorageTest, WrapperErrorTexts) {
  const std::string missing = "qv-no-such-bucket-anywhere";
  struct Case {
    const char* name;
    Error err;
    const char* prefix;
  };
  ASSERT_TRUE(client_->PutObject(ctx_, {bucket_, "k", "x", "", {}}));
  const Case cases[] = {
      {"get", svc_->GetObject(ctx_, missing, "k").error(),
       "error encountered while getting an S3 object; try checking your configuration: S3 GetObject: NoSuchBucket"},
      {"delete object", svc_->DeleteObject(ctx_, missing, "k"),
       "error encountered while deleting an S3 object, try checking your configuration: S3 DeleteObject: NoSuchBucket"},
      {"delete bucket", svc_->DeleteBucket(ctx_, bucket_),
       "error encountered while deleting an S3 bucket; try checking your configuration:: S3 DeleteBucket: "
       "BucketNotEmpty"},
      {"list", svc_->ListObjects(ctx_, {missing, "", "", "", "", {}}).error(), "S3 ListObjectsV2: NoSuchBucket"},
      {"copy of an absent source", svc_->CopyObject(ctx_, bucket_, "none", bucket_, "x").error(),
       "error encountered while getting the HEAD for an S3 object; try checking your configuration: S3 HeadObject: "
       "NotFound"},
      {"move of an absent source", svc_->MoveObject(ctx_, bucket_, "none", bucket_, "x").error(),
       "error encountered while getting the HEAD for an S3 object; try checking your configuration: S3 HeadObject: "
       "NotFound"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.err);
    EXPECT_EQ(c.err.Message().rfind(c.prefix, 0), 0u) << c.err.Message();
  }
  // Absence passes through unchanged, so that callers recognise it.
  auto absent = svc_->GetObject(ctx_, bucket_, "none");
  EXPECT_EQ(absent.error().Message().rfind("S3 GetObject: NoSuchKey", 0), 0u);
  qv::s3::ClientOptions no_region = qv::testing::S3PeerOptions(endpoint_);
  no_region.region.clear();
  EXPECT_EQ(NewS3Wrapper(no_region).error().Message(), "'region' field of ConfigS3 is required");
}

// Peak resident memory of this process in kB, since the last reset.
long PeakRssKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TEST_F(S3StorageTest, HundredMebibytePutStaysInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "resident memory is only meaningful without a sanitizer";
#endif
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak
  const std::string block(1 << 20, 'z');
  Resolver big = [&](io::Writer& w) -> ResolverResult {
    for (int i = 0; i < 100; ++i)
      if (auto r = w.Write(block); r.err) return {"", "", r.err};
    return {};
  };
  auto srv = Server(bucket_, "");
  ASSERT_TRUE(srv->Put(ctx_, big, "d", "big"));
  const long peak = PeakRssKb();
  RecordProperty("peak_resident_kb", static_cast<int>(peak));
  EXPECT_LT(peak, 64 * 1024) << "peak resident " << peak << " kB";
  EXPECT_EQ(srv->Check(ctx_, "d", "big")->size, 100 << 20);
  ASSERT_FALSE(srv->Remove(ctx_, "d", "big"));
}

// A create-only store is one request onto the asset's own key that the peer may refuse: the staging
// object and the move of a plain store would leave a moment in which another writer's store is replaced.
TEST(S3CreateOnly, OnePutThatThePeerMayRefuse) {
  qv::testing::FakeServer peer;
  ASSERT_TRUE(peer.ok());
  auto svc = NewS3Wrapper(qv::testing::S3PeerOptions(peer.Url()));
  ASSERT_TRUE(svc);
  S3StorageServer srv("bkt", "pre", *svc, nullptr);
  auto doc = [](int status, const std::string& code) {
    return nlohmann::json{{"status", status}, {"body", "<Error><Code>" + code + "</Code><Message>m</Message></Error>"}};
  };
  struct Case {
    std::string name;
    nlohmann::json answer;
    bool stored;
    std::string error;  // empty: no error
  } cases[] = {
      {"created", {{"status", 200}, {"headers", {{"ETag", "\"e\""}}}}, true, ""},
      {"one is there", doc(412, "PreconditionFailed"), false, ""},
      {"refused", doc(403, "AccessDenied"),  false,
       "error encountered while uploading to S3; try checking your configuration: S3 PutObject: AccessDenied: m "
       "(status 403)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer.SetScript({{"serial", c.name}, {"default", c.answer}});
    peer.ClearLog();
    auto put = srv.PutIfAbsent(sync::Context(), Writes("key text"), "encryption", "dravik.key");
    if (c.error.empty()) {
      ASSERT_TRUE(put) << put.error().Message();
      EXPECT_EQ(*put, c.stored);
    } else {
      ASSERT_FALSE(put);
      EXPECT_EQ(put.error().Message(), c.error);
    }
    auto seen = peer.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["method"], "PUT");
    EXPECT_EQ(seen[0]["target"], "/bkt/pre/encryption/dravik.key");
    EXPECT_EQ(seen[0]["body"], "key text");
    EXPECT_EQ(qv::testing::FakeServer::Header(seen[0], "If-None-Match"), "*");
  }
}

}  // namespace
}  // namespace qv::storage::s3

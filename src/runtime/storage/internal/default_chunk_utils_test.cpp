// Chunked assets over an in-memory back end that can lose chunks and fail puts on demand: the
// layout of chunks and metadata, the failures of a write and what remains after them, and readers
// of complete, broken and still-growing assets.
#include "runtime/storage/internal/default_chunk_utils.h"


#include <gtest/gtest.h>

#include "foundation/testing/recording_handler.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "foundation/io/stream.h"
#include "foundation/log/logger.h"
#include "foundation/path/path.h"
#include "runtime/storage/internal/chunk_names.h"

namespace qv::storage::internal {
namespace {

using std::chrono::milliseconds;

// Holds each plain asset as a string under join(dir, address). A test may fail the put of a name,
// fail removals, and count the look-ups of a name.
class MemoryStorage : public StorageServer {
 public:
  // Returns a copy taken under the lock, so a test or a resolver can look at the stored assets
  // while a write is still running.
  std::map<std::string, std::string> Files() {
    std::lock_guard lock(mu_);
    return files_;
  }
  void Set(const std::string& key, std::string content) {
    std::lock_guard lock(mu_);
    files_[key] = std::move(content);
  }
  void Erase(const std::string& key) {
    std::lock_guard lock(mu_);
    files_.erase(key);
  }
  // Counts the Get calls for key, including those that fail or find nothing; a key never asked for
  // gives 0.
  int Lookups(const std::string& key) {
    std::lock_guard lock(mu_);
    return lookups_[key];
  }
  // Asked after the resolver has delivered its bytes and without mu_ held, so it may change the
  // storage's other switches, as StorageFailuresOfAWrite does with fail_remove.
  std::function<bool(const std::string& key)> fail_put;  // true: the put of key fails
  // Both are asked with mu_ held, so they must not call back into this storage: std::mutex is not
  // recursive. fail_get fails the opening; fail_read lets the opening succeed and fails the reads.
  std::function<bool(const std::string& key)> fail_get, fail_read;
  Error fail_remove;
  // Readers handed out and not yet closed (or destroyed).
  std::shared_ptr<std::atomic<int>> open_readers = std::make_shared<std::atomic<int>>(0);

  StorageServer* Base() override { return this; }
  Result<Usage> CalculateUsage() override { return Usage{}; }
  Result<CheckResult> Check(const sync::Context&, const std::string& dir, const std::string& address) override {
    std::lock_guard lock(mu_);
    CheckResult r;
    r.found = files_.contains(path::Join(dir, address));
    return r;
  }
  Error Copy(const sync::Context&, const std::string&, const std::string&, StorageServer&) override { return {}; }
  std::string Dir() override { return "mem"; }
  Result<std::vector<StoredItem>> Enumerate(const sync::Context&) override {
    return std::vector<StoredItem>{};
  }
  void Flush(const sync::Context&, const std::string&, const std::string&) override {}
  // An absent key is no error: the result has found false and no reader. The reader gets its own
  // copy of the bytes, so a later Erase or overwrite does not change a stream already open.
  Result<GetResult> Get(const sync::Context&, const std::string& dir, const std::string& address) override {
    std::lock_guard lock(mu_);
    std::string key = path::Join(dir, address);
    lookups_[key]++;
    if (fail_get && fail_get(key)) return Error::New("device not ready");
    GetResult r;
    auto it = files_.find(key);
    if (it == files_.end()) return r;
    r.found = true;
    r.size = static_cast<int64_t>(it->second.size());
    r.reader = std::make_unique<OwnedReader>(it->second, fail_read && fail_read(key), open_readers);
    return r;
  }
  std::string Locate(const std::string& dir, const std::string& address) override { return path::Join(dir, address); }
  Error Move(const sync::Context&, const std::string&, const std::string&, StorageServer&) override { return {}; }
  // The resolver runs to its end before the lock is taken, because it may block on a pipe or call
  // Files() itself. The asset then appears in one step, so a failed resolver or a put refused by
  // fail_put stores nothing.
  Result<StoredAt> Put(const sync::Context&, const Resolver& resolver, const std::string& dir,
                       const std::string& address) override {
    std::string data;
    io::StringWriter w(data);
    ResolverResult res = resolver(w);
    if (res.err) return res.err;
    std::string key = path::Join(dir, address);
    if (fail_put && fail_put(key)) return Error::New("put refused");
    Set(key, std::move(data));
    return StoredAt{dir, address};
  }
  Result<StoredAt> PutChunked(const sync::Context&, const Resolver&, const std::string&, const std::string&,
                              uint64_t) override {
    return Error::New("not here");
  }
  // Removes the asset and everything inside its folder.
  Error Remove(const sync::Context&, const std::string& dir, const std::string& address) override {
    if (fail_remove) return fail_remove;
    std::lock_guard lock(mu_);
    std::string key = path::Join(dir, address);
    // The added slash keeps neighbours apart: removing d/a drops d/a and d/a/00000001 but leaves
    // d/ab.
    std::erase_if(files_, [&](const auto& kv) { return kv.first == key || kv.first.starts_with(key + "/"); });
    return {};
  }
  StorageType Type() override { return "mem"; }

 private:
  class OwnedReader : public io::ReadCloser {
   public:
    OwnedReader(std::string data, bool fail, std::shared_ptr<std::atomic<int>> open)
        : data_(std::move(data)), r_(data_), fail_(fail), open_(std::move(open)) {
      ++*open_;
    }
    // Closing here as well makes a dropped reader count as closed; closed_ keeps a Close followed
    // by destruction from lowering the counter twice.
    ~OwnedReader() override { IgnoreError(Close(), "a reader dropped unclosed has no one to report to"); }
    io::IoResult Read(std::span<char> buf) override {
      if (fail_) return {0, Error::New("bad sector")};
      return r_.Read(buf);
    }
    Error Close() override {
      if (!closed_) --*open_;
      closed_ = true;
      return {};
    }

   private:
    // r_ is built from data_, and members are initialised in the order of their declaration, so
    // data_ must stay declared before r_.
    std::string data_;
    io::StringReader r_;
    bool fail_ = false, closed_ = false;
    std::shared_ptr<std::atomic<int>> open_;
  };
  std::mutex mu_;
  std::map<std::string, std::string> files_;
  std::map<std::string, int> lookups_;
};

// Announcements reach waiters directly, as the server's notification channel would carry them.
class LocalBroadcast : public ChunkWaiter, public ChunkNotifier {
 public:
  // Records the chunk and wakes the waiters even when notify_error is set; the error only shows
  // the writer a failed announcement. latest_ is overwritten, not raised to a maximum, so it
  // relies on the chunks of an address being announced in ascending order.
  Error Notify(const sync::Context&, const ChunkNotification& n) override {
    std::lock_guard lock(mu_);
    announced_.push_back(n.Chunk);
    latest_[n.Address] = n.Chunk;
    cv_.notify_all();
    return notify_error;
  }
  // The condition compares with >=, so an announcement made before the wait began is not lost:
  // with latest_ at 3, a wait for chunk 2 returns at once. An unknown address starts at 0, below
  // the first chunk number, 1. The outcome is not reported, so after a time-out the caller has to
  // look for the chunk again.
  void WaitForChunk(const sync::Context&, const ChunkNotification& n) override {
    std::unique_lock lock(mu_);
    // Counted under the lock, which wait_for gives up only when it sleeps, so no Notify can fall
    // between the count and the wait.
    waits++;
    cv_.wait_for(lock, n.Timeout, [&] { return latest_[n.Address] >= n.Chunk; });
  }
  std::vector<uint64_t> Announced() {
    std::lock_guard lock(mu_);
    return announced_;
  }
  // Blocks until chunk of address is announced.
  void AwaitAnnounced(const std::string& address, uint64_t chunk) {
    std::unique_lock lock(mu_);
    // Has no time-out: it returns only if the writer gets as far as announcing this chunk.
    cv_.wait(lock, [&] { return latest_[address] >= chunk; });
  }
  Error notify_error;
  std::atomic<int> waits{0};

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<uint64_t> announced_;
  std::map<std::string, uint64_t> latest_;
};

// A waiter that never hears anything and returns at once, counting its waits and their time-outs.
class SilentWaiter : public ChunkWaiter {
 public:
  void WaitForChunk(const sync::Context&, const ChunkNotification& n) override {
    waits++;
    last = n;
  }
  std::atomic<int> waits{0};
  // Not atomic: read it only once the stream that waits has ended.
  ChunkNotification last;
};

using testing::RecordingHandler;

// Bytes that differ by position, so a misplaced chunk shows.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // The term i / 26 shifts each run of 26 bytes by one letter: positions 0, 1, 2 give a, h, o, and
  // position 26 gives b where i * 7 alone would give a again. A shorter pattern is a prefix of a
  // longer one, which lets tests check partial output.
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

// The default piece of 3 does not divide the chunk size of 10, so writes straddle chunk borders:
// the fourth piece covers bytes 9 to 11. The data is copied into the resolver, which may run after
// the caller's string is gone.
Resolver WriteAll(const std::string& data, size_t piece = 3) {
  return [data, piece](io::Writer& w) -> ResolverResult {
    for (size_t off = 0; off < data.size(); off += piece)
      if (Error err = w.Write(std::string_view(data).substr(off, piece)).err) return {"", "", err};
    return {"ignored", "names", {}};
  };
}

// Yields either the whole content or the error, not the bytes read before a failure; tests that
// need those use io::Copy.
Result<std::string> ReadStream(ChunkedRead& r) {
  Result<std::string> all = io::ReadAll(*r.reader);
  IgnoreError(r.reader->Close(), "the test has read what it checks");
  return all;
}

class ChunkUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    before_ = log::Default();
    log::SetDefault(std::make_shared<const log::Logger>(handler_));
    utils_.Now = [this] { return time::Time::FromUnix(1700000000 + ticks_++, 500); };
  }
  void TearDown() override { log::SetDefault(before_); }

  std::shared_ptr<MemoryStorage> mem_ = std::make_shared<MemoryStorage>();
  std::shared_ptr<LocalBroadcast> bus_ = std::make_shared<LocalBroadcast>();
  DefaultChunkUtils utils_{10, mem_, bus_, bus_};
  std::shared_ptr<RecordingHandler> handler_ = std::make_shared<RecordingHandler>();
  std::shared_ptr<const log::Logger> before_;
  int ticks_ = 0;
};

// The sizes cover whole chunks, a single short chunk, a short last chunk and exactly one chunk; 10
// bytes must give one chunk and no empty second one.
TEST_F(ChunkUtilsTest, WriteCutsChunksAndReadStreamsThemBack) {
  struct Case {
    size_t size;
    std::vector<size_t> chunks;
  } cases[] = {{30, {10, 10, 10}}, {7, {7}}, {25, {10, 10, 5}}, {10, {10}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::string data = Pattern(c.size);
    ASSERT_FALSE(utils_.WriteChunked({}, "pkgs", "big.tar", c.size, WriteAll(data)));
    auto files = mem_->Files();
    ASSERT_EQ(files.size(), c.chunks.size() + 1);
    std::string joined;
    for (size_t i = 0; i < c.chunks.size(); i++) {
      const std::string& chunk = files["pkgs/big.tar/" + ChunkName(i + 1)];
      EXPECT_EQ(chunk.size(), c.chunks[i]);
      joined += chunk;
    }
    EXPECT_EQ(joined, data);

    auto read = utils_.ReadChunked({}, "pkgs", "big.tar");
    ASSERT_TRUE(read.ok()) << read.error().Message();
    EXPECT_TRUE(read->info.Complete);
    EXPECT_EQ(read->size, static_cast<int64_t>(c.size));
    EXPECT_EQ(read->info.NumChunks, c.chunks.size());
    auto back = ReadStream(*read);
    ASSERT_TRUE(back.ok()) << back.error().Message();
    EXPECT_EQ(*back, data);
    ASSERT_FALSE(mem_->Remove({}, "pkgs", "big.tar"));
  }
}

TEST_F(ChunkUtilsTest, MetadataIsStampedAtStartAndAgainAtCompletion) {
  ASSERT_FALSE(utils_.WriteChunked({}, "", "a", 25, WriteAll(Pattern(25))));
  // The first stamp (tick 0) was replaced by the completion stamp (tick 1).
  EXPECT_EQ(mem_->Files()["a/info.json"],
            "{\"chunk_size\":10,\"file_size\":25,\"mod_time\":\"2023-11-14T22:13:21.0000005Z\",\"num_chunks\":3,"
            "\"complete\":true}\n");
  EXPECT_EQ(bus_->Announced(), (std::vector<uint64_t>{1, 2, 3}));
}

// Chunk 9 is beyond the single chunk of the new asset, so overwriting cannot remove it; it goes
// only if the old asset is cleared.
TEST_F(ChunkUtilsTest, WriteReplacesWhatWasStoredBefore) {
  mem_->Set("d/a/00000009", "stale");
  mem_->Set("d/a", "a plain file");
  ASSERT_FALSE(utils_.WriteChunked({}, "d", "a", 5, WriteAll("fresh")));
  auto files = mem_->Files();
  EXPECT_FALSE(files.contains("d/a/00000009"));
  EXPECT_FALSE(files.contains("d/a"));
  EXPECT_EQ(files["d/a/00000001"], "fresh");
}

// 25 bytes need three chunks. 15 bytes end before the third begins and give the bare EOF; 22 leave
// 2 bytes for it, so the totals can be compared. Of 31 bytes the third chunk takes a full 10,
// which makes the count 30; of 45 for a size of 20 only one byte past the end is counted, hence
// 21.
TEST_F(ChunkUtilsTest, FailedWritesLeaveNothingStored) {
  struct Case {
    const char* name;
    size_t declared;
    std::string delivered;
    std::string error;
  } cases[] = {
      {"short before the last chunk", 25, Pattern(15), "EOF"},
      {"only the last chunk short", 25, Pattern(22), "expected to write '25' bytes but only wrote '22' bytes"},
      {"longer, size not a multiple", 25, Pattern(31), "expected to write '25' bytes but only wrote '30' bytes"},
      // With a whole number of chunks the surplus is found by one more read of the producer's data.
      {"longer, size a multiple", 20, Pattern(45), "expected to write '20' bytes but only wrote '21' bytes"},
      {"longer by whole writes", 20, Pattern(21), "expected to write '20' bytes but only wrote '21' bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Error err = utils_.WriteChunked({}, "d", "a", c.declared, WriteAll(c.delivered));
    EXPECT_EQ(err.Message(), c.error);
    EXPECT_TRUE(mem_->Files().empty());
  }
}

TEST_F(ChunkUtilsTest, ProducerFailureAfterTheLastByteFailsTheWrite) {
  for (uint64_t size : {20u, 15u}) {  // a whole number of chunks, and a short last chunk
    SCOPED_TRACE(size);
    // Every byte is delivered and stored before the producer finds its data wrong.
    Resolver late_failure = [this, size](io::Writer& w) -> ResolverResult {
      if (Error err = w.Write(Pattern(size)).err) return {"", "", err};
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      // Files() can be called from here because Put runs its resolver without the lock. When the
      // deadline passes, the resolver returns the same error, so the test cannot hang on a chunk
      // that is not stored.
      while (!mem_->Files().contains("a/00000002") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(1));
      return {"", "", Error::New("checksum mismatch")};
    };
    EXPECT_EQ(utils_.WriteChunked({}, "", "a", size, late_failure).Message(), "checksum mismatch");
    EXPECT_TRUE(mem_->Files().empty());
  }
}

// 14 of 30 bytes leave the second chunk short, which by itself would be reported as EOF; the
// resolver's own error names the cause and must be the one returned.
TEST_F(ChunkUtilsTest, ProducerFailureWinsOverTheEndOfInputItCauses) {
  Resolver failing = [](io::Writer& w) -> ResolverResult {
    w.Write("12345678901234");
    return {"", "", Error::New("source went away")};
  };
  EXPECT_EQ(utils_.WriteChunked({}, "", "a", 30, failing).Message(), "source went away");
  EXPECT_TRUE(mem_->Files().empty());
}

TEST_F(ChunkUtilsTest, StorageFailuresOfAWrite) {
  // A chunk that cannot be stored fails the write and takes the chunks before it away.
  mem_->fail_put = [](const std::string& key) { return key == "a/00000002"; };
  EXPECT_EQ(utils_.WriteChunked({}, "", "a", 30, WriteAll(Pattern(30))).Message(), "put refused");
  EXPECT_TRUE(mem_->Files().empty());

  // The final metadata write fails, and so does the removal after it: both are reported.
  int info_puts = 0;
  mem_->fail_put = [&](const std::string& key) {
    // info.json is put twice, at the start and at completion, and the counter moves only for that
    // key: the first put passes, the second fails.
    if (key != "a/info.json" || ++info_puts < 2) return false;
    // Set only now, because an earlier failure of Remove would already stop the write at its
    // initial clearing.
    mem_->fail_remove = Error::New("remove refused");
    return true;
  };
  EXPECT_EQ(utils_.WriteChunked({}, "", "a", 5, WriteAll("abcde")).Message(), "put refused\nremove refused");

  // A failed clearing stops the write before anything is stored.
  mem_->fail_put = nullptr;
  mem_->fail_remove = Error::New("busy");
  // The refused removal left the first asset in place, so the check compares with this snapshot
  // and not with an empty storage.
  std::map<std::string, std::string> before = mem_->Files();
  EXPECT_EQ(utils_.WriteChunked({}, "", "b", 5, WriteAll("abcde")).Message(),
            "unable to clear directory before writing: busy");
  EXPECT_EQ(mem_->Files(), before);
}

TEST_F(ChunkUtilsTest, FailedAnnouncementIsLoggedAndTheWriteGoesOn) {
  bus_->notify_error = Error::New("channel down");
  ASSERT_FALSE(utils_.WriteChunked({}, "", "a", 15, WriteAll(Pattern(15))));
  EXPECT_EQ(mem_->Files().size(), 3u);
  const std::vector<log::Record> records = handler_->Records();
  ASSERT_EQ(records.size(), 2u);
  const auto& r = records[1];
  EXPECT_EQ(r.level, log::Level::kError);
  EXPECT_EQ(r.message, "unable to notify of chunk completion");
  ASSERT_EQ(r.attrs.size(), 3u);
  EXPECT_EQ(r.attrs[0].String(), "address=a");
  EXPECT_EQ(r.attrs[1].String(), "chunk=2");
  EXPECT_EQ(r.attrs[2].String(), "error=channel down");
}

TEST_F(ChunkUtilsTest, MissingChunkOfCompleteAssetFailsTheStreamAfterTheChunksBefore) {
  std::string data = Pattern(30);
  ASSERT_FALSE(utils_.WriteChunked({}, "", "a", 30, WriteAll(data)));
  mem_->Erase("a/00000002");
  auto read = utils_.ReadChunked({}, "", "a");
  ASSERT_TRUE(read.ok());
  std::string got;
  io::StringWriter w(got);
  // io::Copy keeps the bytes that came before the error in got, which shows that chunk 1 was
  // delivered in full.
  io::CopyResult c = io::Copy(w, *read->reader);
  EXPECT_EQ(c.err.Message(), "chunk not found for chunked asset");
  EXPECT_TRUE(c.err.Is(ErrChunkNotFound()));
  EXPECT_EQ(got, data.substr(0, 10));
  // With Complete set no writer is expected to deliver the chunk, so the reader fails without
  // waiting.
  EXPECT_EQ(bus_->waits, 0);
  IgnoreError(read->reader->Close(), "the test has read what it checks");
  const std::vector<log::Record> records = handler_->Records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().message, "unable to read chunked file");
  EXPECT_EQ(records.back().attrs[0].String(), "error=chunk not found for chunked asset");
}

TEST_F(ChunkUtilsTest, ReaderOfAbandonedAssetWaitsMaxAttemptsThenFails) {
  auto waiter = std::make_shared<SilentWaiter>();
  DefaultChunkUtils utils(10, mem_, waiter, bus_);
  utils.PollTimeout = std::chrono::seconds(5);
  mem_->Set("d/a/info.json", R"({"chunk_size":10,"file_size":20,"num_chunks":2,"complete":false})");
  mem_->Set("d/a/00000001", "0123456789");
  auto read = utils.ReadChunked({}, "d", "a");
  ASSERT_TRUE(read.ok());
  auto all = ReadStream(*read);
  EXPECT_TRUE(all.error().Is(ErrChunkNotFound()));
  // The planted metadata promises two chunks and is not complete, so chunk 2 is awaited although
  // no writer exists. The stream looks once, then again after each of the 100 waits, which gives
  // 101 look-ups.
  EXPECT_EQ(waiter->waits, 100);
  EXPECT_EQ(mem_->Lookups("d/a/00000002"), 101);
  EXPECT_EQ(waiter->last.Address, "a");
  EXPECT_EQ(waiter->last.Chunk, 2u);
  EXPECT_EQ(waiter->last.Timeout, std::chrono::seconds(5));
}

TEST_F(ChunkUtilsTest, ReaderOfGrowingAssetFollowsTheWriter) {
  std::string data = Pattern(40);
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  // Delivers the first chunk, then holds the rest back until the reader is open.
  Resolver gated = [&](io::Writer& w) -> ResolverResult {
    // Exactly one chunk, so chunk 1 can be stored and announced while this resolver is blocked.
    if (Error err = w.Write(data.substr(0, 10)).err) return {"", "", err};
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return release; });
    lock.unlock();
    return {"", "", w.Write(data.substr(10)).err};
  };
  utils_.PollTimeout = milliseconds(50);  // only a lost wake-up would make a wait run out
  Error write_err;
  std::thread writer([&] { write_err = utils_.WriteChunked({}, "", "grow", 40, gated); });
  // Opening earlier could find no metadata yet; once chunk 1 is announced, the asset can be read.
  bus_->AwaitAnnounced("grow", 1);

  auto read = utils_.ReadChunked({}, "", "grow");
  ASSERT_TRUE(read.ok()) << read.error().Message();
  EXPECT_FALSE(read->info.Complete);
  Result<std::string> all = Error::New("not read");
  std::thread reader([&] { all = ReadStream(*read); });
  // Only once the reader is waiting for chunk 2 does the rest come.
  for (int i = 0; bus_->waits == 0 && i < 5000; i++) std::this_thread::sleep_for(milliseconds(1));
  EXPECT_GT(bus_->waits, 0);
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  // Both threads are joined before all and write_err are read, since no lock guards either of
  // them.
  reader.join();
  writer.join();
  ASSERT_FALSE(write_err);
  ASSERT_TRUE(all.ok()) << all.error().Message();
  EXPECT_EQ(*all, data);
}

TEST_F(ChunkUtilsTest, ReadFailsWithoutUsableMetadata) {
  EXPECT_TRUE(utils_.ReadChunked({}, "", "none").error().Is(ErrMetadataNotFound()));
  EXPECT_EQ(utils_.ReadChunked({}, "", "none").error().Message(), "metadata not found for chunked asset");
  mem_->Set("bad/info.json", R"({"chunk_size":10,)");
  EXPECT_EQ(utils_.ReadChunked({}, "", "bad").error().Message(), "unexpected EOF");
  mem_->Set("bad/info.json", R"({"chunk_size":"ten"})");
  EXPECT_FALSE(utils_.ReadChunked({}, "", "bad").ok());
}

// The fault sits in chunk 2, so opening the asset succeeds, the 10 bytes of chunk 1 arrive, and
// only then does the stream fail with the text of its case.
TEST_F(ChunkUtilsTest, ChunkFailuresOfAStream) {
  struct Case {
    const char* name;
    std::function<void(MemoryStorage&)> fault;
    std::string error;
  } cases[] = {
      {"chunk cannot be opened", [](MemoryStorage& m) { m.fail_get = [](auto& k) { return k == "d/a/00000002"; }; },
       "error opening chunk file at d/a: device not ready"},
      {"chunk cannot be read", [](MemoryStorage& m) { m.fail_read = [](auto& k) { return k == "d/a/00000002"; }; },
       "error reading from chunk: bad sector"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mem_->fail_get = mem_->fail_read = nullptr;
    ASSERT_FALSE(utils_.WriteChunked({}, "d", "a", 30, WriteAll(Pattern(30))));
    c.fault(*mem_);
    auto read = utils_.ReadChunked({}, "d", "a");
    ASSERT_TRUE(read.ok());
    std::string got;
    io::StringWriter w(got);
    io::CopyResult copied = io::Copy(w, *read->reader);
    EXPECT_EQ(copied.err.Message(), c.error);
    EXPECT_EQ(got, Pattern(10));
    IgnoreError(read->reader->Close(), "the test has read what it checks");
  }
}

// The task streaming the chunks ends, and its chunk is closed, whether the caller closes the stream
// mid-read or drops it without closing.
TEST_F(ChunkUtilsTest, AbandonedStreamEndsItsTask) {
  ASSERT_FALSE(utils_.WriteChunked({}, "", "a", 30, WriteAll(Pattern(30))));
  for (bool close : {true, false}) {
    SCOPED_TRACE(close ? "closed" : "dropped");
    auto read = utils_.ReadChunked({}, "", "a");
    ASSERT_TRUE(read.ok());
    std::array<char, 4> buf;
    // Taking 4 of 30 bytes leaves most of the asset unread, so the task still has data to deliver
    // when the stream is given up.
    ASSERT_EQ(read->reader->Read(buf).n, 4u);
    if (close) IgnoreError(read->reader->Close(), "only the stop of the producer is checked");
    read->reader.reset();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The task ends in its own time, so the counter is polled up to the deadline, not checked at
    // once.
    while (*mem_->open_readers != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(milliseconds(1));
    EXPECT_EQ(*mem_->open_readers, 0);
  }
}

// Braces and an escaped quote inside a string must not end the value, and a second object must not
// replace the first: file_size 4 would show it. Input with nothing but blanks is EOF; a value that
// has begun and breaks off is unexpected EOF.
TEST(DecodeChunksInfoTest, TakesTheFirstValueOnly) {
  struct Case {
    std::string text;
    std::string error;  // empty: decodes, with file_size 3
  } cases[] = {
      {"{\"file_size\":3}\n", ""},
      {"  {\"file_size\":3,\"x\":\"}{\\\"\"} trailing {garbage", ""},
      {"{\"file_size\":3}{\"file_size\":4}", ""},
      {"", "EOF"},
      {" \n", "EOF"},
      {"{\"file_size\":3", "unexpected EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    io::StringReader r(c.text);
    ChunksInfo info;
    Error err = DecodeChunksInfo(r, info);
    if (c.error.empty()) {
      ASSERT_FALSE(err) << err.Message();
      EXPECT_EQ(info.FileSize, 3u);
    } else {
      EXPECT_EQ(err.Message(), c.error);
    }
  }
}

TEST(FilterChunksTest, ChunkFoldersBecomeOneItemListedFirst) {
  std::vector<StoredItem> items = {
      {"a/b", "info.json", false}, {"a/b", "00000001", false}, {"a", "x", false},
      {"", "info.json", false},    {"c", "info.json", false},  {"c", "00000001", false},
  };
  std::vector<StoredItem> want = {
      {"a", "b", true}, {"", "c", true}, {"a", "x", false}, {"", "info.json", false}};
  EXPECT_EQ(FilterChunks(items), want);
}

TEST(ChunkNamesTest, RandomStringAndChunkNames) {
  for (int i = 0; i < 50; i++) {
    std::string s = RandomString(10);
    ASSERT_EQ(s.size(), 10u);
    EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(s[0]))) << s;
    for (char c : s) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << s;
  }
  // Numbers are padded to eight digits, so names up to that width sort in chunk order; longer
  // numbers are not cut.
  EXPECT_EQ(ChunkName(1), "00000001");
  EXPECT_EQ(ChunkName(123456789), "123456789");
}

}  // namespace
}  // namespace qv::storage::internal

// The directory back end on real files in fresh folders: plain puts through staging files, chunked
// assets through the chunk utilities, enumeration and its time-out, moves and copies between two
// roots, and the names that would lead outside the root.
#include "runtime/storage/file/file_storage_server.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log/logger.h"
#include "foundation/testing/temp_dir.h"
#include "runtime/storage/internal/default_chunk_utils.h"
#include "foundation/testing/unprivileged.h"

namespace qv::storage::file {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// A file that cannot be opened reads as an empty string, so a comparison with expected content
// fails rather than throws.
std::string Slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Keeps the nine permission bits and drops the file type, so the result compares directly with
// values such as 0600.
mode_t ModeOf(const std::string& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// Sorted because a directory iterator promises no order. Files and folders directly in dir are
// listed, staging files among them, which is how the tests notice leftovers.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Announcements go straight to the waiters of this process.
class LocalBroadcast : public ChunkWaiter, public ChunkNotifier {
 public:
  Error Notify(const sync::Context&, const ChunkNotification& n) override {
    std::lock_guard lock(mu_);
    // Keyed by the address alone; dir plays no part in it.
    latest_[n.Address] = n.Chunk;
    cv_.notify_all();
    return {};
  }
  // Counts the call before looking, so waits also grows when the chunk has been announced already.
  void WaitForChunk(const sync::Context&, const ChunkNotification& n) override {
    std::unique_lock lock(mu_);
    waits++;
    // An address not heard of yet starts at 0, so a wait for chunk 1 lasts until its announcement
    // or the time-out, whichever comes first.
    cv_.wait_for(lock, n.Timeout, [&] { return latest_[n.Address] >= n.Chunk; });
  }
  // Has no time limit, unlike WaitForChunk: a test that waits for an announcement that never comes
  // hangs here.
  void AwaitAnnounced(const std::string& address, uint64_t chunk) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return latest_[address] >= chunk; });
  }
  // Atomic because tests read it without the mutex.
  std::atomic<int> waits{0};

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, uint64_t> latest_;
};

// Records every log record; can hold the first record with a given message until released.
class RecordingHandler : public log::Handler {
 public:
  bool Enabled(const log::Context&, log::Level) const override { return true; }
  Error Handle(const log::Context&, const log::Record& r) override {
    std::unique_lock lock(mu);
    records.push_back(r);
    // Waiting gives up mu, so other threads can record and tests can search while this record is
    // held. Once released is set, later records with the same message pass straight through.
    if (r.message == hold_message) cv.wait(lock, [&] { return released; });
    return {};
  }
  std::shared_ptr<log::Handler> WithAttrs(const std::vector<log::Attr>&) const override { return nullptr; }
  std::shared_ptr<log::Handler> WithGroup(std::string_view) const override { return nullptr; }
  void Release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
  // Takes no lock: the caller holds mu while another thread might still log. The pointer leads
  // into the vector and is good only until the next record is added.
  const log::Record* Find(const std::string& message) {
    for (const auto& r : records)
      if (r.message == message) return &r;
    return nullptr;
  }
  std::mutex mu;
  std::condition_variable cv;
  std::vector<log::Record> records;
  std::string hold_message;
  bool released = false;
};

// A back end over root with chunk utilities of a 10-byte chunk size storing through an inner one.
std::shared_ptr<FileStorageServer> NewServer(const std::string& root, const std::shared_ptr<LocalBroadcast>& bus) {
  // The inner server has no chunk utilities and works on the same root; the chunk utilities store
  // through it, and only the outer server knows them. Having them store through the outer one
  // would make the two own each other.
  auto inner = std::make_shared<FileStorageServer>(root, "packages", nullptr, std::chrono::seconds(0));
  auto chunker = std::make_shared<internal::DefaultChunkUtils>(10, inner, bus, bus);
  chunker->PollTimeout = milliseconds(50);
  return std::make_shared<FileStorageServer>(root, "packages", chunker, std::chrono::seconds(0));
}

// Captures copies, since the resolver runs after this function has returned. The names count only
// for a put whose own dir and address are both empty.
Resolver Writes(std::string data, std::string dir = "", std::string address = "") {
  return [=](io::Writer& w) -> ResolverResult { return {dir, address, w.Write(data).err}; };
}

Result<std::string> ReadAllAndClose(GetResult& g) {
  Result<std::string> all = io::ReadAll(*g.reader);
  // Closes the reader after a failed read as well.
  IgnoreError(g.reader->Close(), "the test has read what it checks");
  return all;
}

// A back end of another kind over a directory back end: moves to it cannot rename. Puts may be refused.
class OtherKind : public StorageServer {
 public:
  explicit OtherKind(std::shared_ptr<FileStorageServer> inner) : inner_(std::move(inner)) {}
  // While set, both kinds of put fail before they reach the inner server; reading and removing go
  // on.
  Error refuse_puts;

  // Answers with itself, so that Copy compares the prefixed location below and not the inner
  // server's.
  StorageServer* Base() override { return this; }
  Result<Usage> CalculateUsage() override { return inner_->CalculateUsage(); }
  Result<CheckResult> Check(const sync::Context& c, const std::string& d, const std::string& a) override {
    return inner_->Check(c, d, a);
  }
  Error Copy(const sync::Context& c, const std::string& d, const std::string& a, StorageServer& to) override {
    return inner_->Copy(c, d, a, to);
  }
  std::string Dir() override { return "other:" + inner_->Dir(); }
  Result<std::vector<StoredItem>> Enumerate(const sync::Context& c) override { return inner_->Enumerate(c); }
  void Flush(const sync::Context&, const std::string&, const std::string&) override {}
  Result<GetResult> Get(const sync::Context& c, const std::string& d, const std::string& a) override {
    return inner_->Get(c, d, a);
  }
  // The prefix makes the location differ from that of a directory back end on the same root, so
  // the same-location shortcut of Copy does not apply.
  std::string Locate(const std::string& d, const std::string& a) override { return "other://" + inner_->Locate(d, a); }
  Error Move(const sync::Context& c, const std::string& d, const std::string& a, StorageServer& to) override {
    return inner_->Move(c, d, a, to);
  }
  Result<StoredAt> Put(const sync::Context& c, const Resolver& r, const std::string& d, const std::string& a) override {
    if (refuse_puts) return refuse_puts;
    return inner_->Put(c, r, d, a);
  }
  Result<StoredAt> PutChunked(const sync::Context& c, const Resolver& r, const std::string& d, const std::string& a,
                              uint64_t size) override {
    if (refuse_puts) return refuse_puts;
    return inner_->PutChunked(c, r, d, a, size);
  }
  Error Remove(const sync::Context& c, const std::string& d, const std::string& a) override {
    return inner_->Remove(c, d, a);
  }
  StorageType Type() override { return "other"; }

 private:
  std::shared_ptr<FileStorageServer> inner_;
};

// Gives each test an empty root, a server on it and a default logger that records. The order of
// the members matters: the root is made inside the temporary folder, and the server needs both
// root and bus.
class FileStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed umask makes the modes that the tests check independent of the environment: 0700 and
    // 0600 lose nothing to 022.
    old_umask_ = ::umask(022);
    before_ = log::Default();
    log::SetDefault(std::make_shared<const log::Logger>(handler_));
  }
  void TearDown() override {
    // Comes first, so that a walker still held in the handler can finish after the test.
    handler_->Release();
    log::SetDefault(before_);
    ::umask(old_umask_);
  }

  testing::TempDir tmp_;
  std::string root_ = tmp_.Mkdir("root");
  std::shared_ptr<LocalBroadcast> bus_ = std::make_shared<LocalBroadcast>();
  std::shared_ptr<FileStorageServer> server_ = NewServer(root_, bus_);
  std::shared_ptr<RecordingHandler> handler_ = std::make_shared<RecordingHandler>();
  std::shared_ptr<const log::Logger> before_;
  mode_t old_umask_ = 0;
};

TEST_F(FileStorageTest, AbsentAssetIsNotFoundWithoutError) {
  auto check = server_->Check({}, "d", "a");
  ASSERT_TRUE(check.ok());
  EXPECT_FALSE(check->found);
  EXPECT_EQ(check->size, 0);
  EXPECT_TRUE(check->mod_time.IsZero());
  auto got = server_->Get({}, "d", "a");
  ASSERT_TRUE(got.ok());
  EXPECT_FALSE(got->found);
  EXPECT_EQ(got->reader, nullptr);
  // An Error is true when it holds a failure, so EXPECT_FALSE on a call that returns one expects
  // success, here and in the tests below.
  EXPECT_FALSE(server_->Remove({}, "d", "a"));
}

// Nobody writes to the pipe, and the link leads to a device that never ends, so reading either
// would not finish. The refusal of the link shows that the status is that of the opened target.
TEST_F(FileStorageTest, PipeOrDeviceAtAnAssetsPlaceIsRefusedWithoutAWait) {
  ASSERT_EQ(::mkdir((root_ + "/d").c_str(), 0700), 0);
  const std::string fifo = root_ + "/d/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = root_ + "/d/zero";
  ASSERT_EQ(::symlink("/dev/zero", link.c_str()), 0);
  for (const std::string name : {"fifo", "zero"}) {
    SCOPED_TRACE(name);
    auto got = server_->Get({}, "d", name);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Message(), "read " + root_ + "/d/" + name + ": not a regular file");
  }
}

TEST_F(FileStorageTest, PutStoresThroughAStagingFileWithModes) {
  // The resolver's names must lose here, because the caller gives an address, even though its dir
  // is empty.
  auto at = server_->Put({}, Writes("one", "ignored", "names"), "", "a");
  ASSERT_TRUE(at.ok()) << at.error().Message();
  EXPECT_EQ(at->dir, "");
  EXPECT_EQ(at->address, "a");
  EXPECT_EQ(Names(root_), std::vector<std::string>{"a"});  // no folder, no staging file left
  EXPECT_EQ(Slurp(root_ + "/a"), "one");
  EXPECT_EQ(ModeOf(root_ + "/a"), 0600u);

  // Both missing levels are created, and each gets the owner-only mode.
  ASSERT_TRUE(server_->Put({}, Writes("deep"), "x/y", "b").ok());
  EXPECT_EQ(ModeOf(root_ + "/x"), 0700u);
  EXPECT_EQ(ModeOf(root_ + "/x/y"), 0700u);
  EXPECT_EQ(Slurp(root_ + "/x/y/b"), "deep");

  // Replacing an asset, then naming it by the resolver's pair.
  ASSERT_TRUE(server_->Put({}, Writes("two"), "", "a").ok());
  EXPECT_EQ(Slurp(root_ + "/a"), "two");
  // With dir and address both empty the resolver's pair "r" and "n" decides the place.
  at = server_->Put({}, Writes("named", "r", "n"), "", "");
  ASSERT_TRUE(at.ok());
  EXPECT_EQ(at->dir, "r");
  EXPECT_EQ(at->address, "n");
  EXPECT_EQ(Slurp(root_ + "/r/n"), "named");

  auto check = server_->Check({}, "x/y", "b");
  ASSERT_TRUE(check.ok());
  EXPECT_TRUE(check->found);
  EXPECT_FALSE(check->chunks);
  EXPECT_EQ(check->size, 4);
  auto got = server_->Get({}, "x/y", "b");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->size, 4);
  // For a plain asset both calls take the time from the file's status, so they must agree.
  EXPECT_TRUE(got->mod_time.Equal(check->mod_time));
  EXPECT_EQ(*ReadAllAndClose(*got), "deep");
}

TEST_F(FileStorageTest, PutIfAbsentStoresOneOfRacingWriters) {
  // Every writer has staged its bytes before any of them stores: a check before the put would let all
  // of them through.
  constexpr int kWriters = 8;
  // The resolver runs before Store looks at the target, so holding all eight there brings them to
  // the rename with their data complete.
  std::barrier staged(kWriters);
  // One element per thread, so no lock is needed: 1 is stored, 0 found an existing asset, 2
  // failed, and -1 never got an answer.
  std::vector<int> stored(kWriters, -1);
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; i++)
    writers.emplace_back([&, i] {
      Resolver write = [&, i](io::Writer& w) -> ResolverResult {
        Error err = w.Write("writer " + std::to_string(i)).err;
        staged.arrive_and_wait();
        return {"", "", err};
      };
      auto put = server_->PutIfAbsent({}, write, "encryption", "key");
      stored[i] = put.ok() ? (*put ? 1 : 0) : 2;
    });
  for (auto& t : writers) t.join();
  EXPECT_EQ(std::count(stored.begin(), stored.end(), 1), 1);
  // One 1 and seven 0 account for all eight writers, which leaves no room for a failure.
  EXPECT_EQ(std::count(stored.begin(), stored.end(), 0), kWriters - 1);
  // The file must hold the text of the very writer that was told it had stored, so its index is
  // looked up.
  const int winner = static_cast<int>(std::find(stored.begin(), stored.end(), 1) - stored.begin());
  EXPECT_EQ(Slurp(root_ + "/encryption/key"), "writer " + std::to_string(winner));
  EXPECT_EQ(Names(root_), std::vector<std::string>{"encryption"});  // no staging file left
  EXPECT_EQ(Names(root_ + "/encryption"), std::vector<std::string>{"key"});

  // Later writers find it too.
  auto again = server_->PutIfAbsent({}, Writes("late"), "encryption", "key");
  ASSERT_TRUE(again.ok()) << again.error().Message();
  EXPECT_FALSE(*again);
  EXPECT_EQ(Slurp(root_ + "/encryption/key"), "writer " + std::to_string(winner));
}

// The empty root proves two things: the staging file with the partial data is gone, and the folder
// d was not made, since folders are created only after the resolver has succeeded.
TEST_F(FileStorageTest, FailedResolverLeavesNothingBehind) {
  Resolver failing = [](io::Writer& w) -> ResolverResult {
    w.Write("partial");
    return {"", "", Error::New("upload aborted")};
  };
  EXPECT_EQ(server_->Put({}, failing, "d", "a").error().Message(), "upload aborted");
  EXPECT_TRUE(Names(root_).empty());
}

TEST_F(FileStorageTest, ChunkedAssetOnDisk) {
  // 25 bytes at a chunk size of 10 make chunks of 10, 10 and 5 bytes, the last one being "KLMNO".
  std::string data = "0123456789abcdefghijKLMNO";
  auto at = server_->PutChunked({}, Writes(data), "pkgs", "big", data.size());
  ASSERT_TRUE(at.ok()) << at.error().Message();
  EXPECT_EQ(Names(root_ + "/pkgs/big"), (std::vector<std::string>{"00000001", "00000002", "00000003", "info.json"}));
  EXPECT_EQ(Slurp(root_ + "/pkgs/big/00000003"), "KLMNO");

  auto check = server_->Check({}, "pkgs", "big");
  ASSERT_TRUE(check.ok()) << check.error().Message();
  ASSERT_TRUE(check->chunks);
  EXPECT_TRUE(check->chunks->Complete);
  EXPECT_EQ(check->chunks->NumChunks, 3u);
  EXPECT_EQ(check->size, 25);
  // The time reported is the one kept in info.json and not that of the folder.
  EXPECT_TRUE(check->mod_time.Equal(check->chunks->ModTime));

  auto got = server_->Get({}, "pkgs", "big");
  ASSERT_TRUE(got.ok()) << got.error().Message();
  ASSERT_TRUE(got->chunks);
  EXPECT_EQ(got->size, 25);
  EXPECT_EQ(*ReadAllAndClose(*got), data);

  ASSERT_TRUE(server_->Put({}, Writes("plain"), "pkgs", "small").ok());
  auto items = server_->Enumerate({});
  ASSERT_TRUE(items.ok()) << items.error().Message();
  // The four files in pkgs/big appear as one item marked as chunked, beside the plain asset.
  EXPECT_EQ(*items, (std::vector<StoredItem>{{"pkgs", "big", true}, {"pkgs", "small", false}}));

  // Takes the folder with its chunks away and leaves its neighbour alone.
  ASSERT_FALSE(server_->Remove({}, "pkgs", "big"));
  EXPECT_EQ(Names(root_ + "/pkgs"), std::vector<std::string>{"small"});
}

TEST_F(FileStorageTest, ChunkedPutArgumentsAreChecked) {
  // Both the address and the size are missing here and the address is named, so it is checked
  // first.
  EXPECT_EQ(server_->PutChunked({}, Writes(""), "d", "", 0).error().Message(),
            "cache only supports pre-addressed chunked put commands");
  EXPECT_EQ(server_->PutChunked({}, Writes(""), "d", "a", 0).error().Message(),
            "cache only supports pre-sized chunked put commands");
}

TEST_F(FileStorageTest, ReaderOfAGrowingChunkedFileGetsAllOfIt) {
  std::string data(95, 'x');
  // A running pattern instead of one repeated letter, so that neighbouring chunks that are swapped
  // or repeated would show.
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>('A' + i % 50);
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  Resolver gated = [&](io::Writer& w) -> ResolverResult {
    if (Error err = w.Write(data.substr(0, 10)).err) return {"", "", err};
    std::unique_lock lock(mu);
    // Holds the writer after exactly one full chunk, so that the asset is there but incomplete
    // while the reader starts.
    cv.wait(lock, [&] { return release; });
    lock.unlock();
    // Pieces of 4 bytes do not line up with chunks of 10: the one at offset 18 covers bytes 18 to
    // 21 and crosses the boundary at 20. The last piece, at offset 94, is a single byte.
    for (size_t off = 10; off < data.size(); off += 4)
      if (Error err = w.Write(data.substr(off, 4)).err) return {"", "", err};
    return {};
  };
  Error write_err;
  std::thread writer([&] { write_err = server_->PutChunked({}, gated, "", "grow", data.size()).error(); });
  // Get must not run earlier, since before the first chunk is announced there may be nothing to
  // find.
  bus_->AwaitAnnounced("grow", 1);

  auto got = server_->Get({}, "", "grow");
  ASSERT_TRUE(got.ok()) << got.error().Message();
  ASSERT_TRUE(got->chunks);
  EXPECT_FALSE(got->chunks->Complete);
  // Starts as a failure, so a reader that never delivers cannot pass for one that read everything.
  Result<std::string> all = Error::New("not read");
  std::thread reader([&] { all = ReadAllAndClose(*got); });
  // Gives the reader up to about five seconds to catch up and ask for a chunk that is not there.
  // Releasing the writer sooner could let the test pass without any wait having happened.
  for (int i = 0; bus_->waits == 0 && i < 5000; i++) std::this_thread::sleep_for(milliseconds(1));
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  // Both threads are joined before their results are looked at, so these need no lock.
  reader.join();
  writer.join();
  EXPECT_GT(bus_->waits, 0);
  ASSERT_FALSE(write_err) << write_err.Message();
  ASSERT_TRUE(all.ok()) << all.error().Message();
  EXPECT_EQ(*all, data);
}

TEST_F(FileStorageTest, FolderWithoutUsableMetadata) {
  // A bare folder is enough to be taken for a chunked asset.
  tmp_.Mkdir("root/d/a");
  std::string info = root_ + "/d/a/info.json";
  // Check opens info.json itself and names the path, whereas Get leaves that to the chunk
  // utilities, whose message differs.
  EXPECT_EQ(server_->Check({}, "d", "a").error().Message(),
            "no chunked directory 'info.json' for a: open " + info + ": no such file or directory");
  EXPECT_EQ(server_->Get({}, "d", "a").error().Message(),
            "error reading chunked directory files for a: metadata not found for chunked asset");
  // Remove asks Check first and hands on its error, so a folder that cannot be identified is not
  // deleted.
  EXPECT_EQ(server_->Remove({}, "d", "a").Message(), server_->Check({}, "d", "a").error().Message());

  // JSON that breaks off after a key stands for metadata that was written only in part.
  tmp_.Write("root/d/a/info.json", "{\"chunk_size\":");
  EXPECT_EQ(server_->Check({}, "d", "a").error().Message(),
            "error decoding chunked directory 'info.json' for a: unexpected EOF");
}

TEST_F(FileStorageTest, EnumerateWalksSortedAndListsStrayFiles) {
  tmp_.Write("root/b/z", "1");
  tmp_.Write("root/b/c/y", "1");
  tmp_.Write("root/a", "1");
  tmp_.Write("root/4106273894", "staging left by a crash");
  // The link leads to a folder outside the root. It has to appear as an item of its own, while the
  // file behind it must not be listed.
  fs::create_symlink(tmp_.Mkdir("elsewhere"), root_ + "/link");
  tmp_.Write("elsewhere/hidden", "1");
  auto items = server_->Enumerate({});
  ASSERT_TRUE(items.ok());
  // Depth first by sorted names: digits come before letters, and within b the folder c comes
  // before the file z, so b/c/y precedes b/z.
  EXPECT_EQ(*items, (std::vector<StoredItem>{
                        {"", "4106273894", false}, {"", "a", false}, {"b/c", "y", false}, {"b", "z", false},
                        {"", "link", false}}));
}

TEST_F(FileStorageTest, EnumerateOfMissingRootLogsAndReturnsNothing) {
  FileStorageServer missing(tmp_ / "gone", "c", nullptr, {});
  // The walker logs before it reports its end, so the record is present once the call has
  // returned.
  auto items = missing.Enumerate({});
  ASSERT_TRUE(items.ok());
  EXPECT_TRUE(items->empty());
  std::lock_guard lock(handler_->mu);
  const log::Record* r = handler_->Find("Error enumerating storage for directory");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->level, log::Level::kError);
  EXPECT_EQ(r->attrs[0].String(), "dir=" + (tmp_ / "gone"));
  EXPECT_EQ(r->attrs[1].String(), "error=lstat " + (tmp_ / "gone") + ": no such file or directory");
}

TEST_F(FileStorageTest, SilentWalkTimesOut) {
  // The walker's first log line stalls it, as a hung file system would.
  handler_->hold_message = "Error enumerating storage for directory";
  FileStorageServer missing(tmp_ / "gone", "c", nullptr, {});
  // The held walker sends neither an item nor its end, so 20 milliseconds of silence are enough
  // for the time-out.
  missing.SetWalkTimeout(milliseconds(20));
  auto items = missing.Enumerate({});
  ASSERT_FALSE(items.ok());
  EXPECT_TRUE(items.error().Is(ErrWalkTimeout()));
  EXPECT_EQ(items.error().Message(), "walkTimeout reached walking file storage server");
  {
    std::lock_guard lock(handler_->mu);
    // This is the collector's own record. Its message only begins like the held one, and the
    // handler compares whole messages, so it is not held up.
    ASSERT_NE(handler_->Find("Error enumerating storage"), nullptr);
  }
  // Lets the walker, which has outlived the call, run to its end.
  handler_->Release();
}

TEST_F(FileStorageTest, MoveRenamesBetweenRootsOrFallsBackToCopy) {
  std::string other_root = tmp_.Mkdir("other");
  auto other = NewServer(other_root, bus_);
  ASSERT_TRUE(server_->Put({}, Writes("moving"), "d/e", "a").ok());
  ASSERT_FALSE(server_->Move({}, "d/e", "a", *other));
  EXPECT_FALSE(fs::exists(root_ + "/d/e/a"));
  EXPECT_EQ(Slurp(other_root + "/d/e/a"), "moving");
  // The folders at the target are created by the move, with the same owner-only mode as for a put.
  EXPECT_EQ(ModeOf(other_root + "/d/e"), 0700u);

  // An asset already at the target is replaced by the rename itself (on Windows too, whose C library's
  // rename refuses an existing target), not by the copy that follows a failed rename.
  ASSERT_TRUE(other->Put({}, Writes("stale"), "d", "r").ok());
  ASSERT_TRUE(server_->Put({}, Writes("fresh"), "d", "r").ok());
  ASSERT_FALSE(server_->Move({}, "d", "r", *other));
  EXPECT_FALSE(fs::exists(root_ + "/d/r"));
  EXPECT_EQ(Slurp(other_root + "/d/r"), "fresh");
  {
    std::lock_guard lock(handler_->mu);
    // The result alone would look the same after a copy; only the missing record shows that the
    // rename did the work.
    EXPECT_EQ(handler_->Find("Moving by rename failed; copying instead"), nullptr);
  }

  // The target is a chunked asset with more chunks: renaming onto its folder fails, copying works.
  ASSERT_TRUE(other->PutChunked({}, Writes(std::string(35, 'o')), "", "big", 35).ok());
  // 35 bytes make four chunks at the target and 11 bytes make two at the source, so leftovers of
  // the old asset would be visible.
  ASSERT_TRUE(server_->PutChunked({}, Writes("new chunked"), "", "big", 11).ok());
  ASSERT_FALSE(server_->Move({}, "", "big", *other));
  EXPECT_FALSE(fs::exists(root_ + "/big"));
  // Chunks 3 and 4 of the old asset are gone, so the copy replaced the folder's content and did
  // not merely write over it.
  EXPECT_EQ(Names(other_root + "/big"), (std::vector<std::string>{"00000001", "00000002", "info.json"}));
  auto got = other->Get({}, "", "big");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*ReadAllAndClose(*got), "new chunked");
  std::lock_guard lock(handler_->mu);
  EXPECT_NE(handler_->Find("Moving by rename failed; copying instead"), nullptr);
}

TEST_F(FileStorageTest, CopyKeepsTheSourceAndNamesAnAbsentOne) {
  auto other = NewServer(tmp_.Mkdir("other"), bus_);
  ASSERT_TRUE(server_->Put({}, Writes("copied"), "d", "a").ok());
  ASSERT_FALSE(server_->Copy({}, "d", "a", *other));
  EXPECT_EQ(Slurp(root_ + "/d/a"), "copied");
  EXPECT_EQ(Slurp(tmp_ / "other/d/a"), "copied");
  // The message names the asset by dir and address, without the root.
  EXPECT_EQ(server_->Copy({}, "d", "none", *other).Message(), "the file at d/none to copy does not exist");
}

TEST_F(FileStorageTest, NamesMayNotLeaveTheRoot) {
  tmp_.Write("secret", "outside");
  // The path in the message is the joined one, relative to the root.
  EXPECT_EQ(server_->Get({}, "..", "secret").error().Message(), "path ../secret escapes " + root_);
  EXPECT_FALSE(server_->Put({}, Writes("x"), "a/../..", "evil").ok());
  EXPECT_FALSE(fs::exists(tmp_ / "evil"));
  // The refusal comes after staging, so the empty root also shows that the staged file was
  // removed.
  EXPECT_TRUE(Names(root_).empty());
  // Names that come from the resolver go through the same check as the caller's.
  EXPECT_FALSE(server_->Put({}, Writes("x", "../..", "evil"), "", "").ok());
  EXPECT_EQ(Slurp(tmp_ / "secret"), "outside");
  // A name that climbs and comes back in is fine.
  EXPECT_TRUE(server_->Put({}, Writes("ok"), "a/../b", "c").ok());
  EXPECT_EQ(Slurp(root_ + "/b/c"), "ok");
}

TEST_F(FileStorageTest, FlushLogsItsFailureOnly) {
  ASSERT_TRUE(server_->Put({}, Writes("x"), "", "a").ok());
  server_->Flush({}, "", "a");
  // Flush returns nothing, so the log is the only place where this failure can be seen; the
  // successful call before it must not leave a record.
  server_->Flush({}, "", "none");
  std::lock_guard lock(handler_->mu);
  std::vector<const log::Record*> flushes;
  for (const auto& r : handler_->records)
    if (r.message == "unable to flush file") flushes.push_back(&r);
  ASSERT_EQ(flushes.size(), 1u);
  EXPECT_EQ(flushes[0]->level, log::Level::kDebug);
  EXPECT_EQ(flushes[0]->attrs[0].String(), "error=stat " + root_ + "/none: no such file or directory");
  // The attributes are logged in the order error, dir, address, which makes the address the third.
  EXPECT_EQ(flushes[0]->attrs[2].String(), "address=none");
}

TEST_F(FileStorageTest, UsageOfTheRootFileSystem) {
  auto u = server_->CalculateUsage();
  ASSERT_TRUE(u.ok());
  EXPECT_GT(u->SizeBytes, 0u);
  // The real figures depend on the machine, so only their relation to the size can be checked.
  EXPECT_LE(u->FreeBytes, u->SizeBytes);
  EXPECT_LE(u->UsedBytes, u->SizeBytes);
  FileStorageServer missing(tmp_ / "gone", "c", nullptr, {});
  EXPECT_EQ(missing.CalculateUsage().error().Message(), "error calculating filesystem capacity for " +
                                                            (tmp_ / "gone") + ": statfs " + (tmp_ / "gone") +
                                                            ": no such file or directory.\n");
  // Locate only joins text, so the asset does not have to exist.
  EXPECT_EQ(server_->Locate("d", "a"), root_ + "/d/a");
  EXPECT_EQ(server_->Dir(), root_);
  EXPECT_EQ(server_->Type(), "file");
}

TEST_F(FileStorageTest, MoveToAnotherKindCopiesThenRemoves) {
  std::string other_root = tmp_.Mkdir("other");
  OtherKind other(NewServer(other_root, bus_));
  ASSERT_TRUE(server_->Put({}, Writes("moving"), "d", "a").ok());
  // The target is not a directory back end, so the rename is not even tried and the asset goes
  // through copy and removal.
  ASSERT_FALSE(server_->Move({}, "d", "a", other));
  EXPECT_FALSE(fs::exists(root_ + "/d/a"));
  EXPECT_EQ(Slurp(other_root + "/d/a"), "moving");

  // The copy fails: its failure is returned and the source stays.
  ASSERT_TRUE(server_->Put({}, Writes("staying"), "d", "b").ok());
  other.refuse_puts = Error::New("bucket is read-only");
  // The target's refusal comes back unchanged, and the removal after the copy is never reached.
  EXPECT_EQ(server_->Move({}, "d", "b", other).Message(), "bucket is read-only");
  EXPECT_EQ(Slurp(root_ + "/d/b"), "staying");
}

// Two storage classes may share one location; copying between them must not lose the asset.
TEST_F(FileStorageTest, CopyToTheSameLocationKeepsTheAsset) {
  // A second server object on the same root gives the same locations, which is what Copy compares.
  auto twin = NewServer(root_, bus_);
  ASSERT_TRUE(server_->PutChunked({}, Writes(std::string(25, 'c')), "", "big", 25).ok());
  ASSERT_TRUE(server_->Put({}, Writes("plain"), "d", "a").ok());
  // Both calls report success without writing anything; the reads below prove that the content is
  // still there.
  ASSERT_FALSE(server_->Copy({}, "", "big", *twin));
  ASSERT_FALSE(server_->Copy({}, "d", "a", *twin));
  auto got = twin->Get({}, "", "big");
  ASSERT_TRUE(got.ok() && got->found);
  EXPECT_EQ(*ReadAllAndClose(*got), std::string(25, 'c'));
  EXPECT_EQ(Slurp(root_ + "/d/a"), "plain");
}

// A folder the server may not read is left out of the listing and logged; the rest is listed.
TEST_F(FileStorageTest, EnumerateSkipsAnUnreadableFolder) {
  tmp_.Write("root/open/a", "1");
  tmp_.Write("root/shut/b", "1");
  // The folder's own status can still be read, since that depends on its parent; listing its
  // entries is what fails.
  ASSERT_EQ(::chmod((root_ + "/shut").c_str(), 0), 0);
  // Answers with a bool instead of using test assertions, because it may run in a child process
  // from which only the exit code comes back.
  auto check = [&]() -> bool {
    auto items = server_->Enumerate({});
    if (!items.ok() || *items != std::vector<StoredItem>{{"open", "a", false}}) return false;
    std::lock_guard lock(handler_->mu);
    const log::Record* r = handler_->Find("Error enumerating storage for directory");
    return r && r->attrs.size() >= 2 && r->attrs[1].String() == "error=open " + root_ + "/shut: permission denied";
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(check());
    return;
  }
  // Root reads every folder: the listing runs in a child that has given up its privileges.
  for (fs::path p = fs::path(root_); !p.empty() && p != p.root_path(); p = p.parent_path())
    if ((ModeOf(p.string()) & S_IXOTH) == 0 && p != fs::path(tmp_.path()) && p.string().find(tmp_.path()) != 0)
      GTEST_SKIP() << "the temporary folder is not reachable by an unprivileged user";
  // The child runs as another user, so the path down to the root and the folder it has to list are
  // opened up; shut keeps mode 0.
  ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((root_ + "/open").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((root_ + "/open/a").c_str(), 0644), 0);
  EXPECT_EXIT(
      {
        if (!qv::testing::DropToNobody()) std::_Exit(3);
        std::_Exit(check() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qv::storage::file

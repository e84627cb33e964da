// The chunk adapters over a store whose announcements travel through the in-process listener
// registry to a broadcaster, as on the server; and the un-initialised adapters the encrypt command
// hands to chunked storage.
#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

#include "foundation/testing/recording_handler.h"
#include "foundation/testing/string_writer.h"
#include "foundation/testing/temp_dir.h"
#include "runtime/notify/chunk_notification.h"
#include "runtime/notify/listener_provider.h"
#include "runtime/storage/file/file_storage_server.h"
#include "runtime/storage/internal/default_chunk_utils.h"
#include "runtime/chunks/store_chunk_notifier.h"
#include "runtime/chunks/store_chunk_waiter.h"

namespace qv::chunks {
namespace {

using namespace std::chrono_literals;
using notify::NotificationPtr;

// Hands each notification to the subscriptions of its kind whose matcher accepts it.
class TestBroadcaster : public notify::Broadcaster {
 public:
  std::string IP() override { return "127.0.0.1"; }
  sync::Channel<NotificationPtr> Subscribe(std::uint8_t kind) override { return SubscribeOne(kind, nullptr); }
  // The channel holds one notification, so Dispatch can leave it there before the subscriber
  // begins to receive. A null matcher accepts every notification of the kind.
  sync::Channel<NotificationPtr> SubscribeOne(std::uint8_t kind, notify::Matcher matcher) override {
    std::lock_guard lock(mu_);
    subs_.push_back({kind, std::move(matcher), sync::Channel<NotificationPtr>(1)});
    return subs_.back().ch;
  }
  void Unsubscribe(const sync::Channel<NotificationPtr>& ch) override {
    std::lock_guard lock(mu_);
    // The entry is found by comparing channels, so a subscriber must hand back the very channel it
    // was given.
    subs_.remove_if([&](const Sub& s) { return s.ch == ch; });
  }
  // Matchers run while mu_ is held, so a matcher must not call back into this class. Sending is
  // only tried, because waiting on a full channel here would also hold up Unsubscribe, which needs
  // the same lock.
  void Dispatch(const NotificationPtr& n) {
    std::lock_guard lock(mu_);
    for (Sub& s : subs_)
      if (s.kind == n->Type() && (!s.matcher || s.matcher(n))) s.ch.TrySend(n);
  }
  // Lets a test hold its announcement back until the waiter has subscribed; one dispatched earlier
  // would reach nobody.
  size_t Subscriptions() {
    std::lock_guard lock(mu_);
    return subs_.size();
  }

 private:
  struct Sub {
    std::uint8_t kind;
    notify::Matcher matcher;
    sync::Channel<NotificationPtr> ch;
  };
  std::mutex mu_;
  std::list<Sub> subs_;
};

// The store's Notify over the listener registry; a listener on "messages" feeds the broadcaster.
class RegistryStore : public NotifyingStore {
 public:
  explicit RegistryStore(TestBroadcaster& b) : provider_(notify::NewListenerProvider(500ms)) {
    listener_ = provider_->New("messages");
    auto channels = listener_->Listen();
    EXPECT_TRUE(channels);
    // Started in the constructor's body, when stop_ already holds false. The thread has its own
    // handle on the messages but refers to the broadcaster and to this object, so both must
    // outlive it.
    feeder_ = std::thread([ch = channels->messages, &b, this]() mutable {
      while (!stop_) {
        std::optional<NotificationPtr> n;
        // The short time-out bounds how long the loop goes without looking at stop_; with an
        // open-ended receive the join in the destructor could hang.
        if (ch.RecvFor(n, 5ms) == sync::ChanStatus::kOk && n) b.Dispatch(*n);
      }
    });
    errors_ = channels->errors;
  }
  ~RegistryStore() override {
    // The flag goes up before the join, since the thread leaves its loop only on seeing it.
    // Joining here also keeps the thread from touching members that are about to be destroyed.
    stop_ = true;
    listener_->Stop();
    feeder_.join();
  }
  Error Notify(const sync::Context&, const std::string& channel, const std::any& payload) override {
    provider_->Notify(channel, payload);
    return {};
  }
  // A payload the registry did not take for a notification.
  bool Refused() {
    // Waits up to 50 ms, because the registry's complaint would arrive on a channel and may come
    // after Notify has returned.
    std::optional<Error> e;
    return errors_.RecvFor(e, 50ms) == sync::ChanStatus::kOk;
  }

 private:
  std::shared_ptr<notify::ListenerProvider> provider_;
  std::shared_ptr<notify::Listener> listener_;
  sync::Channel<Error> errors_{0};
  std::atomic<bool> stop_{false};
  std::thread feeder_;
};

storage::ChunkNotification Wanted(std::string address, std::uint64_t chunk, std::chrono::nanoseconds timeout) {
  return {std::move(address), chunk, timeout};
}

TEST(StoreChunkAdapters, WaiterWakesOnAnnouncedChunkOrLaterOnly) {
  // Declared before the store, so it is destroyed after the store has joined the thread that
  // dispatches to it.
  TestBroadcaster broadcaster;
  auto store = std::make_shared<RegistryStore>(broadcaster);
  StoreChunkNotifier notifier;
  notifier.Init(store);
  StoreChunkWaiter waiter;
  // The empty deleter keeps the shared pointer from freeing the broadcaster, which is a local
  // variable of this test.
  waiter.Init(std::shared_ptr<notify::Broadcaster>(&broadcaster, [](notify::Broadcaster*) {}));

  // Chunk 2, another address and another kind are ignored: the wait runs into its time-out.
  std::thread announce([&] {
    while (broadcaster.Subscriptions() == 0) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(notifier.Notify({}, Wanted("pkg/a", 2, 0s)));
    EXPECT_FALSE(notifier.Notify({}, Wanted("pkg/b", 9, 0s)));
    // Carries the chunk kind in a different C++ type, so it is the matcher's cast to
    // ChunkNotification that has to refuse it.
    auto generic = std::make_shared<notify::GenericNotification>();
    generic->NotifyType = notify::kChunkNotificationType;
    broadcaster.Dispatch(generic);
  });
  auto start = std::chrono::steady_clock::now();
  waiter.WaitForChunk({}, Wanted("pkg/a", 3, 80ms));
  // An earlier return would mean that one of the three notifications had ended the wait.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 80ms);
  announce.join();
  // The second half polls this count too: a subscription left over from the first wait would let
  // it announce chunk 4 before the new wait has subscribed.
  EXPECT_EQ(broadcaster.Subscriptions(), 0u);
  EXPECT_FALSE(store->Refused()) << "the registry takes the announcement for a notification";

  // Chunk 4 ends a wait for chunk 3 long before its time-out.
  std::thread later([&] {
    while (broadcaster.Subscriptions() == 0) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(notifier.Notify({}, Wanted("pkg/a", 4, 0s)));
  });
  start = std::chrono::steady_clock::now();
  waiter.WaitForChunk({}, Wanted("pkg/a", 3, 20s));
  // The limit of 10 s lies far from both an immediate wake-up and the 20 s time-out, so a slow
  // machine does not fail the test.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  later.join();
  EXPECT_EQ(broadcaster.Subscriptions(), 0u);
}

TEST(StoreChunkAdapters, MatchComparesTheAddressOnly) {
  StoreChunkNotifier notifier;
  auto chunk = std::make_shared<notify::ChunkNotification>(notify::NewChunkNotification("a", 7));
  EXPECT_TRUE(notifier.Match(chunk, "a"));
  EXPECT_FALSE(notifier.Match(chunk, "b"));
  // The cast inside Match gives null for another type as well as for a null pointer, so neither
  // case reaches the address comparison.
  EXPECT_FALSE(notifier.Match(std::make_shared<notify::GenericNotification>(), "a"));
  EXPECT_FALSE(notifier.Match(nullptr, "a"));
}

TEST(StoreChunkAdapters, UninitialisedWaiterLogsAndSleepsTheWholeTimeout) {
  auto handler = std::make_shared<qv::testing::RecordingHandler>();
  // The waiter logs through log::Default(), so the recording handler has to be installed before
  // the first wait.
  qv::testing::ScopedDefaultLogger logger(std::make_shared<const log::Logger>(handler));
  std::vector<std::chrono::nanoseconds> slept;
  // The injected sleeper notes the duration and returns at once, so the test asserts 5 s waits
  // without spending them.
  StoreChunkWaiter waiter([&](std::chrono::nanoseconds d) { slept.push_back(d); });
  waiter.WaitForChunk({}, Wanted("a", 1, 5s));
  waiter.WaitForChunk({}, Wanted("a", 2, 5s));
  EXPECT_EQ(slept, (std::vector<std::chrono::nanoseconds>{5s, 5s}));
  auto records = handler->Records();
  ASSERT_EQ(records.size(), 2u);
  for (const auto& r : records) {
    EXPECT_EQ(r.level, log::Level::kError);
    EXPECT_EQ(r.message, "waiter is not initialized");
  }
}

TEST(StoreChunkAdapters, UninitialisedNotifierFailsAndChunkedWritesStillLand) {
  StoreChunkNotifier bare;
  EXPECT_EQ(bare.Notify({}, Wanted("a", 1, 0s)).Message(), "notifier is not initialized");

  auto handler = std::make_shared<qv::testing::RecordingHandler>();
  qv::testing::ScopedDefaultLogger logger(std::make_shared<const log::Logger>(handler));
  qv::testing::TempDir dir;
  auto inner = std::make_shared<storage::file::FileStorageServer>(dir.path(), "test", nullptr, 0s);
  storage::internal::DefaultChunkUtils utils(4, inner, std::make_shared<StoreChunkWaiter>(),
                                             std::make_shared<StoreChunkNotifier>());
  const std::string data = "0123456789";
  // Success is expected although no announcement gets through: a notifier's error is logged and
  // does not fail the write.
  ASSERT_FALSE(utils.WriteChunked({}, "keys", "k", data.size(), [&](io::Writer& w) -> storage::ResolverResult {
    return {"", "", w.Write(data).err};
  }));
  int failed_announcements = 0;
  for (const auto& r : handler->Records())
    if (r.message == "unable to notify of chunk completion") ++failed_announcements;
  // Ten bytes in chunks of 4 make "0123", "4567" and "89": three chunks, each with one
  // announcement that fails.
  EXPECT_EQ(failed_announcements, 3);
  Result<storage::ChunkedRead> read = utils.ReadChunked({}, "keys", "k");
  ASSERT_TRUE(read) << read.error().Message();
  std::string got(64, '\0');
  size_t n = 0;
  while (true) {
    // Each read gets only the unused rest of the 64 bytes, so data arriving in several pieces is
    // joined in order.
    io::IoResult r = read->reader->Read(std::span<char>(got.data() + n, got.size() - n));
    // Bytes are counted before the error is looked at, so data delivered together with an end or
    // an error is kept.
    n += r.n;
    if (r.err || r.n == 0) break;
  }
  IgnoreError(read->reader->Close(), "the test has read what it checks");
  EXPECT_EQ(got.substr(0, n), data);
}

}  // namespace
}  // namespace qv::chunks

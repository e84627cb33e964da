#include "runtime/notify/listener_provider.h"

#include <gtest/gtest.h>

#include "foundation/testing/string_writer.h"

#include "foundation/testing/recording_handler.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "foundation/log/logger.h"
#include "runtime/notify/chunk_notification.h"

namespace qv::notify {
namespace {

using namespace std::chrono_literals;

using testing::RecordingHandler;

std::string AttrText(const log::Record& r, std::string_view key) {
  for (const log::Attr& a : r.attrs)
    if (a.key == key) return a.value.String();
  return "<absent>";
}

NotificationPtr Chunk(uint64_t n) {
  return std::make_shared<notify::ChunkNotification>(notify::NewChunkNotification("asset", n));
}

class ListenerProviderTest : public ::testing::Test {
 protected:

  // Records with this message (and, when given, this attribute value).
  std::vector<log::Record> Logged(std::string_view msg, std::string_view key = {}, std::string_view value = {}) {
    std::vector<log::Record> out;
    for (const log::Record& r : handler_->Records())
      if (r.message == msg && (key.empty() || AttrText(r, key) == value)) out.push_back(r);
    return out;
  }
  // Polls the log until enough such records are there; false after a few seconds.
  bool WaitLogged(size_t count, std::string_view msg, std::string_view key = {}, std::string_view value = {}) {
    for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
      if (Logged(msg, key, value).size() >= count) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  static NotificationPtr RecvOne(sync::Channel<NotificationPtr>& ch) {
    std::optional<NotificationPtr> n;
    ch.RecvFor(n, 5s);
    return n.value_or(nullptr);
  }

  std::shared_ptr<RecordingHandler> handler_ = std::make_shared<RecordingHandler>();
  testing::ScopedDefaultLogger logger_{std::make_shared<const log::Logger>(handler_)};
};

TEST_F(ListenerProviderTest, ListenerLifecycleWithoutDelivery) {
  Listener stray;
  Result<Listener::Channels> refused = stray.Listen();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "a local listener must be created with the ListenerProvider.New method");
  stray.Stop();  // never listened: nothing happens
  EXPECT_EQ(stray.IP(), "");

  auto provider = NewListenerProvider(50ms);
  auto l = provider->New("messages");
  EXPECT_EQ(l->name(), "messages");
  EXPECT_EQ(l->guid().size(), 36u);
  EXPECT_NE(l->guid(), provider->New("messages")->guid());
  EXPECT_EQ(l->IP(), "");
  l->Stop();

  // Not registered before Listen, registered while listening, gone after Stop.
  provider->Notify("messages", Chunk(1));
  ASSERT_TRUE(l->Listen());
  provider->Notify("messages", Chunk(2));
  l->Stop();
  l->Stop();
  provider->Notify("messages", Chunk(3));
  std::vector<log::Record> called = Logged("Notify called");
  ASSERT_EQ(called.size(), 3u);
  EXPECT_EQ(AttrText(called[0], "listenerCount"), "0");
  EXPECT_EQ(AttrText(called[1], "listenerCount"), "1");
  EXPECT_EQ(AttrText(called[2], "listenerCount"), "0");
  EXPECT_EQ(AttrText(called[0], "type"), "notify");
  EXPECT_EQ(Logged("Ready to notify internal items").size(), 1u);
  EXPECT_EQ(Logged("Stop channel closed.", "guid", l->guid()).size(), 1u);
  EXPECT_EQ(Logged("Signaling stop channel to stop...").size(), 1u);
}

TEST_F(ListenerProviderTest, DeliversOnlyToListenersOfTheChannel) {
  // No delivery may time out here, so the limit is one a loaded machine's late listener task keeps.
  auto provider = NewListenerProvider(30s);
  auto a = provider->New("messages");
  auto b = provider->New("messages");
  auto other = provider->New("messages2");
  auto ca = a->Listen(), cb = b->Listen(), co = other->Listen();
  ASSERT_TRUE(ca && cb && co);

  NotificationPtr first = Chunk(1), second = Chunk(2);
  provider->Notify("messages", first);
  provider->Notify("nobody", Chunk(9));
  provider->Notify("messages2", second);

  EXPECT_EQ(RecvOne(ca->messages), first);
  EXPECT_EQ(RecvOne(cb->messages), first);
  // Had the first value reached the other channel's listener it would come out ahead of the second.
  EXPECT_EQ(RecvOne(co->messages), second);
  std::vector<log::Record> ready = Logged("Ready to notify internal items");
  ASSERT_EQ(ready.size(), 3u);
  EXPECT_EQ(AttrText(ready[2], "listenerGuid"), other->guid());
  EXPECT_EQ(Logged("Done with notify in local listener").size(), 3u);
  EXPECT_EQ(Logged("Timeout during notify").size(), 0u);
  for (auto& l : {a, b, other}) l->Stop();
}

TEST_F(ListenerProviderTest, AValueThatIsNotANotificationGoesToTheErrorChannel) {
  auto provider = NewListenerProvider(1s);
  auto l = provider->New("messages");
  auto ch = l->Listen();
  ASSERT_TRUE(ch);
  std::thread publisher([&] {
    provider->Notify("messages", std::string("plain text"));
    provider->Notify("messages", NotificationPtr());  // an empty pointer is no notification either
  });
  for (int i = 0; i < 2; ++i) {
    std::optional<Error> err;
    ASSERT_EQ(ch->errors.RecvFor(err, 5s), sync::ChanStatus::kOk);
    EXPECT_EQ(err->Message(), "a notification must be of type listener.Notification");
  }
  publisher.join();
  // The delivery task carries on.
  NotificationPtr n = Chunk(4);
  provider->Notify("messages", n);
  EXPECT_EQ(RecvOne(ch->messages), n);
  l->Stop();
}

bool Mentions(const log::Record& r, const NotificationPtr& n) {
  return AttrText(r, "notification").find(n->Guid()) != std::string::npos;
}

TEST_F(ListenerProviderTest, ASlowOwnerHoldsNotifyUntilItReads) {
  auto provider = NewListenerProvider(20ms, 5ms);
  auto stuck = provider->New("messages");
  auto reader = provider->New("messages");
  auto cs = stuck->Listen(), cr = reader->Listen();
  ASSERT_TRUE(cs && cr);
  std::vector<NotificationPtr> sent;
  for (int i = 0; i < 102; ++i) sent.push_back(Chunk(i));

  std::atomic<int> read_by_reader{0};
  std::thread reading([&] {
    for (int i = 0; i < 102; ++i)
      if (RecvOne(cr->messages) == sent[i]) ++read_by_reader;
  });
  // 100 wait in the message channel and one in the delivery task.
  for (int i = 0; i < 101; ++i) provider->Notify("messages", sent[i]);
  EXPECT_TRUE(WaitLogged(1, "Received message. Sending to buffered channel", "channelSize", "100"));

  std::atomic<bool> returned{false};
  std::thread publisher([&] {
    provider->Notify("messages", sent[101]);
    returned = true;
  });
  auto timeouts_of_last = [&] {
    std::vector<log::Record> out;
    for (const log::Record& r : Logged("Timeout during notify", "listenerGuid", stuck->guid()))
      if (Mentions(r, sent[101])) out.push_back(r);
    return out;
  };
  // Re-offered pass after pass, while the watch keeps saying so.
  for (auto until = std::chrono::steady_clock::now() + 5s;
       timeouts_of_last().size() < 3 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  std::vector<log::Record> missed = timeouts_of_last();
  EXPECT_GE(missed.size(), 3u);
  if (!missed.empty()) {
    std::string notify_guid = AttrText(missed[0], "notifyGuid");
    EXPECT_TRUE(WaitLogged(2, "still waiting on l.notify", "notifyGuid", notify_guid));
    for (const log::Record& r : missed) EXPECT_EQ(AttrText(r, "notifyGuid"), notify_guid);
  }
  EXPECT_FALSE(returned);
  EXPECT_FALSE(Logged("calling l.notify for missed items").empty());

  // The owner reads: every value arrives once, in order, and Notify returns.
  for (int i = 0; i < 102; ++i) ASSERT_EQ(RecvOne(cs->messages), sent[i]) << i;
  publisher.join();
  reading.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(read_by_reader, 102);
  std::optional<NotificationPtr> extra;
  EXPECT_EQ(cs->messages.TryRecv(extra), sync::ChanStatus::kTimedOut);
  EXPECT_EQ(cr->messages.TryRecv(extra), sync::ChanStatus::kTimedOut);
  size_t opened = Logged("calling l.notify for missed items").size();
  EXPECT_EQ(Logged("completed calling l.notify for missed items").size(), opened);

  // A value is offered again only to a listener that missed it.
  std::vector<log::Record> timeouts = Logged("Timeout during notify");
  for (const log::Record& r : Logged("Ready to notify internal items", "type", "renotify")) {
    bool missed_before = false;
    for (const log::Record& t : timeouts)
      missed_before |= AttrText(t, "listenerGuid") == AttrText(r, "listenerGuid") &&
                       AttrText(t, "notification") == AttrText(r, "notification");
    EXPECT_TRUE(missed_before) << AttrText(r, "listenerGuid") << " " << AttrText(r, "notification");
  }
  stuck->Stop();
  reader->Stop();
}

TEST_F(ListenerProviderTest, StoppingAListenerThatIsBeingReofferedEndsTheNotify) {
  auto provider = NewListenerProvider(5ms);
  auto l = provider->New("messages");
  auto ch = l->Listen();
  ASSERT_TRUE(ch);
  for (int i = 0; i < 101; ++i) provider->Notify("messages", Chunk(i));
  std::thread publisher([&] { provider->Notify("messages", Chunk(101)); });
  ASSERT_TRUE(WaitLogged(2, "Timeout during notify"));

  // The owner never reads, yet Stop returns and so does Notify.
  l->Stop();
  publisher.join();
  EXPECT_EQ(Logged("Stopping wait").size(), 1u);
  size_t opened = Logged("calling l.notify for missed items").size();
  EXPECT_GE(opened, 1u);
  EXPECT_EQ(Logged("completed calling l.notify for missed items").size(), opened);
  // Only the listener's own 100 stay in the channel; the one its task held is dropped.
  EXPECT_EQ(ch->messages.Size(), 100u);
}

TEST_F(ListenerProviderTest, StoppingAListenerWhoseErrorIsUnreadReturns) {
  auto provider = NewListenerProvider(5ms);
  auto l = provider->New("messages");
  ASSERT_TRUE(l->Listen());
  provider->Notify("messages", 42);
  ASSERT_TRUE(WaitLogged(1, "Done with notify in local listener"));
  l->Stop();
  EXPECT_EQ(Logged("Stopped.").size(), 1u);
}

TEST_F(ListenerProviderTest, SeveralPublishersAndListenersAtOnce) {
  constexpr int kPublishers = 4, kPerPublisher = 150, kListeners = 5;
  auto provider = NewListenerProvider(2ms);
  std::vector<std::shared_ptr<Listener>> listeners;
  std::vector<std::thread> readers;
  std::vector<std::set<std::string>> got(kListeners);
  for (int i = 0; i < kListeners; ++i) {
    listeners.push_back(provider->New("messages"));
    auto ch = listeners.back()->Listen();
    ASSERT_TRUE(ch);
    readers.emplace_back([&, i, messages = ch->messages]() mutable {
      for (int n = 0; n < kPublishers * kPerPublisher; ++n) {
        NotificationPtr p = RecvOne(messages);
        if (!p) return;
        got[i].insert(p->Guid());
        if (n % 50 == 0) std::this_thread::sleep_for(3ms);  // slow now and then: deliveries time out
      }
    });
  }
  // Listeners of another channel come and go meanwhile; they must neither block nor receive.
  std::atomic<bool> done{false};
  std::thread churn([&] {
    while (!done) {
      auto l = provider->New("other");
      auto ch = l->Listen();
      if (!ch) return;
      l->Stop();
      std::optional<NotificationPtr> stray;
      if (ch->messages.TryRecv(stray) == sync::ChanStatus::kOk) ADD_FAILURE() << "delivered to another channel";
    }
  });
  std::vector<std::thread> publishers;
  std::vector<std::vector<std::string>> sent(kPublishers);
  for (int p = 0; p < kPublishers; ++p) {
    publishers.emplace_back([&, p] {
      for (int n = 0; n < kPerPublisher; ++n) {
        NotificationPtr c = Chunk(n);
        sent[p].push_back(c->Guid());
        provider->Notify("messages", c);
      }
    });
  }
  for (auto& t : publishers) t.join();
  done = true;
  churn.join();
  for (auto& t : readers) t.join();

  std::set<std::string> all;
  for (auto& s : sent) all.insert(s.begin(), s.end());
  ASSERT_EQ(all.size(), static_cast<size_t>(kPublishers * kPerPublisher));
  for (int i = 0; i < kListeners; ++i) EXPECT_EQ(got[i], all) << "listener " << i;
  for (auto& l : listeners) l->Stop();
}

}  // namespace
}  // namespace qv::notify

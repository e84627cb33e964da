#include "foundation/shutdown/stopper.h"

#include <atomic>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv::shutdown {
namespace {

using namespace std::chrono_literals;
using ::testing::UnorderedElementsAre;

// Collects the DEBUG records of a stopper.
struct Records {
  std::mutex mu;
  std::vector<std::string> lines;

  log::LogSink Sink() {
    log::LogSink s;
    s.record = [this](int level, std::string_view msg, const log::LogAttrs& attrs) {
      std::lock_guard<std::mutex> lock(mu);
      std::string line = std::to_string(level) + " " + std::string(msg);
      for (const auto& [k, v] : attrs) line += " " + k + "=" + v;
      lines.push_back(line);
    };
    return s;
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mu);
    return std::move(lines);
  }
};

TEST(Stopper, WithoutSubscribersStopReturnsAtOnceTwice) {
  Stopper s = NewStopper();
  auto start = sync::Clock::now();
  s.Stop();
  s.Stop();
  // A Stop that waited for an acknowledgement here would wait for good; the bound only tells the two
  // apart, with the margin a loaded machine needs.
  EXPECT_LT(sync::Clock::now() - start, 30s);
}

// One subscriber replies after finishing slow work, one closes its channel. Stop waits for both, and
// the replying one got the stop value from the broadcaster, never the broadcaster its own value back.
TEST(Stopper, WaitsForReplyAndCloseAcknowledgements) {
  Records rec;
  Stopper s = NewStopper(rec.Sink());
  std::atomic<bool> replier_done{false}, closer_done{false};
  auto replier_ch = s.Subscribe("replier");
  auto closer_ch = s.Subscribe("closer");
  std::thread replier([&, ch = replier_ch]() mutable {
    auto v = ch.Recv();
    EXPECT_EQ(v, true);
    std::this_thread::sleep_for(20ms);
    replier_done = true;
    ch.Send(true);
  });
  std::thread closer([&, ch = closer_ch]() mutable {
    EXPECT_EQ(ch.Recv(), true);
    std::this_thread::sleep_for(10ms);
    closer_done = true;
    ch.Close();
  });
  s.Stop();
  EXPECT_TRUE(replier_done);
  EXPECT_TRUE(closer_done);
  replier.join();
  closer.join();
  EXPECT_THAT(rec.Take(), UnorderedElementsAre("-4 New subscriber to the stopper subscriber=replier",
                                               "-4 New subscriber to the stopper subscriber=closer",
                                               "-4 Stopping: replier...", "-4 Done Stopping: replier",
                                               "-4 Stopping: closer...", "-4 Done Stopping: closer"));
}

TEST(Stopper, SubscriptionClosedBeforeBroadcastCountsAsAcknowledged) {
  Records rec;
  Stopper s = NewStopper(rec.Sink());
  s.Subscribe("gone").Close();
  s.Stop();
  auto lines = rec.Take();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "-4 Done Stopping: gone"), lines.end());
}

TEST(Stopper, SecondStopDuringStopAndLateSubscribe) {
  Stopper s = NewStopper();
  auto ch = s.Subscribe("slow");
  sync::Channel<bool> got_stop, release;
  std::thread subscriber([&, ch]() mutable {
    ch.Recv();
    got_stop.Send(true);
    release.Recv();
    ch.Close();
  });
  std::atomic<bool> first_returned{false};
  std::thread first([&] {
    s.Stop();
    first_returned = true;
  });
  got_stop.Recv();  // the first Stop is under way
  s.Stop();         // does not wait for the slow subscriber
  EXPECT_FALSE(first_returned);
  // The broadcast has begun: a late subscriber is told at once.
  std::optional<bool> got;
  EXPECT_EQ(s.Subscribe("late").RecvFor(got, 50ms), sync::ChanStatus::kClosed);
  release.Send(true);
  first.join();
  subscriber.join();
  EXPECT_TRUE(first_returned);
}

}  // namespace
}  // namespace qv::shutdown

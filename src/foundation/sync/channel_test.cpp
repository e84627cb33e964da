#include "foundation/sync/channel.h"

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace qv::sync {
namespace {

using namespace std::chrono_literals;

TEST(Channel, RendezvousSendWaitsForReceiver) {
  Channel<int> ch;
  EXPECT_EQ(ch.TrySend(1), ChanStatus::kTimedOut);  // nobody receives: never buffered
  EXPECT_EQ(ch.SendFor(1, 5ms), ChanStatus::kTimedOut);
  EXPECT_EQ(ch.Size(), 0u);
  std::optional<int> got;
  EXPECT_EQ(ch.TryRecv(got), ChanStatus::kTimedOut);  // the timed-out sends left nothing behind

  std::atomic<bool> sent{false};
  std::thread sender([&] {
    ASSERT_TRUE(ch.Send(7));
    sent = true;
  });
  EXPECT_EQ(ch.Recv(), 7);
  sender.join();
  EXPECT_TRUE(sent);
}

TEST(Channel, RendezvousSenderBlockedUntilTaken) {
  Channel<std::string> ch;
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    ch.Send("x");
    sent = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(sent);  // still waiting for a receiver
  EXPECT_EQ(ch.Recv(), "x");
  sender.join();
  EXPECT_TRUE(sent);
}

TEST(Channel, BufferedUpToCapacityInOrder) {
  Channel<int> ch(2);
  EXPECT_EQ(ch.TrySend(1), ChanStatus::kOk);
  EXPECT_EQ(ch.TrySend(2), ChanStatus::kOk);
  EXPECT_EQ(ch.TrySend(3), ChanStatus::kTimedOut);
  EXPECT_EQ(ch.Size(), 2u);
  // A sender blocked on the full buffer moves in when a slot frees.
  std::thread sender([&] { EXPECT_TRUE(ch.Send(3)); });
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(ch.Recv(), 1);
  sender.join();
  EXPECT_EQ(ch.Recv(), 2);
  EXPECT_EQ(ch.Recv(), 3);
}

TEST(Channel, CloseSemantics) {
  Channel<int> ch(2);
  ch.Send(1);
  EXPECT_TRUE(ch.Close());
  EXPECT_FALSE(ch.Close());
  EXPECT_FALSE(ch.Send(2));
  EXPECT_EQ(ch.Recv(), 1);  // buffered values are still delivered
  EXPECT_EQ(ch.Recv(), std::nullopt);
  std::optional<int> got = 9;
  EXPECT_EQ(ch.RecvFor(got, 1ms), ChanStatus::kClosed);
  EXPECT_EQ(got, std::nullopt);

  // Close wakes blocked receivers and blocked senders.
  Channel<int> rv, sv;
  std::thread receiver([&] { EXPECT_EQ(rv.Recv(), std::nullopt); });
  std::thread sender([&] { EXPECT_FALSE(sv.Send(5)); });
  std::this_thread::sleep_for(5ms);
  rv.Close();
  sv.Close();
  receiver.join();
  sender.join();
}

TEST(Channel, ContextCancelsBlockedOperation) {
  Channel<int> ch;
  auto [ctx, cancel] = WithCancel(Background());
  std::thread canceller([&, cancel = cancel] {
    std::this_thread::sleep_for(5ms);
    cancel();
  });
  std::optional<int> got;
  EXPECT_EQ(ch.Recv(ctx, got), ChanStatus::kCanceled);
  canceller.join();
  EXPECT_EQ(ch.Send(ctx, 1), ChanStatus::kCanceled);  // already cancelled: returns at once
}

TEST(Select, FirstReadyCaseAndTimeout) {
  Channel<int> a, b(1);
  Channel<std::string> c;
  std::optional<int> ra, rb;
  std::optional<std::string> rc;

  auto r = Select({SelectCase::Recv(a, ra), SelectCase::Recv(b, rb)}, Background(), 5ms);
  EXPECT_EQ(r.index, kSelectTimedOut);

  b.Send(4);
  r = Select({SelectCase::Recv(a, ra), SelectCase::Recv(b, rb), SelectCase::Recv(c, rc)});
  EXPECT_EQ(r.index, 1);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(rb, 4);
  EXPECT_EQ(ra, std::nullopt);

  // A zero timeout polls.
  r = Select({SelectCase::Send(a, 1)}, Background(), 0ms);
  EXPECT_EQ(r.index, kSelectTimedOut);

  c.Close();
  r = Select({SelectCase::Recv(a, ra), SelectCase::Recv(c, rc)}, Background(), 5ms);
  EXPECT_EQ(r.index, 1);
  EXPECT_FALSE(r.ok);
}

TEST(Select, ContextAndPartnerOnAnotherThread) {
  Channel<int> in, out;
  auto [ctx, cancel] = WithCancel(Background());
  std::thread partner([&] {
    EXPECT_EQ(out.Recv(), 3);  // takes the select's send case
    in.Send(8);
  });
  std::optional<int> got;
  auto r = Select({SelectCase::Recv(in, got), SelectCase::Send(out, 3)}, ctx);
  EXPECT_EQ(r.index, 1);
  r = Select({SelectCase::Recv(in, got), SelectCase::Send(out, 3)}, ctx);
  EXPECT_EQ(r.index, 0);
  EXPECT_EQ(got, 8);
  partner.join();

  std::thread canceller([&, cancel = cancel] {
    std::this_thread::sleep_for(5ms);
    cancel();
  });
  r = Select({SelectCase::Recv(in, got)}, ctx, 1min);  // a bound for failure only: the cancel ends it
  EXPECT_EQ(r.index, kSelectCanceled);
  canceller.join();
}

// Many selects racing over the same rendezvous channels: every value is delivered exactly once, and
// a select that went one way never also completes a send on another channel.
TEST(Select, EveryValueDeliveredExactlyOnce) {
  Channel<int> a, b;
  Channel<bool> quit;
  constexpr int kPerSender = 500;
  std::atomic<long> sum{0};
  std::atomic<int> count{0};
  std::vector<std::thread> threads;
  for (int s = 0; s < 2; ++s)
    threads.emplace_back([&, s] {
      for (int i = 1; i <= kPerSender; ++i) {
        int v = s * 10000 + i;
        auto r = Select({SelectCase::Send(a, v), SelectCase::Send(b, v)});
        ASSERT_GE(r.index, 0);
      }
    });
  std::vector<std::thread> receivers;
  for (int rcv = 0; rcv < 2; ++rcv)
    receivers.emplace_back([&] {
      for (;;) {
        std::optional<int> x, y;
        std::optional<bool> q;
        auto r = Select({SelectCase::Recv(a, x), SelectCase::Recv(b, y), SelectCase::Recv(quit, q)});
        if (r.index == 2) return;
        int v = r.index == 0 ? *x : *y;
        sum += v;
        ++count;
      }
    });
  // A send completes only once received, so when the senders are done every value has arrived.
  for (auto& t : threads) t.join();
  quit.Close();
  for (auto& t : receivers) t.join();
  long want = 0;
  for (int s = 0; s < 2; ++s)
    for (int i = 1; i <= kPerSender; ++i) want += s * 10000 + i;
  EXPECT_EQ(count, 2 * kPerSender);
  EXPECT_EQ(sum, want);
}

}  // namespace
}  // namespace qv::sync

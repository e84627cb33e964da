#include "foundation/sync/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace qv::sync {
namespace {

using namespace std::chrono_literals;

// Each body runs in a child process (signals are process-wide) and reports by its exit status.
[[noreturn]] void InterruptCancelsContext() {
  BlockSignals({SIGINT, SIGTERM});
  auto [ctx, stop] = NotifyContext(Background(), {SIGINT, SIGTERM});
  if (ctx.WaitFor(1ms)) std::_Exit(2);
  kill(getpid(), SIGINT);
  if (!ctx.WaitFor(30s)) std::_Exit(3);  // a bound for failure only: the signal ends the wait
  std::_Exit(ctx.Err() == Canceled() ? 0 : 4);
}

[[noreturn]] void CallbackUntilUnregistered() {
  BlockSignals({SIGUSR2});
  auto [got, cancel] = WithCancel(Background());
  std::atomic<int> count{0};
  auto stop = OnSignal(SIGUSR2, [&, c = cancel](int s) {
    if (s == SIGUSR2 && ++count == 2) c();
  });
  kill(getpid(), SIGUSR2);
  // Two pending deliveries of one signal merge into one; send the second after the first is taken.
  for (int i = 0; i < 1000 && count == 0; ++i) usleep(1000);
  kill(getpid(), SIGUSR2);
  if (!got.WaitFor(30s)) std::_Exit(3);
  stop();
  kill(getpid(), SIGUSR2);  // still blocked, now dropped
  usleep(10000);
  std::_Exit(count == 2 ? 0 : 4);
}

class SignalsTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SignalsTest, InterruptCancelsNotifyContextWithoutEndingTheProcess) {
  EXPECT_EXIT(InterruptCancelsContext(), ::testing::ExitedWithCode(0), "");
}

TEST_F(SignalsTest, CallbackRunsOnEveryDeliveryUntilUnregistered) {
  EXPECT_EXIT(CallbackUntilUnregistered(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qv::sync

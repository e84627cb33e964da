#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <thread>

#include "platform/signal_source.h"

namespace qv::platform {
namespace {

// A console of its own, so that the events sent to it reach no other program.
class OwnConsole {
 public:
  OwnConsole() {
    FreeConsole();
    ok_ = AllocConsole() != 0;
  }
  ~OwnConsole() { FreeConsole(); }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

TEST(PlatformSignals, CtrlCArrivesAsTheInterruptSignal) {
  OwnConsole console;
  if (!console.ok()) GTEST_SKIP() << "no console can be made for this process";
  ASSERT_FALSE(SignalSource::Add(SIGINT));
  // The source blocks until a signal comes: it is read on a thread that may outlive a failed test.
  auto got = std::make_shared<std::promise<int>>();
  std::future<int> next = got->get_future();
  std::thread([got] { got->set_value(SignalSource::Next()); }).detach();
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  ASSERT_EQ(next.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "no interrupt arrived";
  EXPECT_EQ(next.get(), SIGINT);
}

TEST(PlatformSignals, SignalsWithoutAConsoleEventAreRefused) {
  EXPECT_EQ(ErrnoOf(SignalSource::Add(SIGABRT)), EINVAL);
  EXPECT_EQ(ErrnoOf(HandleHangup([](int) {})), ENOSYS);
}

}  // namespace
}  // namespace qv::platform

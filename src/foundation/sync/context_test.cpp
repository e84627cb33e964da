#include "foundation/sync/context.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/io/pipe.h"
#include "foundation/io/stream.h"

namespace qv::sync {
namespace {

using namespace std::chrono_literals;

// Threads the process still runs while it ends (its process tasks) cancel contexts and close pipes after
// the program's static objects may have been destroyed; the errors they hand out must outlive them. The
// exit handler is registered before the errors are first made, so it runs after they would be destroyed.
TEST(Context, ErrorsStayReadableWhileTheProcessEnds) {
  EXPECT_EXIT(
      {
        std::atexit([] {
          auto [ctx, cancel] = WithCancel(Background());
          cancel();
          const bool read = ctx.Err().Message() == "context canceled" && Canceled().Message() == "context canceled" &&
                            DeadlineExceeded().Message() == "context deadline exceeded" &&
                            io::Eof().Message() == "EOF" && io::ErrUnexpectedEof().Message() == "unexpected EOF" &&
                            io::ErrClosedPipe().Message() == "io: read/write on closed pipe";
          std::_Exit(read ? 0 : 3);
        });
        (void)Canceled();
        (void)DeadlineExceeded();
        (void)io::Eof();
        (void)io::ErrUnexpectedEof();
        (void)io::ErrClosedPipe();
        std::exit(1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Context, BackgroundIsNeverDone) {
  Context bg = Background();
  EXPECT_FALSE(bg.Err());
  EXPECT_FALSE(bg.Deadline());
  EXPECT_FALSE(bg.WaitFor(1ms));
}

TEST(Context, CancelPropagatesDownNotUp) {
  auto [parent, cancel_parent] = WithCancel(Background());
  auto [child, cancel_child] = WithCancel(parent);
  auto [grandchild, cancel_grandchild] = WithCancel(child);
  auto [sibling, cancel_sibling] = WithCancel(parent);

  cancel_child();
  EXPECT_EQ(child.Err(), Canceled());
  EXPECT_EQ(grandchild.Err(), Canceled());
  EXPECT_FALSE(parent.Err());
  EXPECT_FALSE(sibling.Err());
  EXPECT_EQ(Canceled().Message(), "context canceled");

  std::thread t([&, c = cancel_parent] {
    std::this_thread::sleep_for(5ms);
    c();
  });
  sibling.Wait();
  t.join();
  EXPECT_EQ(sibling.Err(), Canceled());
  cancel_parent();  // again: nothing changes
  EXPECT_EQ(parent.Err(), Canceled());

  // A child of a cancelled parent is born cancelled.
  auto [late, cancel_late] = WithCancel(parent);
  EXPECT_EQ(late.Err(), Canceled());
  cancel_grandchild();
  cancel_sibling();
  cancel_late();
}

TEST(Context, CauseTravelsToChildren) {
  auto [parent, cancel] = WithCancelCause(Background());
  auto [child, cancel_child] = WithCancel(parent);
  Error why = Error::New("upstream went away");
  cancel(why);
  EXPECT_EQ(parent.Err(), Canceled());
  EXPECT_EQ(parent.Cause(), why);
  EXPECT_EQ(child.Cause(), why);
  cancel(Error::New("later"));  // the first cause stays
  EXPECT_EQ(parent.Cause(), why);
  cancel_child();

  auto [plain, cancel_plain] = WithCancelCause(Background());
  cancel_plain(Error());
  EXPECT_EQ(plain.Cause(), Canceled());
}

TEST(Context, DeadlineExceeded) {
  auto [ctx, cancel] = WithTimeout(Background(), 50ms);
  auto [child, cancel_child] = WithCancel(ctx);
  ASSERT_TRUE(ctx.Deadline());
  EXPECT_EQ(child.Deadline(), ctx.Deadline());
  EXPECT_FALSE(ctx.Err());
  EXPECT_TRUE(child.WaitFor(1min));  // a bound for failure only: returns at the deadline
  EXPECT_EQ(ctx.Err(), DeadlineExceeded());
  EXPECT_EQ(child.Err(), DeadlineExceeded());
  EXPECT_EQ(DeadlineExceeded().Message(), "context deadline exceeded");
  cancel();  // after the deadline the error stays
  EXPECT_EQ(ctx.Err(), DeadlineExceeded());
  cancel_child();

  // A past deadline cancels at once; a later deadline under an earlier one keeps the earlier.
  auto [past, cancel_past] = WithDeadline(Background(), Clock::now() - 1s);
  EXPECT_EQ(past.Err(), DeadlineExceeded());
  auto [outer, cancel_outer] = WithTimeout(Background(), 1h);
  auto [inner, cancel_inner] = WithTimeout(outer, 2h);
  EXPECT_EQ(inner.Deadline(), outer.Deadline());
  // Cancelled before its deadline: canceled, not deadline exceeded.
  cancel_outer();
  EXPECT_EQ(inner.Err(), Canceled());
  cancel_inner();
  cancel_past();
}

TEST(Context, AfterFuncRunsOnceAndCanBeStopped) {
  auto [ctx, cancel] = WithCancel(Background());
  std::atomic<int> ran{0}, stopped_ran{0};
  AfterFunc(ctx, [&] { ++ran; });
  auto stop = AfterFunc(ctx, [&] { ++stopped_ran; });
  EXPECT_TRUE(stop());
  EXPECT_FALSE(stop());
  cancel();
  cancel();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(stopped_ran, 0);
  // Registered after the cancellation: runs at once.
  auto late = AfterFunc(ctx, [&] { ++ran; });
  EXPECT_EQ(ran, 2);
  EXPECT_FALSE(late());
}

}  // namespace
}  // namespace qv::sync

#include "foundation/sync/task_group.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qv::sync {
namespace {

using namespace std::chrono_literals;
using Rule = TaskGroup::FirstError;

// Long enough never to pass while the awaited event is due; a wait that needs it has already failed.
constexpr auto kLong = 5s;

// A flag tasks wait on, set once.
class Gate {
 public:
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  bool WaitOpen() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kLong, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST(TaskGroup, RunsNoMoreTasksAtOnceThanItsBound) {
  TaskGroup group(Background(), {.max_workers = 2});
  std::mutex mu;
  std::condition_variable cv;
  int running = 0, most = 0, ran = 0;
  constexpr int kTasks = 8;
  for (int i = 0; i < kTasks; ++i)
    group.Go([&](const Context&) {
      std::unique_lock lock(mu);
      most = std::max(most, ++running);
      cv.notify_all();
      // Each task stays until a second one runs beside it or none is left to come, however late the
      // second worker starts; the limit only ends a group that never starts one.
      cv.wait_for(lock, kLong, [&] { return running >= 2 || ran + running == kTasks; });
      --running;
      ++ran;
      cv.notify_all();
      return Error();
    });
  EXPECT_FALSE(group.Wait());
  EXPECT_EQ(ran, 8);
  EXPECT_EQ(most, 2);
}

TEST(TaskGroup, PositionsGivenOutOfOrderReportByPositionAndStartInOrder) {
  TaskGroup group(Background(), {.max_workers = 3});
  std::vector<size_t> started;  // written by on_start only, which runs one at a time
  // A failure drops only higher positions not yet started: none here, as 1 starts last and 4 first.
  const std::vector<size_t> positions{4, 2, 3, 0, 1};
  for (size_t p : positions)
    group.Go(
        p, [p](const Context&) { return p == 1 || p == 3 ? Error::New("failed at " + std::to_string(p)) : Error(); },
        [&started, p] { started.push_back(p); });
  Error err = group.Wait();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "failed at 1");
  EXPECT_EQ(started, positions);
}

TEST(TaskGroup, AFailureCancelsWhatItsRuleMakesPointlessAndTheRulePicksTheReport) {
  // Positions 0 and 2 run; 1 fails first in time, once both run; 3 waits in the queue. Position 0
  // fails last, after 2 has ended, so only the rule by position reports it.
  struct Case {
    Rule rule;
    std::string want;
    bool zero_cancelled, two_cancelled, three_ran;
  };
  const Case cases[] = {
      {Rule::kByPosition, "zero", false, true, false},
      {Rule::kByTime, "one", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    std::atomic<int> running{0};
    std::atomic<bool> zero_cancelled{false}, two_cancelled{false}, three_ran{false};
    Gate two_ended;
    TaskGroup group(Background(), {.max_workers = 3, .first_error = c.rule});
    group.Go([&](const Context& ctx) {
      ++running;
      EXPECT_TRUE(two_ended.WaitOpen());
      // Under the rule by time the group cancels every task, 2 perhaps before this one.
      zero_cancelled = c.zero_cancelled ? ctx.WaitFor(kLong) : ctx.Done();
      return Error::New("zero");
    });
    group.Go([&](const Context&) {
      while (running < 2) std::this_thread::yield();
      return Error::New("one");
    });
    group.Go([&](const Context& ctx) {
      ++running;
      two_cancelled = ctx.WaitFor(kLong);
      two_ended.Open();
      return Error();
    });
    group.Go([&](const Context&) {
      three_ran = true;
      return Error();
    });
    Error err = group.Wait();
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), c.want);
    EXPECT_EQ(zero_cancelled, c.zero_cancelled);
    EXPECT_EQ(two_cancelled, c.two_cancelled);
    EXPECT_EQ(three_ran, c.three_ran);
  }
}

TEST(TaskGroup, TasksThatRunningTasksAddWhileWaitWaitsRunWithinTheBound) {
  // Work that becomes ready as other work ends is added by the tasks that end it, after Wait has begun:
  // a chain longer than the bound, and a fan-out wider than it.
  TaskGroup group(Background(), {.max_workers = 2});
  std::mutex mu;
  int running = 0, most = 0, ran = 0;
  std::function<Error(int, const Context&)> step = [&](int depth, const Context&) {
    {
      std::lock_guard lock(mu);
      most = std::max(most, ++running);
    }
    std::this_thread::sleep_for(1ms);
    if (depth < 4)
      for (int k = 0; k < 2; ++k) group.Go([&, depth](const Context& c) { return step(depth + 1, c); });
    std::lock_guard lock(mu);
    --running;
    ++ran;
    return Error();
  };
  group.Go([&](const Context& c) { return step(0, c); });
  EXPECT_FALSE(group.Wait());
  EXPECT_EQ(ran, 31);  // 1 + 2 + 4 + 8 + 16
  EXPECT_LE(most, 2);
}

TEST(TaskGroup, WithoutCancellingOnFailureEveryTaskRunsAndTheRulePicksTheReport) {
  struct Case {
    Rule rule;
    std::string want;
  };
  const Case cases[] = {{Rule::kByTime, "one"}, {Rule::kByPosition, "zero"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    Gate one_failed;
    std::atomic<bool> cancelled{false};
    std::atomic<int> ran{0};
    TaskGroup group(Background(), {.max_workers = 2, .first_error = c.rule, .failure_cancels = false});
    group.Go([&](const Context& ctx) {
      EXPECT_TRUE(one_failed.WaitOpen());
      std::this_thread::sleep_for(5ms);  // "one" has reached the group
      if (ctx.Done()) cancelled = true;
      ++ran;
      return Error::New("zero");
    });
    group.Go([&](const Context&) {
      ++ran;
      one_failed.Open();
      return Error::New("one");
    });
    for (int i = 0; i < 3; ++i)  // queued behind the failures
      group.Go([&](const Context& ctx) {
        if (ctx.Done()) cancelled = true;
        ++ran;
        return Error();
      });
    Error err = group.Wait();
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), c.want);
    EXPECT_EQ(ran, 5);
    EXPECT_FALSE(cancelled);
  }
}

TEST(TaskGroup, AFailureMarkedEarlyCountsByTimeFromItsMark) {
  // Position 0 knows that it fails before it knows its error (its error waits for other work); position
  // 1 fails, with its error, in between.
  TaskGroup group(Background(), {.first_error = Rule::kByTime, .failure_cancels = false});
  Gate marked, one_failed;
  group.Go(0, [&](const Context&) {
    group.MarkFailing(0);
    marked.Open();
    EXPECT_TRUE(one_failed.WaitOpen());
    std::this_thread::sleep_for(5ms);  // "one" has reached the group
    return Error::New("zero, settled late");
  });
  group.Go(1, [&](const Context&) {
    EXPECT_TRUE(marked.WaitOpen());
    one_failed.Open();
    return Error::New("one");
  });
  Error err = group.Wait();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "zero, settled late");
}

TEST(TaskGroup, ParentCancellationReachesEveryTask) {
  auto [parent, cancel] = WithCancel(Background());
  TaskGroup group(parent, {});
  std::atomic<int> cancelled{0};
  for (int i = 0; i < 3; ++i)
    group.Go([&](const Context& ctx) {
      if (ctx.WaitFor(kLong)) ++cancelled;
      return Error();
    });
  cancel();
  EXPECT_FALSE(group.Wait());
  EXPECT_EQ(cancelled, 3);
}

TEST(TaskGroup, CancelEndsTheRunningAndDropsTheWaiting) {
  TaskGroup group(Background(), {.max_workers = 1});
  std::atomic<bool> started{false}, cancelled{false}, queued_ran{false};
  group.Go([&](const Context& ctx) {
    started = true;
    cancelled = ctx.WaitFor(kLong);
    return Error();
  });
  group.Go([&](const Context&) {
    queued_ran = true;
    return Error();
  });
  while (!started) std::this_thread::yield();
  group.Cancel();
  EXPECT_FALSE(group.Wait());
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(queued_ran);
}

TEST(TaskGroup, AThrowingTaskIsItsFailureAndWaitRethrowsIt) {
  TaskGroup group(Background(), {});
  group.Go([](const Context&) -> Error { throw std::runtime_error("thrown at 0"); });
  group.Go([](const Context&) { return Error::New("failed at 1"); });
  try {
    (void)group.Wait();
    ADD_FAILURE() << "Wait returned";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "thrown at 0");
  }
}

TEST(TaskGroup, LeavingWithoutWaitCancelsDropsAndJoins) {
  std::atomic<bool> started{false}, ended{false}, queued_ran{false};
  auto dropped = std::make_shared<int>(0);
  std::weak_ptr<int> dropped_alive = dropped;
  try {
    TaskGroup group(Background(), {.max_workers = 1});
    group.Go([&](const Context& ctx) {
      started = true;
      EXPECT_TRUE(ctx.WaitFor(kLong));
      ended = true;
      return Error();
    });
    group.Go([&, dropped = std::move(dropped)](const Context&) {
      queued_ran = true;
      return Error();
    });
    while (!started) std::this_thread::yield();
    throw std::runtime_error("owner leaves");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(ended);  // joined before the group went away
  EXPECT_FALSE(queued_ran);
  EXPECT_TRUE(dropped_alive.expired());  // the dropped task's captures are gone with it
}

}  // namespace
}  // namespace qv::sync

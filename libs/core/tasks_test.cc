#include "libs/core/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "libs/common/base/threads.h"
#include "tests/support/thread_starts.h"

namespace zevu::core {
namespace {

TEST(TaskGroupStopper, StopsOnceWhenTheGroupStops) {
  std::atomic<int> stops = 0;
  TaskGroup tasks(Context::Background(), log::Logger());
  tasks.StartStopper("stopper", [&stops] { ++stops; });
  EXPECT_EQ(tasks.size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(stops.load(), 0);  // waits while the context lives
  tasks.StopAndJoin();
  EXPECT_EQ(stops.load(), 1);
}

TEST(TaskGroupStopper, AStopperStartedAfterTheEndStopsAtOnce) {
  std::atomic<int> stops = 0;
  Context ctx = Context::Background().WithCancel();
  TaskGroup tasks(ctx, log::Logger());
  ctx.Cancel();
  tasks.StartStopper("late", [&stops] { ++stops; });
  tasks.StopAndJoin();
  EXPECT_EQ(stops.load(), 1);
}

// A task whose thread cannot be made is refused with an error and does
// not run; the group goes on, and tells the wiring it lost a task.
TEST(TaskGroup, ATaskThatCannotStartIsAnErrorAndTheGroupGoesOn) {
  std::atomic<int> ran = 0;
  TaskGroup tasks(Context::Background(), log::Logger());
  EXPECT_TRUE(tasks.Started());
  {
    test::FailThreadStarts refused(1);
    Status st = tasks.Start("sweeps", [&ran](const Context&) { ++ran; });
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is(kErrThreadStart)) << st.error().message();
  }
  EXPECT_EQ(tasks.size(), 0u);
  EXPECT_TRUE(tasks.Start("next", [&ran](const Context&) { ++ran; }));
  Status started = tasks.Started();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message(), "background task: start thread sweeps: Resource temporarily unavailable");
  tasks.StopAndJoin();
  EXPECT_EQ(ran.load(), 1);
}

TEST(WaitForEnd, ReturnsWhenTheContextEnds) {
  // The clock is read before the deadline is set: a busy machine may take a
  // while between the two, and the wait cannot end before the deadline.
  const auto start = std::chrono::steady_clock::now();
  Context ctx = Context::Background().WithTimeout(std::chrono::milliseconds(30));
  WaitForEnd(ctx);
  EXPECT_TRUE(ctx.Done());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

}  // namespace
}  // namespace zevu::core

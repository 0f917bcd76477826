#include "libs/core/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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

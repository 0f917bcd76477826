#include "libs/common/base/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "tests/support/thread_starts.h"

namespace zevu {
namespace {

TEST(StartThread, RunsTheTaskOnANewThread) {
  std::atomic<bool> ran = false;
  std::thread::id on;
  auto t = StartThread("probe", [&] {
    on = std::this_thread::get_id();
    ran = true;
  });
  ASSERT_TRUE(t) << t.error().message();
  t->join();
  EXPECT_TRUE(ran);
  EXPECT_NE(on, std::this_thread::get_id());
}

// A thread the system cannot make is an error of this start alone: the
// task is dropped unrun, and the next start works again.
TEST(StartThread, AThreadThatCannotBeMadeIsAnError) {
  // Shared with the detached thread, which may outlive this test's frame.
  auto ran = std::make_shared<std::atomic<int>>(0);
  {
    test::FailThreadStarts refused(1);
    auto t = StartThread("sweep worker", [ran] { ++*ran; });
    ASSERT_FALSE(t);
    EXPECT_TRUE(t.error().Is(kErrThreadStart));
    EXPECT_EQ(t.error().message(), "start thread sweep worker: Resource temporarily unavailable");
    Status detached = StartDetachedThread("sweep worker", [ran] { ++*ran; });
    EXPECT_TRUE(detached) << "only the first start was refused";
  }
  test::FailThreadStarts all;
  EXPECT_FALSE(StartDetachedThread("x", [ran] { ++*ran; }));
  EXPECT_GE(test::FailThreadStarts::refused(), 2);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (ran->load() == 0 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  EXPECT_EQ(ran->load(), 1) << "the detached thread runs its task, the refused ones do not";
}

// A call that does not return in time leaves its caller at the limit and
// goes on alone; one that returns in time is waited for.
TEST(RunBounded, TheCallerWaitsNoLongerThanTheLimit) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  Status late = RunBounded("stuck cancel", std::chrono::milliseconds(50), [release, ended] {
    while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ended->store(true);
  });
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "stuck cancel did not finish within 50 ms");
  EXPECT_FALSE(ended->load());
  release->store(true);

  std::atomic<bool> ran = false;
  EXPECT_TRUE(RunBounded("quick", std::chrono::seconds(60), [&] { ran = true; }));
  EXPECT_TRUE(ran);
  test::FailThreadStarts refused(1);
  EXPECT_FALSE(RunBounded("unstarted", std::chrono::seconds(60), [&] { ran = false; }));
  EXPECT_TRUE(ran) << "no thread, no call";
}

// Without a thread the work is still done, once, by the caller when it
// asks for the result; with one it runs beside the caller.
TEST(RunAlongside, RunsBesideTheCallerOrOnItsThreadWhenNoneCanBeMade) {
  std::atomic<int> runs = 0;
  auto where = [&] {
    ++runs;
    return std::this_thread::get_id();
  };
  auto beside = RunAlongside(where);
  EXPECT_NE(beside.get(), std::this_thread::get_id());
  {
    test::FailThreadStarts none;
    auto alone = RunAlongside(where);
    EXPECT_EQ(runs.load(), 1) << "without a thread the work waits for get()";
    EXPECT_EQ(alone.get(), std::this_thread::get_id());
  }
  EXPECT_EQ(runs.load(), 2);
}

}  // namespace
}  // namespace zevu

#include "libs/core/jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/proc.h"
#include "tests/support/wait.h"

namespace zevu::core {
namespace {

using namespace std::chrono_literals;

// A thousand jobs that wait between their steps hold the pool's threads
// only: each job is a record, not a thread.
TEST(JobPool, WaitingJobsHoldNoThreadAndEndWithTheirContext) {
  JobPool pool(log::Logger(), {.max_jobs = 1000, .threads = 3});
  const size_t before = test::ThreadCount();
  Context all = Context::Background().WithCancel();
  std::atomic<int> steps{0}, ended{0};
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(pool.Start(all.WithCancel(), &pool, [&](const Context&) -> std::optional<JobPool::Clock::duration> {
      ++steps;
      return 1h;
    }, [&] { ++ended; }));
  }
  ASSERT_TRUE(test::WaitFor([&] { return steps == 1000; }, 30s));
  EXPECT_LE(test::ThreadCount(), before + 3);
  EXPECT_EQ(pool.Jobs(), 1000u);
  EXPECT_TRUE(pool.Full());
  auto refused = pool.Start(Context::Background(), &pool, [](const Context&) { return std::nullopt; }, [] {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(kErrJobPoolFull)) << refused.error().message();

  all.Cancel();
  ASSERT_TRUE(test::WaitFor([&] { return ended == 1000; }, 30s));
  EXPECT_EQ(pool.Jobs(), 0u);
  EXPECT_EQ(steps, 1000) << "no step after the context ended";
}

// Steps come in order of their time; a job done frees its place; a job's
// steps never overlap.
TEST(JobPool, StepsRunInTurnUntilTheJobIsDone) {
  JobPool pool(log::Logger(), {.max_jobs = 2, .threads = 4});
  std::mutex mu;
  std::vector<std::string> log;
  std::atomic<int> ended{0};
  auto job = [&](std::string name, int steps, JobPool::Clock::duration gap) {
    auto left = std::make_shared<int>(steps);
    return [&, name, left, gap](const Context&) -> std::optional<JobPool::Clock::duration> {
      std::lock_guard g(mu);
      log.push_back(name + std::to_string(*left));
      if (--*left == 0) return std::nullopt;
      return gap;
    };
  };
  ASSERT_TRUE(pool.Start(Context::Background(), &pool, job("slow", 2, 300ms), [&] { ++ended; }));
  ASSERT_TRUE(pool.Start(Context::Background(), &pool, job("fast", 3, 10ms), [&] { ++ended; }));
  ASSERT_TRUE(test::WaitFor([&] { return ended == 2; }, 30s));
  {
    std::lock_guard g(mu);
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log.back(), "slow1") << "the long wait comes last";
  }
  EXPECT_FALSE(pool.Full());
  ASSERT_TRUE(pool.Start(Context::Background(), &pool, job("again", 1, 0ms), [&] { ++ended; }));
  ASSERT_TRUE(test::WaitFor([&] { return ended == 3; }, 30s));
}

// An owner whose steps hang (a silent peer) takes at most its share of the
// threads; the others' jobs go on.
TEST(JobPool, AnOwnerWithHungStepsLeavesThreadsToTheOthers) {
  JobPool pool(log::Logger(), {.max_jobs = 16, .threads = 3, .threads_per_owner = 2});
  Context hung = Context::Background().WithCancel();
  std::atomic<int> stuck{0}, other{0};
  int hung_owner = 0, other_owner = 0;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(pool.Start(hung, &hung_owner, [&](const Context& ctx) -> std::optional<JobPool::Clock::duration> {
      ++stuck;
      (void)ctx.SleepFor(1h);
      return std::nullopt;
    }, [] {}));
  }
  ASSERT_TRUE(pool.Start(Context::Background(), &other_owner,
                         [&](const Context&) -> std::optional<JobPool::Clock::duration> {
                           if (++other == 20) return std::nullopt;
                           return 1ms;
                         },
                         [] {}));
  EXPECT_TRUE(test::WaitFor([&] { return other == 20; }, 30s));
  EXPECT_EQ(stuck, 2);
  hung.Cancel();
  ASSERT_TRUE(test::WaitFor([&] { return pool.Jobs() == 0; }, 30s));
  EXPECT_EQ(stuck, 2) << "the hung owner's waiting jobs ended with their context";
}

TEST(JobPool, StopEndsEveryJobOnceAndRefusesNewOnes) {
  std::atomic<int> ended{0};
  {
    JobPool pool(log::Logger(), {.max_jobs = 8, .threads = 2});
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(pool.Start(Context::Background(), &pool, [](const Context&) { return std::optional(1h); },
                             [&] { ++ended; }));
    }
    pool.Stop();
    EXPECT_EQ(ended, 4);
    auto late = pool.Start(Context::Background(), &pool, [](const Context&) { return std::nullopt; }, [&] { ++ended; });
    ASSERT_FALSE(late);
    EXPECT_TRUE(late.error().Is(kErrJobPoolStopped));
  }
  EXPECT_EQ(ended, 4);
}

// Whatever a step owns is let go before the job's end is told, however the
// job ends: an owner that waits for its jobs' ends (a repeat runner) may
// then be destroyed at once, and a step that owns a share of it never drops
// the last one on a pool thread.
TEST(JobPool, AStepIsLetGoBeforeItsEndIsTold) {
  struct Case {
    std::string name;
    bool done_at_once;  // the step returns no wait; otherwise it waits an hour
    bool cancel;        // the job's context ends while it waits
  };
  for (const Case& c : std::vector<Case>{{"the step is done", true, false},
                                         {"the context ends", false, true},
                                         {"the pool stops", false, false}}) {
    SCOPED_TRACE(c.name);
    JobPool pool(log::Logger(), {.max_jobs = 4, .threads = 2});
    Context ctx = Context::Background().WithCancel();
    auto owned = std::make_shared<int>(0);
    std::weak_ptr<int> seen = owned;
    std::atomic<int> steps{0}, ended{0}, still_owned{0};
    ASSERT_TRUE(pool.Start(ctx, &pool,
                           [owned = std::move(owned), &steps, &c](const Context&) -> std::optional<JobPool::Clock::duration> {
                             ++steps;
                             if (c.done_at_once) return std::nullopt;
                             return 1h;
                           },
                           [&] {
                             if (!seen.expired()) ++still_owned;
                             ++ended;
                           }));
    ASSERT_TRUE(test::WaitFor([&] { return steps == 1; }, 30s));
    if (c.cancel) ctx.Cancel();
    if (!c.done_at_once && !c.cancel) pool.Stop();
    ASSERT_TRUE(test::WaitFor([&] { return ended == 1; }, 30s));
    EXPECT_EQ(still_owned, 0) << "the step was still there when its end was told";
  }
}

}  // namespace
}  // namespace zevu::core

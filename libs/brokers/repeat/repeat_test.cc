// The repeat runner over a fake sleep and a fake send.
#include "libs/brokers/repeat/repeat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "libs/common/auth/call_context.h"
#include "libs/core/jobs.h"
#include "tests/support/proc.h"
#include "tests/support/wait.h"

namespace zevu::repeat {
namespace {

using namespace std::chrono_literals;

struct Notice {
  std::string broker, path, login;
  int64_t count = 0;
  std::optional<std::string> error;
};

// A runner whose pauses pass at once (recorded; or last an hour with
// block_sleep_), supervised on a thread of its own, with every notice
// recorded.
class RunnerTest : public ::testing::Test {
 protected:
  RunnerTest()
      : runner_(
            [this](const Context& ctx, std::string_view broker, std::string_view path, int64_t count,
                   const std::optional<Error>& err) {
              std::lock_guard lock(mu_);
              const auth::CallContext* cc = auth::CallContextFrom(ctx);
              notices_.push_back({std::string(broker), std::string(path), cc ? cc->Login : "", count,
                                  err ? std::optional(err->message()) : std::nullopt});
            },
            log::Logger(),
            [this](std::chrono::nanoseconds d) -> std::chrono::nanoseconds {
              {
                std::lock_guard lock(mu_);
                slept_ += d;
              }
              if (block_sleep_) return 1h;
              return 0ns;
            }) {
    supervisor_ = std::thread([this] { runner_.Run(root_); });
    // Start is refused until Run has taken its context.
    while (!runner_.Running()) std::this_thread::yield();
  }
  ~RunnerTest() override {
    root_.Cancel();
    if (supervisor_.joinable()) supervisor_.join();
  }

  void WaitIdle() { ASSERT_TRUE(runner_.WaitIdle(Context::Background().WithTimeout(10s))); }

  Context root_ = Context::Background().WithCancel();
  std::atomic<bool> block_sleep_{false};
  std::mutex mu_;
  std::vector<Notice> notices_;
  std::chrono::nanoseconds slept_{};
  Runner runner_;
  std::thread supervisor_;
};

TEST_F(RunnerTest, SendsTheRestThenTellsTheUserOnce) {
  std::atomic<int> sends{0};
  Context caller = auth::WithCallContext(Context::Background().WithCancel(), {.Login = "ann"});
  ASSERT_TRUE(runner_.Start(caller, Job{.broker = "main",
                                        .destination = "stream_a/group",
                                        .count = 3,
                                        .pause = 1s,
                                        .send = [&](const Context&) -> Status {
                                          ++sends;
                                          return {};
                                        }}));
  // The request that started the job is long answered: its context ends.
  caller.Cancel();
  WaitIdle();
  EXPECT_EQ(sends, 2);
  EXPECT_EQ(slept_, 2s);
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0].broker, "main");
  EXPECT_EQ(notices_[0].path, "stream_a/group");
  EXPECT_EQ(notices_[0].login, "ann");
  EXPECT_EQ(notices_[0].count, 3);
  EXPECT_FALSE(notices_[0].error);
}

TEST_F(RunnerTest, FirstFailingSendEndsTheJobWithTheFailureNotice) {
  std::atomic<int> sends{0};
  ASSERT_TRUE(
      runner_.Start(Context::Background(),
                    Job{.broker = "main", .destination = "s/g", .count = 5, .send = [&](const Context&) -> Status {
                          if (++sends == 2) return Fail("stream gone");
                          return {};
                        }}));
  WaitIdle();
  EXPECT_EQ(sends, 2);
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0].error, "stream gone");
}

TEST_F(RunnerTest, RemovedBrokerStopsTheJobEvenInsideALongPause) {
  std::atomic<int> sends{0};
  std::atomic<int> asked{0};
  ASSERT_TRUE(runner_.Start(Context::Background(), Job{.broker = "main",
                                                       .destination = "s/g",
                                                       .count = 1000,
                                                       .pause = 1h,
                                                       .send = [&](const Context&) -> Status {
                                                         ++sends;
                                                         return {};
                                                       },
                                                       // Gone after a few checks, during the first pause.
                                                       .broker_present = [&] { return ++asked < 4; }}));
  WaitIdle();
  EXPECT_EQ(sends, 0);
  EXPECT_EQ(slept_, 3 * kPresenceCheck);
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0].error, "broker main is no longer registered");
}

TEST_F(RunnerTest, StoppingTheRunnerEndsEveryJobWithoutANotice) {
  block_sleep_ = true;
  std::atomic<int> sends{0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(runner_.Start(Context::Background(),
                              Job{.broker = "main", .count = 10, .pause = 1s, .send = [&](const Context&) -> Status {
                                    ++sends;
                                    return {};
                                  }}));
  }
  EXPECT_EQ(runner_.Active(), 3u);
  root_.Cancel();
  supervisor_.join();
  EXPECT_EQ(runner_.Active(), 0u);
  EXPECT_EQ(sends, 0);
  EXPECT_TRUE(notices_.empty());
  // Nothing is accepted once the runner stopped.
  auto st = runner_.Start(Context::Background(), Job{.count = 2, .send = [](const Context&) { return Status{}; }});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(kErrStopped));
}

TEST(RepeatBounds, IterationCountsAndPauses) {
  EXPECT_TRUE(CheckIterations(std::nullopt));
  EXPECT_TRUE(CheckIterations(-3));
  EXPECT_TRUE(CheckIterations(kMaxIterations));
  auto over = CheckIterations(kMaxIterations + 1);
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().Is(kErrTooManyIterations));
  EXPECT_TRUE(CheckIterations(100000, 100000));
  EXPECT_FALSE(CheckIterations(100001, 100000));

  struct Case {
    std::optional<std::string> interval;
    std::chrono::nanoseconds pause;
  };
  for (const Case& c :
       std::vector<Case>{{std::nullopt, 0s}, {"PT1S", 1s}, {"PT1M", 60s}, {"P1M", 0s}, {"soon", 0s}, {"", 0s}}) {
    EXPECT_EQ(PauseFor(c.interval), c.pause) << c.interval.value_or("<none>");
  }
}

TEST_F(RunnerTest, FinishedJobsAreJoinedWhileTheRunnerRuns) {
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(runner_.Start(Context::Background(),
                              Job{.broker = "b", .count = 2, .send = [](const Context&) { return Status{}; }}));
  }
  WaitIdle();
  EXPECT_EQ(notices_.size(), 20u);
  EXPECT_EQ(runner_.Active(), 0u);
}

TEST_F(RunnerTest, SkippedFailuresLetTheJobGoOnUntilItsBrokerIsGone) {
  struct Case {
    std::string name;
    bool skip;
    std::vector<int> failing;  // the sends (1 = the job's first) that fail
    int removed_at;            // the send that finds its broker gone; 0: none
    int sends;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"stops at the first failure", false, {2, 3}, 0, 2, "fail 2"},
      {"skips failures, the notice names the last", true, {1, 3}, 0, 4, "fail 3"},
      {"nothing fails", true, {}, 0, 4, std::nullopt},
      {"a removed broker still ends it", true, {1}, 2, 2, "gone"},
  };
  for (const Case& c : cases) {
    notices_.clear();
    std::atomic<int> sends{0};
    ASSERT_TRUE(runner_.Start(Context::Background(), Job{.broker = "b",
                                                         .count = 5,
                                                         .send = [&](const Context&) -> Status {
                                                           const int n = ++sends;
                                                           if (n == c.removed_at)
                                                             return Fail(Error("gone", Error(kErrBrokerRemoved)));
                                                           for (int f : c.failing) {
                                                             if (f == n) return Fail("fail " + std::to_string(n));
                                                           }
                                                           return {};
                                                         },
                                                         .skip_failures = c.skip}));
    WaitIdle();
    EXPECT_EQ(sends, c.sends) << c.name;
    ASSERT_EQ(notices_.size(), 1u) << c.name;
    EXPECT_EQ(notices_[0].error, c.error) << c.name;
  }
}

// A runner with limits and no notifier, supervised for the length of a test.
struct LimitedRunner {
  explicit LimitedRunner(Limits limits, std::shared_ptr<core::JobPool> pool = nullptr)
      : runner(Notifier{}, log::Logger(), Pause{}, limits, std::move(pool)) {
    supervisor = std::thread([this] { runner.Run(root); });
    while (!runner.Running()) std::this_thread::yield();
  }
  ~LimitedRunner() {
    root.Cancel();
    if (supervisor.joinable()) supervisor.join();
  }
  Context root = Context::Background().WithCancel();
  Runner runner;
  std::thread supervisor;
};

TEST(RunnerLimits, BoundsIterationsAndRunningJobsWithoutNotices) {
  LimitedRunner r({.max_iterations = 50, .max_jobs = 2});
  std::atomic<int> sends{0};
  auto job = [&](int64_t count, std::chrono::nanoseconds pause) {
    return Job{.broker = "b", .count = count, .pause = pause, .send = [&](const Context&) -> Status {
                 ++sends;
                 return {};
               }};
  };
  struct Case {
    std::string name;
    int64_t count;
    const Sentinel* refused;  // null: accepted
  };
  // Two long jobs fill the runner; a third is refused; Spawn tasks are not
  // counted; a count of one starts nothing and is never refused.
  for (const Case& c : std::vector<Case>{{"over the bound", 51, &kErrTooManyIterations},
                                         {"first", 50, nullptr},
                                         {"second", 2, nullptr},
                                         {"third", 2, &kErrTooManyJobs},
                                         {"a single send", 1, nullptr}}) {
    EXPECT_EQ(r.runner.Full(), c.name == "third" || c.name == "a single send") << c.name;
    auto st = r.runner.Start(Context::Background(), job(c.count, 1h));
    ASSERT_EQ(st.has_value(), !c.refused) << c.name;
    if (c.refused) {
      EXPECT_TRUE(st.error().Is(*c.refused)) << c.name;
    }
  }
  ASSERT_TRUE(r.runner.Spawn([](const Context& ctx) { (void)ctx.SleepFor(1h); }));
  EXPECT_EQ(r.runner.Active(), 3u);

  r.root.Cancel();
  r.supervisor.join();
  EXPECT_EQ(sends, 0);
  // A place is free again once a job has ended; jobs end without a notice.
  LimitedRunner fresh({.max_jobs = 1});
  ASSERT_TRUE(fresh.runner.Start(Context::Background(), job(3, 0s)));
  ASSERT_TRUE(fresh.runner.WaitIdle(Context::Background().WithTimeout(10s)));
  EXPECT_FALSE(fresh.runner.Full());
  ASSERT_TRUE(fresh.runner.Start(Context::Background(), job(2, 0s)));
  ASSERT_TRUE(fresh.runner.WaitIdle(Context::Background().WithTimeout(10s)));
  EXPECT_EQ(sends, 3);
}

// The bound of a family and the bound of all families together, each
// refused with a text that says which; waiting jobs hold no thread.
TEST(RunnerLimits, JobsAreBoundedPerFamilyAndInAllAndWaitWithoutAThread) {
  auto pool = std::make_shared<core::JobPool>(log::Logger(), core::JobPool::Options{.max_jobs = 5, .threads = 2});
  const size_t threads = test::ThreadCount();
  LimitedRunner redis({.max_jobs = 3}, pool);
  LimitedRunner nats({.max_jobs = 3}, pool);
  auto waiting = [] {
    return Job{.broker = "b", .count = 100, .pause = 1h, .send = [](const Context&) { return Status{}; }};
  };
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(redis.runner.Start(Context::Background(), waiting()));
  auto family = redis.runner.Start(Context::Background(), waiting());
  ASSERT_FALSE(family);
  EXPECT_TRUE(family.error().Is(kErrTooManyJobs));
  EXPECT_EQ(family.error().message(), "3 repeated sends of this broker family are running already");
  EXPECT_EQ(redis.runner.CheckRoom().error().message(), family.error().message());
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(nats.runner.Start(Context::Background(), waiting()));
  auto all = nats.runner.Start(Context::Background(), waiting());
  ASSERT_FALSE(all);
  EXPECT_TRUE(all.error().Is(kErrTooManyJobs));
  EXPECT_EQ(all.error().message(), "5 repeated sends are running already");
  EXPECT_TRUE(nats.runner.Full());
  // Five jobs wait out an hour's pause: the supervisors and the pool's two
  // threads, not one a job.
  EXPECT_LE(test::ThreadCount(), threads + 2 + 2);
  EXPECT_EQ(redis.runner.Active() + nats.runner.Active(), 5u);

  redis.root.Cancel();
  redis.supervisor.join();
  EXPECT_EQ(pool->Jobs(), 2u) << "the stopped family's jobs are gone, the other's wait on";
  EXPECT_TRUE(nats.runner.Start(Context::Background(), waiting()));
}

// A family's send owns a share of its runner (the service it calls holds
// it). The job's step, and that share with it, is let go before the job
// counts as ended, so the runner's last share goes with whoever waited for
// the jobs, never on the pool thread that ran the last send (the pool would
// then end from one of its own threads and abort the process).
TEST(RunnerLifetime, ASendThatOwnsItsRunnerLetsItGoBeforeTheJobEnds) {
  auto runner = std::make_shared<Runner>(Notifier{}, log::Logger());
  Context root = Context::Background().WithCancel();
  std::thread supervisor([r = runner.get(), root] { r->Run(root); });
  while (!runner->Running()) std::this_thread::yield();
  // Notes, when the send lets go of what it owns, how many jobs the runner
  // counted then.
  struct Release {
    Runner* runner;
    std::atomic<int>* active;
    ~Release() { active->store(static_cast<int>(runner->Active())); }
  };
  std::atomic<int> active_at_release{-1};
  auto release = std::shared_ptr<Release>(new Release{runner.get(), &active_at_release});
  std::atomic<int> sends{0};
  std::atomic<bool> dropped{false};  // the test holds no share of `release` any more
  ASSERT_TRUE(runner->Start(Context::Background(),
                            Job{.broker = "b", .count = 3, .send = [&, owner = runner, release](const Context&) -> Status {
                                  (void)test::WaitFor([&] { return dropped.load(); }, 30s);
                                  ++sends;
                                  return {};
                                }}));
  release.reset();
  dropped = true;
  ASSERT_TRUE(runner->WaitIdle(Context::Background().WithTimeout(30s)));
  EXPECT_EQ(sends, 2);
  EXPECT_EQ(active_at_release, 1) << "the send's share outlived the job's end";
  EXPECT_EQ(runner.use_count(), 1);
  root.Cancel();
  supervisor.join();
  runner.reset();  // here, on this thread: the runner and its own pool end
}

}  // namespace
}  // namespace zevu::repeat

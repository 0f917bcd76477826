// The repeat runner over a fake sleep and a fake send.
#include "libs/brokers/repeat/repeat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "libs/common/auth/call_context.h"

namespace zevu::repeat {
namespace {

using namespace std::chrono_literals;

struct Notice {
  std::string broker, path, login;
  int64_t count = 0;
  std::optional<std::string> error;
};

// A runner whose pauses pass at once (recorded), supervised on a thread
// of its own, with every notice recorded.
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
            [this](const Context& ctx, std::chrono::nanoseconds d) {
              {
                std::lock_guard lock(mu_);
                slept_ += d;
              }
              if (block_sleep_) return ctx.SleepFor(1h);
              return !ctx.Done();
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

}  // namespace
}  // namespace zevu::repeat

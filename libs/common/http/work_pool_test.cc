#include "libs/common/http/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "tests/support/wait.h"

namespace zevu::http {
namespace {

using namespace std::chrono_literals;

// Jobs that hold their thread until released.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> running{0};
  std::atomic<int> done{0};

  WorkPool::Job Job() {
    return [this] {
      ++running;
      std::unique_lock<std::mutex> l(mu);
      cv.wait(l, [this] { return open; });
      --running;
      ++done;
    };
  }
  void Open() {
    std::lock_guard<std::mutex> g(mu);
    open = true;
    cv.notify_all();
  }
};

TEST(WorkPool, GrowsWithWorkUpToItsMaximumThenQueuesThenRefuses) {
  WorkPool pool("test-pool", {.min_threads = 1, .max_threads = 3, .queue_limit = 2, .idle_exit = 60s});
  EXPECT_EQ(pool.threads(), 1u);
  Gate gate;
  for (int i = 0; i < 3; ++i) {
    auto job = gate.Job();
    ASSERT_TRUE(pool.TrySubmit(job)) << i;
  }
  // Each blocked job got a thread of its own.
  ASSERT_TRUE(test::WaitFor([&] { return gate.running.load() == 3; }, 20s));
  EXPECT_EQ(pool.threads(), 3u);
  EXPECT_EQ(pool.idle(), 0u);
  // No more threads: two may wait, the next is refused and left as it was.
  for (int i = 0; i < 2; ++i) {
    auto job = gate.Job();
    ASSERT_TRUE(pool.TrySubmit(job)) << i;
  }
  EXPECT_EQ(pool.waiting(), 2u);
  int untouched = 0;
  WorkPool::Job refused = [&untouched] { ++untouched; };
  EXPECT_FALSE(pool.TrySubmit(refused));
  ASSERT_TRUE(refused);
  EXPECT_EQ(pool.threads(), 3u);
  gate.Open();
  ASSERT_TRUE(test::WaitFor([&] { return gate.done.load() == 5; }, 20s));
  EXPECT_EQ(untouched, 0);
}

TEST(WorkPool, ThreadsAboveTheMinimumEndWhenIdle) {
  WorkPool pool("test-pool", {.min_threads = 2, .max_threads = 8, .queue_limit = 16, .idle_exit = 100ms});
  Gate gate;
  for (int i = 0; i < 8; ++i) {
    auto job = gate.Job();
    ASSERT_TRUE(pool.TrySubmit(job));
  }
  ASSERT_TRUE(test::WaitFor([&] { return gate.running.load() == 8; }, 20s));
  EXPECT_EQ(pool.threads(), 8u);
  gate.Open();
  ASSERT_TRUE(test::WaitFor([&] { return pool.threads() == 2u; }, 20s)) << pool.threads() << " threads";
  // The pool grows again after shrinking.
  Gate again;
  for (int i = 0; i < 4; ++i) {
    auto job = again.Job();
    ASSERT_TRUE(pool.TrySubmit(job));
  }
  ASSERT_TRUE(test::WaitFor([&] { return again.running.load() == 4; }, 20s));
  again.Open();
  ASSERT_TRUE(test::WaitFor([&] { return again.done.load() == 4; }, 20s));
}

// With `cores`, jobs that keep their cores busy hold the pool at that many
// threads (a queued job waits for one of them), while jobs that wait get
// threads beyond them.
TEST(WorkPool, GrowsPastItsCoresOnlyForJobsThatWait) {
  WorkPool pool("test-pool", {.min_threads = 1, .max_threads = 8, .queue_limit = 16, .idle_exit = 60s,
                              .cores = 2, .waits_after = 1ms});
  // Two jobs on a core each (runnable all the time) and a third queued.
  std::atomic<bool> stop{false};
  std::atomic<int> spinning{0};
  std::atomic<bool> third_ran{false};
  for (int i = 0; i < 2; ++i) {
    WorkPool::Job job = [&] {
      ++spinning;
      while (!stop.load()) {
      }
    };
    ASSERT_TRUE(pool.TrySubmit(job));
  }
  ASSERT_TRUE(test::WaitFor([&] { return spinning.load() == 2; }, 20s));
  WorkPool::Job third = [&] { third_ran = true; };
  ASSERT_TRUE(pool.TrySubmit(third));
  // The watcher looks several times, long after the running jobs' first
  // millisecond: they still run, so the third keeps waiting.
  const uint64_t looked = pool.looks();
  ASSERT_TRUE(test::WaitFor([&] { return pool.looks() >= looked + 10; }, 20s));
  EXPECT_FALSE(third_ran.load());
  EXPECT_EQ(pool.threads(), 2u);
  EXPECT_EQ(pool.waiting(), 1u);
  stop = true;
  ASSERT_TRUE(test::WaitFor([&] { return third_ran.load(); }, 20s));

  // Two jobs that sleep: the queued ones get threads of their own.
  Gate gate;
  for (int i = 0; i < 5; ++i) {
    auto job = gate.Job();
    ASSERT_TRUE(pool.TrySubmit(job));
  }
  ASSERT_TRUE(test::WaitFor([&] { return gate.running.load() == 5; }, 20s)) << gate.running.load() << " running";
  // Five at once, each on a thread of its own. On a busy machine the pool
  // may have started one more while an idle thread had not yet taken its
  // job (it then idles out): the watcher sees only a queue that waits.
  EXPECT_GE(pool.threads(), 5u);
  gate.Open();
  ASSERT_TRUE(test::WaitFor([&] { return gate.done.load() == 5; }, 20s));
}

TEST(WorkPool, StopRunsWhatIsQueuedAndJoinsEveryThread) {
  std::atomic<int> ran{0};
  {
    WorkPool pool("test-pool", {.min_threads = 1, .max_threads = 1, .queue_limit = 100, .idle_exit = 10ms});
    for (int i = 0; i < 50; ++i) {
      WorkPool::Job job = [&ran] { ++ran; };
      ASSERT_TRUE(pool.TrySubmit(job));
    }
    pool.Stop();
    EXPECT_EQ(ran.load(), 50);
    WorkPool::Job late = [&ran] { ++ran; };
    EXPECT_FALSE(pool.TrySubmit(late));
    pool.Stop();  // again: nothing more
  }
  EXPECT_EQ(ran.load(), 50);
}

}  // namespace
}  // namespace zevu::http

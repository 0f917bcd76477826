#include "libs/common/base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/proc.h"
#include "tests/support/wait.h"

namespace zevu {
namespace {

using namespace std::chrono_literals;

constexpr ContextKey<std::string> kUser{"user"};

TEST(ContextTest, CancelReachesDescendantsNotAncestors) {
  Context root = Context::Background().WithCancel();
  Context mid = root.WithValue(kUser, std::string("zevu-user")).WithCancel();
  Context leaf = mid.WithTimeout(1h);
  mid.Cancel();
  EXPECT_FALSE(root.Done());
  EXPECT_TRUE(mid.Done());
  EXPECT_TRUE(leaf.Done());
  EXPECT_TRUE(leaf.Err()->Is(kErrCanceled));
  // A child of an ended context starts ended.
  EXPECT_TRUE(mid.WithCancel().Done());
}

TEST(ContextTest, DeadlineFiresCallbacks) {
  Context ctx = Context::Background().WithTimeout(20ms);
  std::atomic<bool> fired{false};
  auto reg = ctx.OnDone([&] { fired = true; });
  for (int i = 0; i < 200 && !fired; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(fired);
  EXPECT_TRUE(ctx.Err()->Is(kErrDeadlineExceeded));
}

// Every deadline of the process is fired by one timer thread: making many
// adds no thread, a deadline is queued there only while a callback waits
// for it, and a context that ends or goes away early leaves the timer's
// queue at once.
TEST(ContextTest, DeadlinesShareOneThreadAndLeaveTheQueueWhenDone) {
  // The timer thread exists once any deadline was waited for.
  Context warm = Context::Background().WithTimeout(1h);
  auto warm_reg = warm.OnDone([] {});
  const size_t threads = test::ThreadCount();
  const size_t pending = internal::PendingDeadlines();
  {
    std::vector<Context> open;
    std::vector<Context::Registration> regs;
    for (int i = 0; i < 2000; ++i) {
      open.push_back(Context::Background().WithTimeout(1h + std::chrono::seconds(i)));
      regs.push_back(open.back().OnDone([] {}));
    }
    for (int i = 0; i < 2000; ++i) (void)Context::Background().WithTimeout(1h).OnDone([] {});  // dropped at once
    // Nobody waits for these: nothing queued.
    std::vector<Context> unheard;
    for (int i = 0; i < 2000; ++i) unheard.push_back(Context::Background().WithTimeout(1h));
    for (int i = 0; i < 1000; ++i) open[i].Cancel();
    EXPECT_EQ(internal::PendingDeadlines(), pending + 1000);
    std::vector<Context> fired;
    std::vector<Context::Registration> fired_regs;
    std::atomic<int> calls{0};
    for (int i = 0; i < 500; ++i) {
      fired.push_back(Context::Background().WithTimeout(1ms));
      fired_regs.push_back(fired.back().OnDone([&calls] { ++calls; }));
    }
    EXPECT_TRUE(test::WaitFor([&] { return calls.load() == 500; }, 10s)) << calls.load() << " of 500 fired";
    EXPECT_TRUE(fired.back().Err()->Is(kErrDeadlineExceeded));
    EXPECT_EQ(test::ThreadCount(), threads);
    regs.clear();
  }
  EXPECT_EQ(internal::PendingDeadlines(), pending);
  EXPECT_EQ(test::ThreadCount(), threads);
}

// A deadline nobody has subscribed to is not queued, yet it ends its
// context on time for everyone who looks, and a callback registered later
// anywhere below it (a value child shares its state, a cancellable child
// inherits the deadline, a later deadline of a child is capped by it) runs
// at it.
TEST(ContextTest, DeadlinesEndContextsAndRunLaterCallbacks) {
  struct Case {
    const char* name;
    Context (*below)(const Context&);
  };
  const Case cases[] = {
      {"itself", [](const Context& c) { return c; }},
      {"value child", [](const Context& c) { return c.WithValue(kUser, std::string("zevu-user")); }},
      {"cancellable child", [](const Context& c) { return c.WithCancel(); }},
      {"child with a later deadline", [](const Context& c) { return c.WithTimeout(1h); }},
      {"grandchild", [](const Context& c) { return c.WithValue(kUser, std::string("u")).WithCancel().WithCancel(); }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    const size_t pending = internal::PendingDeadlines();
    Context ctx = Context::Background().WithCancel().WithTimeout(50ms);
    Context sub = tc.below(ctx);
    EXPECT_EQ(internal::PendingDeadlines(), pending);
    std::atomic<bool> fired{false};
    auto reg = sub.OnDone([&] { fired = true; });
    // The callback alone tells: nobody calls Done() meanwhile.
    EXPECT_TRUE(test::WaitFor([&] { return fired.load(); }, 10s));
    EXPECT_TRUE(sub.Err()->Is(kErrDeadlineExceeded));
    EXPECT_TRUE(ctx.Done());
    reg.Reset();
    EXPECT_TRUE(test::WaitFor([&] { return internal::PendingDeadlines() == pending; }, 10s));
  }
  // Unheard: still ends at its time.
  Context quiet = Context::Background().WithTimeout(1ms);
  EXPECT_TRUE(test::WaitFor([&] { return quiet.Done(); }, 10s));
  EXPECT_TRUE(quiet.Err()->Is(kErrDeadlineExceeded));
  EXPECT_TRUE(quiet.WithCancel().Done());
}

// Children come and go on other threads while their parent is cancelled:
// every child alive then ends with it, every later one starts ended, and
// one going away meanwhile is simply left out.
TEST(ContextTest, CancelMeetsChildrenComingAndGoing) {
  for (int round = 0; round < 20; ++round) {
    Context parent = Context::Background().WithCancel();
    std::atomic<bool> cancelled{false};
    std::atomic<int> made{0};
    std::vector<std::thread> threads;
    std::vector<std::vector<Context>> kept(4);
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 400; ++i) {
          const bool after = cancelled.load();
          Context child = parent.WithValue(kUser, std::string("zevu-user")).WithCancel();
          Context grandchild = child.WithCancel();
          if (after) EXPECT_TRUE(grandchild.Done());
          if (i % 3 == 0) kept[t].push_back(grandchild);  // the rest go away at once
          ++made;
        }
      });
    }
    while (made.load() < 200) std::this_thread::yield();
    parent.Cancel();
    cancelled = true;
    for (auto& th : threads) th.join();
    for (const auto& list : kept) {
      for (const Context& c : list) {
        EXPECT_TRUE(c.Done());
        EXPECT_TRUE(c.Err()->Is(kErrCanceled));
        EXPECT_EQ(*c.Value(kUser), "zevu-user");
      }
    }
  }
}

TEST(ContextTest, ChildDeadlineNotLaterThanParent) {
  Context parent = Context::Background().WithTimeout(1s);
  Context child = parent.WithTimeout(1h);
  EXPECT_LE(*child.Deadline(), *parent.Deadline());
}

TEST(ContextTest, ValuesAndDetach) {
  Context ctx = Context::Background().WithCancel().WithValue(kUser, std::string("u1"));
  Context detached = ctx.Detached();
  ctx.Cancel();
  ASSERT_NE(detached.Value(kUser), nullptr);
  EXPECT_EQ(*detached.Value(kUser), "u1");
  EXPECT_FALSE(detached.Done());
  EXPECT_EQ(Context::Background().Value(kUser), nullptr);
}

TEST(ContextTest, WaitEndsOnCancelFromOtherThread) {
  Context ctx = Context::Background().WithCancel();
  std::mutex m;
  std::condition_variable cv;
  std::thread t([&] {
    std::this_thread::sleep_for(10ms);
    ctx.Cancel();
  });
  std::unique_lock<std::mutex> lock(m);
  EXPECT_FALSE(ctx.Wait(lock, cv, [] { return false; }));
  lock.unlock();
  t.join();
  EXPECT_FALSE(ctx.SleepFor(1h));  // already ended: returns at once
}

TEST(ContextTest, RegistrationResetStopsCallback) {
  Context ctx = Context::Background().WithCancel();
  bool fired = false;
  {
    auto reg = ctx.OnDone([&] { fired = true; });
  }
  ctx.Cancel();
  EXPECT_FALSE(fired);
}

}  // namespace
}  // namespace zevu

// A deadline noticed by the waiting thread itself must not deadlock it.
TEST(ContextWaitRegression, DeadlinePassingDuringWaitReturnsFalse) {
  std::mutex mu;
  std::condition_variable cv;
  auto ctx = zevu::Context::Background().WithTimeout(std::chrono::milliseconds(30));
  std::unique_lock<std::mutex> lock(mu);
  EXPECT_FALSE(ctx.Wait(lock, cv, [] { return false; }));
  EXPECT_TRUE(ctx.Done());
}

// Deadlines fired by the timer thread while waiters wake up on their own.
TEST(ContextWaitRegression, ManyShortDeadlinesNeverHang) {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 150; ++i) {
        auto ctx = zevu::Context::Background().WithTimeout(std::chrono::microseconds(200 + i % 7 * 50));
        {
          std::unique_lock<std::mutex> lock(mu);
          EXPECT_FALSE(ctx.Wait(lock, cv, [] { return false; }));
        }
        auto ctx2 = zevu::Context::Background().WithTimeout(std::chrono::microseconds(100 + i % 5 * 40));
        EXPECT_FALSE(ctx2.SleepFor(std::chrono::milliseconds(50)));
      }
    });
  }
  for (auto& t : threads) t.join();
}

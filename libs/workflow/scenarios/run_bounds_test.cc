// What a run may hold: its branches wait without a thread each, bounded
// per run and over all runs, and a thread that cannot be made fails the
// one run that needed it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <dirent.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "libs/common/base/threads.h"
#include "libs/workflow/scenarios/testing/run_fixture.h"
#include "tests/support/thread_starts.h"

namespace zevu::workflow::engine::testing {
namespace {

using namespace std::chrono_literals;

// The threads of this process now.
int Threads() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
  }
  return n;
}

// A fork into `n` timers of `wait`, joined again before a last step.
std::string Fan(int n, const std::string& wait) {
  std::vector<std::string> nodes{"s:SCRIPT", "f:PARALLEL_GATEWAY", "j:PARALLEL_GATEWAY", "e:SCRIPT"};
  std::vector<std::string> edges{"s>f", "j>e"};
  for (int i = 0; i < n; ++i) {
    const std::string t = "t" + std::to_string(i);
    nodes.push_back(t + ":TIMER:" + wait);
    edges.push_back("f>" + t);
    edges.push_back(t + ">j");
  }
  return Graph(nodes, edges);
}

template <class P>
bool Eventually(P pred, std::chrono::seconds limit = 120s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class RunBounds : public RunTest {};

TEST_F(RunBounds, TenThousandWaitingBranchesHoldNoThreadEach) {
  runtime = std::make_shared<Runtime>(Runtime::Options{});
  Scenario(1, Fan(10000, "PT3S"));
  Engine();
  const int idle = Threads();
  Result<int> r = Fail("not run");
  std::thread run([&] { r = Run(1); });
  ASSERT_TRUE(Eventually([&] { return runtime->branches() == 9999; }))
      << "every branch walks: " << runtime->branches();
  const int waiting = Threads();
  if (std::getenv("ZEVU_PRINT_RSS")) {
    std::ifstream st("/proc/self/status");
    for (std::string l; std::getline(st, l);) if (l.starts_with("VmRSS")) std::printf("%s\n", l.c_str());
  }
  EXPECT_LE(waiting, idle + 50) << "threads while 10,000 timers wait: " << waiting << ", before: " << idle;
  run.join();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(LastRun(1)->state, "DONE");
  EXPECT_EQ(steps->Count("e"), 1) << "the join went on once, after every branch";
  EXPECT_EQ(runtime->branches(), 0);
}

TEST_F(RunBounds, AForkPastABoundIsRefusedWithItsText) {
  limits.max_branches = 100;
  runtime = std::make_shared<Runtime>(Runtime::Options{.max_branches = 150});
  Scenario(1, Fan(101, "PT0S"));
  Result<int> over = Run(1);
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().Is(kErrBranchLimit));
  EXPECT_EQ(over.error().message(), "node f: more than 100 parallel branches in one run");
  EXPECT_EQ(LastRun(1)->state, "ERROR");
  EXPECT_EQ(steps->Count("e"), 0);

  // Two runs of 100 branches each: the second passes the bound of all runs
  // while the first one's wait.
  Scenario(2, Fan(100, "PT600S"));
  Scenario(3, Fan(100, "PT0S"));
  std::thread first([&] { (void)Run(2); });
  ASSERT_TRUE(Eventually([&] { return runtime->branches() == 99; }));
  Result<int> second = Run(3);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "node f: more than 150 parallel branches in all runs at once");
  EXPECT_TRUE(activities->StopScenario(2));
  first.join();
  EXPECT_EQ(runtime->branches(), 0) << "a stopped run gives its branches back";
  EXPECT_TRUE(Run(3)) << "and the next run has room";
}

// With no thread to be had, the run that needed one fails with the reason;
// the engine goes on, and the next run works.
TEST_F(RunBounds, AThreadThatCannotBeMadeFailsTheOneRun) {
  runtime = std::make_shared<Runtime>(Runtime::Options{.step_idle = 50ms});
  Scenario(1, Graph({"a:SCRIPT", "b:SCRIPT"}, {"a>b"}));
  Engine();
  // The process's deadline thread is there before threads run out.
  Context deadline = Context::Background().WithTimeout(1h);
  Context::Registration armed = deadline.OnDone([] {});
  {
    test::FailThreadStarts none;
    Result<int> r = Run(1);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(kErrThreadStart)) << r.error().message();
    EXPECT_TRUE(r.error().message().starts_with("start thread scenario step: ")) << r.error().message();
    EXPECT_GT(test::FailThreadStarts::refused(), 0);
  }
  EXPECT_EQ(steps->Count("a"), 0);
  Result<int> next = Run(1);
  ASSERT_TRUE(next) << next.error().message();
  EXPECT_EQ(LastRun(1)->state, "DONE");
  EXPECT_EQ(steps->Count("b"), 1);
}

}  // namespace
}  // namespace zevu::workflow::engine::testing

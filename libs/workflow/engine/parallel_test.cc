/*
 * Checks the join barriers with real threads and the resume functions with small graphs decoded
 * from JSON. Where a test needs a branch to be waiting first, it starts the branch with std::async
 * and polls the barrier's count through AwaitArrivals, so the step that releases it comes after
 * the arrival without a sleep of guessed length. The futures are then waited for with a limit
 * before their results are read. The resume tests build done and active sets with Set and compare
 * the whole result.
 */
#include "libs/workflow/engine/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "libs/common/json/codec.h"
#include "libs/common/json/reader.h"

namespace zevu::workflow::engine {
namespace {

using namespace std::chrono_literals;
using Uuids = std::vector<std::string>;

// Generous: CI machines are small and busy. Only a wait that should end
// is bounded; nothing waits a fixed time for something not to happen.
constexpr auto kLimit = 60s;

// A text that does not decode marks the test as failed but does not stop it: the ASSERT macros
// return without a value and so cannot be used in a function that returns one. The error message
// is read only when the check fails.
BpmnProcessDto ParallelGraph(std::string_view json) {
  BpmnProcessDto p;
  Status r = json::Decode(json, p);
  EXPECT_TRUE(r.has_value()) << r.error().message();
  return p;
}

// Waits until `n` arrivals are counted at `join`.
void AwaitArrivals(const ParallelRunState& s, std::string_view join, int n) {
  auto until = std::chrono::steady_clock::now() + kLimit;
  // The count is 0 while the join has no barrier, so polling may begin before the first branch has
  // reached the join.
  while (s.ArrivedForTest(join) < n) {
    // A failed ASSERT returns from this helper only; the calling test goes on after it.
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "arrivals never counted";
    std::this_thread::sleep_for(1ms);
  }
}

TEST(ParallelJoinTest, ExpectedOnePassesWithoutBarrier) {
  ParallelRunState s;
  // An expected count below 2 returns before the barrier table is touched, which is why no barrier
  // exists afterwards.
  EXPECT_EQ(*s.WaitParallelJoin(Context::Background(), "J", 1), true);
  EXPECT_FALSE(s.HasBarrierForTest("J"));
}

TEST(ParallelJoinTest, LastOfThreeArrivalsCarriesOn) {
  ParallelRunState s;
  Context ctx = Context::Background();
  // std::launch::async matters: a deferred task would not start until its result is asked for, and
  // the arrival would not be counted. The futures are declared after the state and the context, so
  // they are destroyed first, and their destructors wait for the tasks that still use both by
  // reference.
  auto a = std::async(std::launch::async, [&] { return s.WaitParallelJoin(ctx, "J", 3); });
  auto b = std::async(std::launch::async, [&] { return s.WaitParallelJoin(ctx, "J", 3); });
  AwaitArrivals(s, "J", 2);
  // Two arrivals are already counted, so this one makes 3 and returns on the test's own thread
  // without waiting.
  Result<bool> third = s.WaitParallelJoin(ctx, "J", 3);
  ASSERT_TRUE(third.has_value());
  EXPECT_TRUE(*third);
  // get() would block without limit if the release failed, so the bounded wait comes first.
  ASSERT_EQ(a.wait_for(kLimit), std::future_status::ready);
  ASSERT_EQ(b.wait_for(kLimit), std::future_status::ready);
  for (auto* f : {&a, &b}) {
    Result<bool> r = f->get();
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_FALSE(*r);
  }
  // The join stays passed: a later arrival goes on at once.
  EXPECT_EQ(*s.WaitParallelJoin(ctx, "J", 3), true);
  // A different expected value does not change the barrier.
  EXPECT_EQ(*s.WaitParallelJoin(ctx, "J", 10), true);
}

TEST(ParallelJoinTest, PreArrivalsNeedOneLiveArrival) {
  ParallelRunState s;
  // The 5 is cut to 3 - 1 = 2, and the single live call below then makes 3 and passes with no
  // other thread involved.
  s.PreArriveParallelJoin("J", 3, 5);
  EXPECT_EQ(s.ArrivedForTest("J"), 2);
  EXPECT_EQ(*s.WaitParallelJoin(Context::Background(), "J", 3), true);
  // A count of 0, like an expected value of 1 further down, returns before the lookup and so
  // leaves no barrier behind.
  s.PreArriveParallelJoin("K", 3, 0);
  EXPECT_FALSE(s.HasBarrierForTest("K"));
  s.PreArriveParallelJoin("L", 1, 4);
  EXPECT_FALSE(s.HasBarrierForTest("L"));
}

// A branch that fails before its join never arrives: the run aborts, and
// every branch waiting at any join is released with the failure.
TEST(ParallelJoinTest, FailedBranchReleasesEveryWaitingArrival) {
  ParallelRunState s;
  Context ctx = Context::Background();
  // J1 lacks one arrival and J2 lacks two, so neither join can complete and the abort has to end
  // both waits.
  auto j1 = std::async(std::launch::async, [&] { return s.WaitParallelJoin(ctx, "J1", 2); });
  auto j2 = std::async(std::launch::async, [&] { return s.WaitParallelJoin(ctx, "J2", 3); });
  AwaitArrivals(s, "J1", 1);
  AwaitArrivals(s, "J2", 1);
  s.Abort(Error("REST N7: request send error: connection refused"));
  ASSERT_EQ(j1.wait_for(kLimit), std::future_status::ready);
  ASSERT_EQ(j2.wait_for(kLimit), std::future_status::ready);
  // A future gives its result once, so both are taken here and checked as copies.
  for (Result<bool> r : {j1.get(), j2.get()}) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "REST N7: request send error: connection refused");
  }
  // Later arrivals, at old or new joins, get the same answer at once.
  Result<bool> late = s.WaitParallelJoin(ctx, "J1", 2);
  ASSERT_FALSE(late.has_value());
  // J9 has no barrier yet. The lookup makes one that carries the abort's reason from the start,
  // and the call fails before it counts itself.
  Result<bool> fresh = s.WaitParallelJoin(ctx, "J9", 2);
  ASSERT_FALSE(fresh.has_value());
  EXPECT_EQ(fresh.error().message(), "REST N7: request send error: connection refused");
}

// A cancelled branch (its context ends) and a stopped run (the run's
// context ends) release their waiting arrivals.
TEST(ParallelJoinTest, CancelledBranchAndStoppedRunRelease) {
  ParallelRunState s;
  Context run = Context::Background().WithCancel();
  Context branch = run.WithCancel();
  auto waiting_branch = std::async(std::launch::async, [&] { return s.WaitParallelJoin(branch, "J", 2); });
  AwaitArrivals(s, "J", 1);
  branch.Cancel();
  ASSERT_EQ(waiting_branch.wait_for(kLimit), std::future_status::ready);
  Result<bool> r = waiting_branch.get();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(kErrCanceled));

  // Cancelling the branch must leave its parent context alive. Had the run ended too, these
  // arrivals would be refused before counting and the count at K would stay at 0.
  auto a = std::async(std::launch::async, [&] { return s.WaitParallelJoin(run, "K", 3); });
  // One branch waits on the run's context and the other on a child of it, so a single cancel has
  // to reach both. With 2 of 3 arrivals the join cannot complete by itself.
  auto b = std::async(std::launch::async, [&] { return s.WaitParallelJoin(run.WithCancel(), "K", 3); });
  AwaitArrivals(s, "K", 2);
  run.Cancel();
  for (auto* f : {&a, &b}) {
    ASSERT_EQ(f->wait_for(kLimit), std::future_status::ready);
    Result<bool> x = f->get();
    ASSERT_FALSE(x.has_value());
    EXPECT_TRUE(x.error().Is(kErrCanceled));
  }
  // An arrival with an ended context does not count itself.
  Result<bool> after = s.WaitParallelJoin(run, "K", 3);
  EXPECT_FALSE(after.has_value());
  // The two cancelled waits stay in the count; the refused third call adds nothing.
  EXPECT_EQ(s.ArrivedForTest("K"), 2);
}

TEST(ParallelJoinTest, RunTimeOutReleases) {
  ParallelRunState s;
  // No second arrival comes, so the time-out has to end this wait, and it must be reported as a
  // passed deadline and not as a cancellation.
  Context run = Context::Background().WithTimeout(50ms);
  Result<bool> r = s.WaitParallelJoin(run, "J", 2);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(kErrDeadlineExceeded));
}

// Many joins and branches at once: every join is passed by exactly one
// arrival.
TEST(ParallelJoinTest, ExactlyOneArrivalPassesUnderContention) {
  ParallelRunState s;
  constexpr int kJoins = 8;
  constexpr int kBranches = 6;
  std::atomic<int> passed[kJoins] = {};
  std::vector<std::thread> threads;
  for (int j = 0; j < kJoins; ++j) {
    for (int b = 0; b < kBranches; ++b) {
      // The join number is captured by value because the loop changes it while the threads run.
      // The state and the counters are captured by reference and outlive the threads, which are
      // joined below.
      threads.emplace_back([&, j] {
        Result<bool> r = s.WaitParallelJoin(Context::Background(), "J" + std::to_string(j), kBranches);
        if (r && *r) ++passed[j];
      });
    }
  }
  for (auto& t : threads) t.join();
  // Each join gets 6 arrivals and expects 6, so just the completing one returns true; a seventh
  // would pass as well. The threads also race to create the barrier, and two barriers for one name
  // would split the count.
  for (int j = 0; j < kJoins; ++j) EXPECT_EQ(passed[j].load(), 1) << j;
}

TEST(ParallelJoinTest, InclusiveForkStack) {
  ParallelRunState s;
  s.PushInclusiveForkBranchCount(0);
  s.PushInclusiveForkBranchCount(3);
  // The counts come back last in, first out, so the inner fork's 3 is popped before the outer one.
  EXPECT_EQ(s.PopInclusiveForkBranchCount(), std::make_pair(3, true));
  EXPECT_EQ(s.PopInclusiveForkBranchCount(), std::make_pair(1, true));  // 0 was pushed as 1
  EXPECT_EQ(s.PopInclusiveForkBranchCount(), std::make_pair(0, false));
}

UuidSet Set(std::initializer_list<const char*> ids) {
  UuidSet s;
  for (const char* id : ids) s[id] = true;
  return s;
}

TEST(ResumeTest, EntryNodes) {
  // N3 has two sources, N1 and N2. With N1 done, N2 is ready but N3 still waits for N2, so the
  // expected answer is N2 alone.
  BpmnProcessDto p = ParallelGraph(R"({"nodes":[
      {"uuid":"N1"},{"uuid":"N2"},{"uuid":"N3"},{"uuid":"G","type":"PARALLEL_GATEWAY"},
      {"uuid":"N5","type":"REST"},{"uuid":"SP","type":"SUB_PROCESS","children":[{"uuid":"C1"}]}],
    "edges":[{"sourceRef":"N1","targetRef":"N2"},{"sourceRef":"N1","targetRef":"N3"},
             {"sourceRef":"N2","targetRef":"N3"},{"sourceRef":"N3","targetRef":"G"},
             {"sourceRef":"G","targetRef":"N5"},{"sourceRef":"N5","targetRef":"SP"}]})");
  struct Case {
    const char* name;
    UuidSet done;
    UuidSet active;
    Uuids want;
  };
  // In the last case N5 is both done and active: it is dropped from the active steps, and SP,
  // whose one source is N5, becomes the ready node. An active C1 is not found at the top level,
  // and with nothing done the search ends at the entry node N1.
  const Case cases[] = {
      {"an active step, the gateway skipped", {}, Set({"N5", "G"}), {"N5"}},
      {"only a sub-process active", {}, Set({"SP"}), {"SP"}},
      {"a step wins over a sub-process", {}, Set({"SP", "N5"}), {"N5"}},
      {"a child node does not count", {}, Set({"C1"}), {"N1"}},
      {"nothing active: the nodes whose sources are all done", Set({"N1"}), {}, {"N2"}},
      {"nothing done or active: the entry nodes", {}, {}, {"N1"}},
      {"everything done: nothing", Set({"N1", "N2", "N3", "G", "N5", "SP"}), {}, {}},
      {"a done node that is active does not count", Set({"N5"}), Set({"N5"}), {"SP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ResumeEntryNodes(&p, c.done, c.active), c.want);
  }
  EXPECT_TRUE(ResumeEntryNodes(nullptr, {}, {}).empty());
}

TEST(ResumeTest, JoinArrivals) {
  BpmnProcessDto p = ParallelGraph(R"({"nodes":[
      {"uuid":"N1"},{"uuid":"N2"},{"uuid":"J","type":"PARALLEL_GATEWAY"},
      {"uuid":"X","type":"EXCLUSIVE_GATEWAY"},{"uuid":"I","type":"INCLUSIVE_GATEWAY"}],
    "edges":[{"sourceRef":"N1","targetRef":"J"},{"sourceRef":"N2","targetRef":"J"},
             {"sourceRef":"N1","targetRef":"X"},{"sourceRef":"N2","targetRef":"X"},
             {"sourceRef":"N1","targetRef":"I"},{"sourceRef":"N1","targetRef":"I"}]})");
  EXPECT_EQ(ResumeJoinArrivals(&p, Set({"N1"})), (std::map<std::string, int>{{"I", 2}, {"J", 1}}));
  EXPECT_EQ(ResumeJoinArrivals(&p, Set({"N1", "J", "I"})), (std::map<std::string, int>{}));
  // With nothing done the counts are 0, and a join with a count of 0 gets no entry.
  EXPECT_TRUE(ResumeJoinArrivals(&p, {}).empty());
}

}  // namespace
}  // namespace zevu::workflow::engine

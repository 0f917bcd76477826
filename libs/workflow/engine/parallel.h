// Where parallel branches of one run meet again (join barriers), and where
// a recovered run starts again (resume points).
//
// One ParallelRunState belongs to one run and is shared by all its branch
// tasks. At a join every arriving branch calls WaitParallelJoin: the
// arrival that completes the join gets true and carries the flow on, the
// others get false and end their branch without error.
//
// A waiting branch never outlives its run: the wait ends with an error
// when the caller's context ends (the run is stopped, reaches its time-out,
// or the branch is cancelled) and when the run is aborted (Abort: a branch
// failed, so the arrivals it owed will never come). Every barrier, those
// made later included, then answers that error at once.
//
// Thread-safety: every member may be called from any task at any time.
// The state's lock guards the barrier table and the stack and is never
// held while a barrier's lock is.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/base/thread_annotations.h"
#include "libs/workflow/engine/graph.h"

namespace zevu::workflow::engine {

// The set form of the done and active uuids (uuid -> flag; only true
// entries count).
using UuidSet = std::unordered_map<std::string, bool>;

class ParallelRunState {
 public:
  ParallelRunState() = default;
  ParallelRunState(const ParallelRunState&) = delete;
  ParallelRunState& operator=(const ParallelRunState&) = delete;

  // The branch count of an inclusive fork (at least 1), and its pop at the
  // join; an empty stack pops nothing (0, false).
  void PushInclusiveForkBranchCount(int count);
  std::pair<int, bool> PopInclusiveForkBranchCount();

  // One arrival at `join`, which completes with `expected` arrivals
  // (fixed by the first call for that join; below 2 passes at once without
  // a barrier). True: this arrival passes the join (the one that completes
  // it, and every later one); false: another arrival carries the flow on.
  // Waits until the join completes; fails with the context's error when
  // `ctx` ends first and with the abort's error once the run is aborted.
  Result<bool> WaitParallelJoin(const Context& ctx, std::string_view join, int expected);

  // Counts `count` arrivals already made before a recovery, at most
  // expected - 1 of them (a live arrival is always needed to pass). Wakes
  // nobody.
  void PreArriveParallelJoin(std::string_view join, int expected, int count);

  // Releases every waiting arrival, and answers every later one, with
  // `reason`. The first reason counts.
  void Abort(Error reason);

  // Arrivals counted at `join` so far (0 without a barrier); for tests.
  int ArrivedForTest(std::string_view join) const;
  bool HasBarrierForTest(std::string_view join) const;

 private:
  struct Barrier {
    Barrier(int e, std::optional<Error> a) : expected(e), aborted(std::move(a)) {}
    const int expected;
    Mutex mu;
    std::condition_variable cond;
    int arrived GUARDED_BY(mu) = 0;
    std::optional<Error> aborted GUARDED_BY(mu);
  };
  std::shared_ptr<Barrier> Lookup(std::string_view join, int expected);

  mutable Mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<Barrier>> barriers_ GUARDED_BY(mu_);
  std::vector<int> inclusive_fork_stack_ GUARDED_BY(mu_);
  std::optional<Error> aborted_ GUARDED_BY(mu_);
};

// Where a recovered run starts again, from the done set ("DONE" nodes) and
// the active set ("RUNNING" or "FAILED" nodes) of its snapshot: the active
// top-level steps (gateways left out; "SUB_PROCESS" nodes only when no
// other step is active); else the nodes not yet run all of whose incoming
// sources are done; else the entry nodes that are not done. Sorted by node
// index, then uuid bytes.
std::vector<std::string> ResumeEntryNodes(const BpmnProcessDto* process, const UuidSet& done, const UuidSet& active);

// For each parallel or inclusive join not yet done that has two or more
// incoming sources: how many of them are done (a source listed twice counts
// twice), when that is more than 0.
std::map<std::string, int> ResumeJoinArrivals(const BpmnProcessDto* process, const UuidSet& done);

}  // namespace zevu::workflow::engine

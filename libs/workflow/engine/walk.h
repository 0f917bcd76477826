// The walk of one run's graph (inside the engine; the run activity,
// run.h, is its only user).
//
// A run's branches are strands. A strand is a coroutine (co.h) that walks
// node after node in a loop, never by recursion, so neither a long path
// nor a loop that goes round many times can exhaust the stack; a fork
// starts a strand for each further branch and the forking one carries on
// as the first. No strand holds a thread while it waits: a timer waits on
// a deadline, a step runs on one of the runtime's step threads (or reports
// its own end), a snapshot is written by the engine's writer, and the
// strand goes on on one of the runtime's workers (runtime.h). A join does
// not hold a strand either: every arrival but the one that completes it
// ends its strand, and the completing one carries on. Each node start is
// counted, and a node started more than RunLimits::max_node_visits times
// fails the run; at most RunLimits::max_branches strands of a run walk at
// once, and at most Runtime::Options::max_branches of all runs: a fork past
// either bound fails the run with its text.
//
// The top level of the graph (not the children of a SUB_PROCESS node,
// which run again whole when a run is resumed) records every strand's
// move in the same snapshot as the node change that caused it (state.h,
// WalkState), so that a resumed run carries each branch on exactly where
// it stood.
//
// The first failing branch ends the others: they see the walk's context
// end at their next node or inside a waiting step. A join still missing
// arrivals once every branch has ended fails the run (kErrJoinIncomplete)
// rather than waiting for branches that can no longer come.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/base/thread_annotations.h"
#include "libs/workflow/engine/co.h"
#include "libs/workflow/engine/co_sync.h"
#include "libs/workflow/engine/run.h"
#include "libs/workflow/engine/runtime.h"

namespace zevu::workflow::engine::walk {

// The graph queries of graph.h, indexed once per walk: the same answers
// in constant time per node.
class GraphIndex {
 public:
  explicit GraphIndex(const BpmnProcessDto* graph);
  const BpmnProcessDto* graph() const { return graph_; }
  // NodeByUUID.
  const BpmnNodeDto* Node(std::string_view uuid) const;
  // OutgoingEdges (their targets are OutgoingTargets).
  const std::vector<OutgoingEdge>& Out(std::string_view uuid) const;
  // IncomingSources.
  const std::vector<std::string>& In(std::string_view uuid) const;

 private:
  const BpmnProcessDto* graph_;
  std::unordered_map<std::string, const BpmnNodeDto*> nodes_;
  std::unordered_map<std::string, std::vector<OutgoingEdge>> out_;
  std::unordered_map<std::string, std::vector<std::string>> in_;
};

// What every strand of one run shares.
struct RunShared {
  RunShared(const RunServices& s, const ScenarioRunner& r, const Conditions& c, Runtime& rt)
      : services(s), runner(r), conditions(c), runtime(rt) {}

  const RunServices& services;
  const ScenarioRunner& runner;
  const Conditions& conditions;
  Runtime& runtime;
  RunScope scope;
  std::string graph_text;
  std::shared_ptr<Tracker> tracker;  // null: the run keeps no snapshots

  std::atomic<int> messages{0};
  std::atomic<int> live{0};  // strands walking
  std::atomic<std::int64_t> next_id{1};

  Mutex visits_mu;
  std::unordered_map<std::string, int> visits GUARDED_BY(visits_mu);
  // Arrivals at joins not yet complete, by join and inclusive split. An
  // arrival's count and the number of the state that records it are taken
  // together, so the saved counts follow the arrivals' order; the state is
  // written after the lock is let go.
  Mutex joins_mu;
  std::map<std::pair<std::string, std::int64_t>, int> joins GUARDED_BY(joins_mu);
  // Timers of a resumed run: node -> when it first started waiting.
  Mutex timers_mu;
  std::unordered_map<std::string, std::string> resumed_timers GUARDED_BY(timers_mu);
};

// The strands of one level of a walk and their first error.
class Pool {
 public:
  Pool(Runtime& rt, const Context& parent) : rt_(rt), ctx_(parent.WithCancel()), count_(rt) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Ends when the parent does and once a strand has failed.
  const Context& ctx() const { return ctx_; }
  // Starts the strand `make` gives; its error fails the pool.
  void Spawn(std::function<co::Task<Status>()> make);
  // The first failure counts; the others are told through ctx().
  void Fail(const Error& e) EXCLUDES(mu_);
  // Waits for every strand (those started meanwhile too); the first
  // failure. Every pool is waited for before it goes.
  co::Task<Status> Wait();

 private:
  Runtime& rt_;
  Context ctx_;
  TaskCount count_;
  Mutex mu_;
  std::optional<Error> error_ GUARDED_BY(mu_);
};

class Walk {
 public:
  // `top`: the run's graph itself (records the walk in snapshots).
  Walk(RunShared& run, const BpmnProcessDto* graph, bool top) : run_(run), index_(graph), top_(top) {}

  // Walks the graph's entry nodes from `first` on, one after the other,
  // each with every branch it forks.
  co::Task<Status> Entries(const Context& ctx, int first);
  // Carries `strands` on at once (a resumed run), then the entries from
  // `next_entry`.
  co::Task<Status> Resume(const Context& ctx, std::vector<WalkStrand> strands, int next_entry);

 private:
  // Walks one strand; `begun`, when given, is saved with its first change.
  co::Task<Status> Strand(Pool& pool, WalkStrand s, std::optional<StateChange> begun = std::nullopt);
  // The strand, counted as walking while it runs.
  co::Task<Status> Counted(Pool& pool, WalkStrand s, std::optional<StateChange> begun = std::nullopt);
  // A branch a fork started: its count of all runs' branches goes with it.
  co::Task<Status> Forked(Pool& pool, WalkStrand s);
  // A gateway, decided and recorded at once (its writes are waited for
  // by the strand, in `seq`): true when the strand carries on from s.node.
  Result<bool> Gateway(Pool& pool, WalkStrand& s, const BpmnNodeDto& node, std::string_view type,
                       std::uint64_t& seq);
  Result<bool> Join(Pool& pool, WalkStrand& s, const BpmnNodeDto& node, std::string_view type, int expected,
                    bool scoped, std::uint64_t& seq);
  Result<bool> AfterParallel(Pool& pool, WalkStrand& s, StateChange& change, std::uint64_t& seq);
  Result<bool> Choose(Pool& pool, WalkStrand& s, const BpmnNodeDto& node, std::string_view type, bool merging,
                      StateChange& change, std::uint64_t& seq);
  Result<bool> Fork(Pool& pool, WalkStrand& s, const std::vector<std::string>& targets, std::optional<WalkScope> scope,
                    StateChange& change, std::uint64_t& seq);
  // Whether the walk passes a node of `type` over (no step kind serves it:
  // a START node, say): RunNode only warns.
  bool PassesOver(std::string_view type) const;
  co::Task<Result<int>> RunNode(const Context& ctx, const BpmnNodeDto& node, std::string_view type,
                                std::string_view resumed);
  co::Task<Result<int>> Timer(const Context& ctx, const BpmnNodeDto& node, std::string_view resumed);
  co::Task<Result<int>> SubProcess(const Context& ctx, const BpmnNodeDto& node);
  Status Visit(const std::string& uuid);
  // Records `change` (and `then`, in the same state) in the run's tracker;
  // the state's number, 0 when nothing is kept.
  std::uint64_t Record(StateChange change);
  std::uint64_t Record(StateChange first, StateChange then);
  // Waits until state `seq` of the run's tracker is written (at once for
  // 0 or without a tracker).
  co::Task<> Written(std::uint64_t seq);
  // What of `change` this walk records; false when nothing is left.
  bool Keep(StateChange& change) const;
  void LogTransition(const std::string& from, const std::vector<OutgoingEdge>& out) const;

  RunShared& run_;
  GraphIndex index_;
  const bool top_;
};

// Joins still missing arrivals (for the run's end).
Status CheckJoins(RunShared& run, const BpmnProcessDto* graph);

}  // namespace zevu::workflow::engine::walk

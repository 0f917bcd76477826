// The walk of one run's graph (inside the engine; the run activity,
// run.h, is its only user).
//
// A run's branches are strands. A strand walks node after node in a loop
// on one task, never by recursion, so neither a long path nor a loop that
// goes round many times can exhaust the stack; a fork starts a task for
// each further branch and the forking task carries on as the first one.
// A join does not hold a task: every arrival but the one that completes
// it ends its strand, and the completing one carries on. Each node start
// is counted, and a node started more than RunLimits::max_node_visits times
// fails the run; at most RunLimits::max_branches strands walk at once.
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
#include <thread>
#include <unordered_map>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/workflow/engine/run.h"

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
  RunShared(const RunServices& s, const ScenarioRunner& r, const Conditions& c)
      : services(s), runner(r), conditions(c) {}

  const RunServices& services;
  const ScenarioRunner& runner;
  const Conditions& conditions;
  RunScope scope;
  std::string graph_text;
  std::shared_ptr<Tracker> tracker;  // null: the run keeps no snapshots

  std::atomic<int> messages{0};
  std::atomic<int> live{0};  // strands walking
  std::atomic<std::int64_t> next_id{1};

  std::mutex visits_mu;
  std::unordered_map<std::string, int> visits;
  // Arrivals at joins not yet complete, by join and inclusive split. Held
  // while an arrival is saved, so saves follow the counts' order.
  std::mutex joins_mu;
  std::map<std::pair<std::string, std::int64_t>, int> joins;
  // Timers of a resumed run: node -> when it first started waiting.
  std::mutex timers_mu;
  std::unordered_map<std::string, std::string> resumed_timers;
};

// The strands of one level of a walk: their tasks and their first error.
class Pool {
 public:
  explicit Pool(const Context& parent) : ctx_(parent.WithCancel()) {}
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Ends when the parent does and once a strand has failed.
  const Context& ctx() const { return ctx_; }
  // Runs `fn` on a task of its own; its error fails the pool.
  void Spawn(std::function<Status()> fn);
  // The first failure counts; the others are told through ctx().
  void Fail(const Error& e);
  // Joins every task (those started meanwhile too); the first failure.
  Status Wait();

 private:
  Context ctx_;
  std::mutex mu_;
  std::vector<std::thread> threads_;
  std::optional<Error> error_;
};

class Walk {
 public:
  // `top`: the run's graph itself (records the walk in snapshots).
  Walk(RunShared& run, const BpmnProcessDto* graph, bool top) : run_(run), index_(graph), top_(top) {}

  // Walks the graph's entry nodes from `first` on, one after the other,
  // each with every branch it forks.
  Status Entries(const Context& ctx, int first);
  // Carries `strands` on at once (a resumed run), then the entries from
  // `next_entry`.
  Status Resume(const Context& ctx, std::vector<WalkStrand> strands, int next_entry);

 private:
  // Walks one strand; `begun`, when given, is saved with its first change.
  Status Strand(Pool& pool, WalkStrand s, std::optional<StateChange> begun = std::nullopt);
  Result<bool> Gateway(Pool& pool, WalkStrand& s, const BpmnNodeDto& node, std::string_view type);
  Result<bool> Join(Pool& pool, WalkStrand& s, const BpmnNodeDto& node, std::string_view type, int expected,
                    bool scoped);
  Result<bool> AfterParallel(Pool& pool, WalkStrand& s, StateChange& change);
  Result<bool> Choose(Pool& pool, WalkStrand& s, const BpmnNodeDto& node, std::string_view type, bool merging,
                      StateChange& change);
  Result<bool> Fork(Pool& pool, WalkStrand& s, const std::vector<std::string>& targets, std::optional<WalkScope> scope,
                    StateChange& change);
  Result<int> RunNode(const Context& ctx, const BpmnNodeDto& node, std::string_view type, std::string_view resumed);
  Result<int> Timer(const Context& ctx, const BpmnNodeDto& node, std::string_view resumed);
  Result<int> SubProcess(const Context& ctx, const BpmnNodeDto& node);
  Status Visit(const std::string& uuid);
  void Save(const Context& ctx, StateChange change);
  // Both changes, in one write.
  void Save(const Context& ctx, StateChange first, StateChange then);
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

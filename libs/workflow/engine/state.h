// The run-state tracker: the state of every node and gateway edge of one
// scenario run, written after each change as a complete snapshot through
// the run-state store, so that a run cut off by a stop of the backend can
// resume from its last snapshot.
//
//   auto tracker = Tracker::New(store, logger, vars_source, run_id, scenario_id, graph_json,
//                               SeedFromGraph(&process));
//   Context run = ContextWithTracker(ctx, tracker);
//   if (Tracker* t = TrackerFrom(run)) t->NodeStarted(run, uuid, type);   // saves
//
// A run without a run-state store or without a run id has no tracker
// (null), and its walk skips these calls. The tracker is shared by all branch tasks of a run; its lock is
// held only for in-memory work.
//
// Saves are ordered: each change takes the next sequence number together
// with its copy of the lists, and a save reaches the store only when no
// later state has reached it before, so an older state never overwrites a
// newer one, whatever order parallel branches save in. After Discard, no
// save reaches the store.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/json/types.h"
#include "libs/common/log/log.h"
#include "libs/workflow/engine/graph.h"
#include "libs/workflow/vars/value.h"

namespace zevu::workflow::engine {

struct NodeState {
  static constexpr std::string_view kPending = "PENDING";
  static constexpr std::string_view kRunning = "RUNNING";
  static constexpr std::string_view kDone = "DONE";
  static constexpr std::string_view kFailed = "FAILED";
};
struct EdgeState {
  static constexpr std::string_view kPassed = "PASSED";
  static constexpr std::string_view kFailed = "FAILED";
};

// The state of one node; empty texts are left out of the JSON, "uuid" and
// "state" are always written.
struct NodeStatus {
  std::string uuid;
  std::string type;
  std::string state;
  std::string started_at;
  std::string finished_at;
  std::string error;
  friend bool operator==(const NodeStatus&, const NodeStatus&) = default;
};

// The outcome of one gateway edge, identified by its source and target.
struct Edge {
  std::string source_uuid;
  std::string target_uuid;
  std::string state;
  std::string evaluated_at;
  std::string error;
  friend bool operator==(const Edge&, const Edge&) = default;
};

// The state graph: {"nodes":[...],"edges":[...]} ("edges" left out when
// empty).
struct GraphState {
  std::vector<NodeStatus> nodes;
  std::vector<Edge> edges;

  // Uuids of the nodes in state "DONE"; of those "RUNNING" or "FAILED".
  std::unordered_map<std::string, bool> Done() const;
  std::unordered_map<std::string, bool> Active() const;
};
std::string EncodeGraphState(const GraphState& g);
// Reads what it can; text that is not a state graph gives empty lists.
GraphState DecodeGraphState(std::string_view text);

// One saved state of a run.
struct Snapshot {
  std::int64_t run_id = 0;
  std::int64_t scenario_id = 0;
  std::string initial_graph;  // the process graph the run executes, as received
  std::string state_graph;    // a GraphState as JSON
  std::optional<vars::Variables> variables;
  json::Time updated_at;

  // The node and edge states (empty for no snapshot or an empty text).
  static GraphState Graph(const Snapshot* s);
  // The process graph; none for no snapshot or no graph text; a graph that
  // does not decode is an error.
  static Result<std::optional<BpmnProcessDto>> Schema(const Snapshot* s);
};

// The run-state store, kept by run id. Implementations are safe from any
// thread; the tracker calls Save and Delete with a context that is never
// cancelled.
class StateStore {
 public:
  virtual ~StateStore() = default;
  virtual Status Save(const Context& ctx, const Snapshot& s) = 0;
  // None and no error when there is no snapshot for the id.
  virtual Result<std::optional<Snapshot>> Load(const Context& ctx, std::int64_t run_id) = 0;
  virtual Status Delete(const Context& ctx, std::int64_t run_id) = 0;
  virtual Status Close() = 0;
};

// The current variables of the run (may be absent).
using VariablesSource = std::function<std::optional<vars::Variables>()>;

// A node status in state "PENDING" for each node with a non-empty uuid
// (as written), in document order, with the node's type.
std::vector<NodeStatus> SeedFromGraph(const BpmnProcessDto* process);

// The local time as RFC 3339 with nanoseconds, trailing zeros dropped.
std::string StateTimeNow();

class Tracker {
 public:
  // Null without a store or for run id 0.
  static std::shared_ptr<Tracker> New(std::shared_ptr<StateStore> store, std::optional<log::Logger> logger,
                                      VariablesSource vars, std::int64_t run_id, std::int64_t scenario_id,
                                      std::string initial_graph, std::vector<NodeStatus> seed);

  // Takes over the "DONE" nodes and every edge of a snapshot; no save.
  void Restore(const std::vector<NodeStatus>& nodes, const std::vector<Edge>& edges);
  // "RUNNING" with a new start time (the finish and error of an earlier
  // pass cleared); an empty type keeps the known one. Saves.
  void NodeStarted(const Context& ctx, std::string_view uuid, std::string_view type);
  // "DONE", or "FAILED" with the error's text; the finish time. Saves.
  void NodeFinished(const Context& ctx, std::string_view uuid, const Error* err);
  // Records each edge (replacing one with the same ends). Saves, unless
  // the list is empty.
  void EdgesEvaluated(const Context& ctx, const std::vector<Edge>& edges);
  void Save(const Context& ctx);
  // Deletes the run's snapshot; later saves do nothing.
  void Discard(const Context& ctx);

  // The current lists (a copy).
  GraphState Current() const;
  std::int64_t run_id() const { return run_id_; }

  Tracker(std::shared_ptr<StateStore> store, std::optional<log::Logger> logger, VariablesSource vars,
          std::int64_t run_id, std::int64_t scenario_id, std::string initial_graph, std::vector<NodeStatus> seed);

 private:
  void UpsertLocked(NodeStatus status);
  void SetEdgeLocked(Edge edge);
  // Takes the next sequence number with a copy of the lists (under mu_).
  std::pair<std::uint64_t, GraphState> StampLocked();
  void Write(const Context& ctx, std::uint64_t seq, GraphState copy);
  void Warn(std::string_view msg, const Error& err) const;

  const std::shared_ptr<StateStore> store_;
  const std::optional<log::Logger> log_;
  const VariablesSource vars_;
  const std::int64_t run_id_;
  const std::int64_t scenario_id_;
  const std::string initial_graph_;

  mutable std::mutex mu_;  // index_, nodes_, edges_, seq_
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<NodeStatus> nodes_;
  std::vector<Edge> edges_;
  std::uint64_t seq_ = 0;

  std::mutex save_mu_;  // saved_seq_, discarded_; held across a store write
  std::uint64_t saved_seq_ = 0;
  bool discarded_ = false;
};

Context ContextWithTracker(const Context& ctx, std::shared_ptr<Tracker> tracker);
// The tracker of the context, or null.
Tracker* TrackerFrom(const Context& ctx);

// The first of `run_ids` that has a snapshot, with it; (0, none) when none
// has or there is no store; the first load error ends the search.
Result<std::pair<std::int64_t, std::optional<Snapshot>>> FirstAvailableSnapshot(
    const Context& ctx, StateStore* store, const std::vector<std::int64_t>& run_ids);

}  // namespace zevu::workflow::engine

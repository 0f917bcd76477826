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
// (null), and its walk skips these calls. The tracker is shared by all
// branch tasks of a run; its lock is held only for in-memory work, never
// across a store write.
//
// Saves are ordered: each change takes the next sequence number, and a
// write takes the newest state there is when it begins; one write of a run
// is under way at a time, so an older state never overwrites a newer one,
// whatever order parallel branches change it in. Changes made while a
// write is under way go together in the next one.
//
// Two ways to save. Apply writes the state before it returns (on the
// caller's thread). The engine's walk Records a change and waits, without
// a thread, until a snapshot holding it is written (WhenWritten): a
// StateWriter writes the newest state of many runs in one store write.
// After Discard or Forget, no save reaches the store.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "libs/store/db.h"
#include "libs/common/base/context.h"
#include "libs/common/base/thread_annotations.h"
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

// The state of one node; empty texts and a zero count are left out of the
// JSON, "uuid" and "state" are always written.
struct NodeStatus {
  std::string uuid;
  std::string type;
  std::string state;
  std::string started_at;
  std::string finished_at;
  std::string error;
  // How many times the step was running when its run was cut off (the
  // process ended or shut down), so that it ran again from its start when
  // the run was resumed: what the step did before the cut may have been
  // done twice.
  int interrupted = 0;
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

// Where the walk of a run stands, saved with every snapshot so that a
// resumed run carries on exactly there: each branch of the run (a strand)
// at its node, the arrivals counted at joins that have not completed, and
// the entry nodes still to start.
//
// A strand at a node with `after` false runs that node (again) from its
// start; with `after` true the node has finished and the strand carries
// on along its outgoing edges. The walk moves a strand in the same save
// that records the node's change, so a finished node is never run again
// and a branch is never lost between two nodes.
struct WalkScope {
  std::string fork;     // the inclusive gateway that split
  std::int64_t id = 0;  // this split's number within the run
  int count = 0;        // how many branches it started
  friend bool operator==(const WalkScope&, const WalkScope&) = default;
};
struct WalkStrand {
  std::int64_t id = 0;
  std::string node{};
  bool after = false;
  // The inclusive splits this strand is a branch of, outermost first.
  std::vector<WalkScope> scopes{};
  friend bool operator==(const WalkStrand&, const WalkStrand&) = default;
};
struct WalkJoin {
  std::string join;
  std::int64_t scope = 0;  // the inclusive split it closes; 0 for none
  int arrived = 0;
  friend bool operator==(const WalkJoin&, const WalkJoin&) = default;
};
struct WalkState {
  std::vector<WalkStrand> strands;
  std::vector<WalkJoin> joins;
  int next_entry = 0;        // the entry node to start once the strands end
  std::int64_t next_id = 1;  // the next strand or split number
  friend bool operator==(const WalkState&, const WalkState&) = default;
};

// The state graph: {"nodes":[...],"edges":[...],"walk":{...}} ("edges"
// left out when empty, "walk" when absent).
struct GraphState {
  std::vector<NodeStatus> nodes;
  std::vector<Edge> edges;
  std::optional<WalkState> walk{};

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
  // Delete as a statement of a write of the store the run history keeps
  // its rows in, when the snapshots are kept there too; none otherwise.
  virtual store::DB::WriteFn DeleteInWrite(std::int64_t) { return nullptr; }
  virtual Status Close() = 0;
  // Saves each snapshot (of different runs); what became of each, in
  // their order. The default saves them one after the other.
  virtual std::vector<Status> SaveAll(const Context& ctx, const std::vector<Snapshot>& snapshots);
};

class Tracker;

// Writes the runs' states their trackers ask it to (WhenWritten); the
// engine's is state_writer.h.
class StateWriter {
 public:
  virtual ~StateWriter() = default;
  // `t` has a state waiting to be written.
  virtual void Want(std::shared_ptr<Tracker> t) = 0;
};

// The current variables of the run (may be absent).
using VariablesSource = std::function<std::optional<vars::Variables>()>;

// A node status in state "PENDING" for each node with a non-empty uuid
// (as written), in document order, with the node's type.
std::vector<NodeStatus> SeedFromGraph(const BpmnProcessDto* process);

// The local time as RFC 3339 with nanoseconds, trailing zeros dropped.
std::string StateTimeNow();

// One change of a run's state, saved at once: a node started or finished,
// gateway edges evaluated, the walk moved; any of them.
struct StateChange {
  enum class Node { kNone, kStarted, kFinished };
  Node node = Node::kNone;
  std::string_view uuid{};
  std::string_view type{};        // kStarted: "" keeps the known type
  std::string_view started_at{};  // kStarted: "" is now (else kept as given)
  const Error* error = nullptr;   // kFinished: null is "DONE"
  std::vector<Edge> edges{};
  // The walk: strands set (added when new) and removed by id, join counts
  // set by join and scope (0 arrivals removes one), the next entry.
  std::vector<WalkStrand> put{};
  std::vector<std::int64_t> remove{};
  std::vector<WalkJoin> joins{};
  std::optional<int> next_entry{};
  std::optional<std::int64_t> next_id{};
};

class Tracker : public std::enable_shared_from_this<Tracker> {
 public:
  // Null without a store or for run id 0.
  static std::shared_ptr<Tracker> New(std::shared_ptr<StateStore> store, std::optional<log::Logger> logger,
                                      VariablesSource vars, std::int64_t run_id, std::int64_t scenario_id,
                                      std::string initial_graph, std::vector<NodeStatus> seed);

  // Takes over the "DONE" nodes, the interrupted counts of the others
  // and every edge of a snapshot; no save.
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
  // Applies `change` and saves, once (nothing to save for an empty one).
  void Apply(const Context& ctx, const StateChange& change);
  // Applies `first`, then `then`, and saves both in one write.
  void Apply(const Context& ctx, const StateChange& first, const StateChange& then);

  // Applies `change` (then `then`) without saving; the number of the state
  // made, for WhenWritten.
  std::uint64_t Record(const StateChange& change);
  std::uint64_t Record(const StateChange& first, const StateChange& then);
  // Writes go through `writer` (WhenWritten asks it); set before the
  // first Record.
  void UseWriter(std::shared_ptr<StateWriter> writer);
  // Calls `fn` once a snapshot holding state `seq` has been written or its
  // write has failed (logged), at once when that is so already; also once
  // the tracker is discarded. `fn` runs on the writer's thread or the
  // caller's and must not block.
  void WhenWritten(std::uint64_t seq, std::function<void()> fn);
  // The newest state when it is not written and no write is under way,
  // with its number; the write is then under way until Wrote. For the
  // writer.
  struct Unwritten {
    std::uint64_t seq = 0;
    Snapshot snapshot;
  };
  std::optional<Unwritten> TakeUnwritten();
  // The write of state `seq` ended (`result` logged when it failed).
  void Wrote(std::uint64_t seq, const Status& result);
  // Starts keeping the walk in the snapshots, from `walk`; no save.
  void TrackWalk(WalkState walk);
  // Deletes the run's snapshot (once a write under way has ended); later
  // saves do nothing.
  void Discard(const Context& ctx);
  // Later saves do nothing, as after Discard, and the snapshot is left to
  // be deleted by someone else (the run history's end).
  void Forget();
  // The snapshot of the current state, as a save would write it, for a
  // first save made by someone else (the run history's insert); a later
  // save of an older state is dropped as if this one had been written.
  Snapshot TakeSnapshot();

  // The current lists (a copy).
  GraphState Current() const;
  std::int64_t run_id() const { return run_id_; }

  Tracker(std::shared_ptr<StateStore> store, std::optional<log::Logger> logger, VariablesSource vars,
          std::int64_t run_id, std::int64_t scenario_id, std::string initial_graph, std::vector<NodeStatus> seed);

 private:
  void UpsertLocked(NodeStatus status) REQUIRES(mu_);
  void SetEdgeLocked(Edge edge) REQUIRES(mu_);
  void ApplyLocked(const StateChange& change) REQUIRES(mu_);
  // The snapshot of `copy` with the variables as they are now.
  Snapshot Compose(const GraphState& copy) const;
  GraphState CopyLocked() const REQUIRES(mu_);
  // Writes the newest state when state `seq` is not written yet, waiting
  // for a write under way first (on the caller's thread).
  void WriteThrough(const Context& ctx, std::uint64_t seq) EXCLUDES(mu_);
  // Takes the callbacks of the states written by now (all of them once
  // discarded), and whether the writer is to be asked again.
  std::vector<std::function<void()>> DueLocked() REQUIRES(mu_);
  void Warn(std::string_view msg, const Error& err) const;

  const std::shared_ptr<StateStore> store_;
  const std::optional<log::Logger> log_;
  const VariablesSource vars_;
  const std::int64_t run_id_;
  const std::int64_t scenario_id_;
  const std::string initial_graph_;

  mutable Mutex mu_;
  std::unordered_map<std::string, std::size_t> index_ GUARDED_BY(mu_);
  std::vector<NodeStatus> nodes_ GUARDED_BY(mu_);
  std::vector<Edge> edges_ GUARDED_BY(mu_);
  std::optional<WalkState> walk_ GUARDED_BY(mu_);
  // The strands of the walk by id (walk_'s own list stays empty): in the
  // order they were made, as the snapshot lists them.
  std::map<std::int64_t, WalkStrand> strands_ GUARDED_BY(mu_);
  std::uint64_t seq_ GUARDED_BY(mu_) = 0;      // the newest state
  std::uint64_t written_ GUARDED_BY(mu_) = 0;  // the newest state written (or failed)
  bool writing_ GUARDED_BY(mu_) = false;       // a write is under way
  bool discarded_ GUARDED_BY(mu_) = false;
  std::condition_variable written_cv_;  // writing_ went false
  std::multimap<std::uint64_t, std::function<void()>> waiters_ GUARDED_BY(mu_);
  std::shared_ptr<StateWriter> writer_ GUARDED_BY(mu_);
};

Context ContextWithTracker(const Context& ctx, std::shared_ptr<Tracker> tracker);
// The tracker of the context, or null.
Tracker* TrackerFrom(const Context& ctx);

// The first of `run_ids` that has a snapshot, with it; (0, none) when none
// has or there is no store; the first load error ends the search.
Result<std::pair<std::int64_t, std::optional<Snapshot>>> FirstAvailableSnapshot(
    const Context& ctx, StateStore* store, const std::vector<std::int64_t>& run_ids);

}  // namespace zevu::workflow::engine

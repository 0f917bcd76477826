/*
 * Walks a run's graph as strands, each a coroutine that starts steps, follows their edges and
 * records where it stands. Entries and Resume open a Pool and lead through Counted to Strand,
 * whose loop hands gateways to Gateway and other typed nodes to RunNode. Fork adds strands to the
 * same Pool, where the first failure cancels the rest. Visits, join counts, live strands and
 * messages sit in run_, which the inner walk of a sub-process shares. Changes are recorded first
 * and waited for with Written afterwards, outside the locks. CheckJoins looks at the join counts
 * that are left once strands have ended.
 */
#include "libs/workflow/engine/walk.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>

#include "libs/common/duration/iso8601.h"
#include "libs/common/json/types.h"
#include "libs/common/json/writer.h"
#include "libs/common/model/gen/BpmnNodeType.h"
#include "libs/common/model/gen/PausePropertiesDto.h"
#include "libs/common/model/gen/TaskPropertiesDto.h"
#include "libs/workflow/durable/durable.h"

namespace zevu::workflow::engine::walk {
namespace {

using api::BpmnNodeType;
using Node = StateChange::Node;

// The view points into the optional's own string, so it must not outlive it. An unset reference
// reads as empty, the same as a blank one.
std::string_view Ref(const std::optional<std::string>& s) { return s ? Trimmed(*s) : std::string_view(); }

// Out and In return references, so a uuid without edges needs lasting empty lists to refer to.
const std::vector<OutgoingEdge> kNoEdges;
const std::vector<std::string> kNoSources;

bool IsGateway(std::string_view t) {
  return t == BpmnNodeType::kParallelGateway || t == BpmnNodeType::kExclusiveGateway ||
         t == BpmnNodeType::kInclusiveGateway;
}

// Keeps the edges' order and any repeats: the first target becomes the strand that carries on, and
// two edges to one node mean two branches.
std::vector<std::string> Targets(const std::vector<OutgoingEdge>& out) {
  std::vector<std::string> t;
  t.reserve(out.size());
  for (const OutgoingEdge& e : out) t.push_back(e.target_uuid);
  return t;
}

std::string JsonList(const std::vector<std::string>& items) {
  std::string out;
  json::Writer w(out);
  WriteValue(w, items);
  return out;
}

// The edge records of a gateway's decision: the chosen targets PASSED, and
// a condition that could not be evaluated FAILED with the evaluator's text.
std::vector<Edge> DecisionEdges(std::string_view gateway, const std::vector<std::string>& chosen, const Error* err) {
  std::vector<Edge> out;
  std::string now = StateTimeNow();
  if (err != nullptr) {
    // Only an error that carries a ConditionEvalError names an edge; for another error no FAILED
    // record is made.
    if (const ConditionEvalError* ce = err->Find<ConditionEvalError>()) {
      std::string text = err->cause() != nullptr ? err->cause()->message() : err->message();
      out.push_back(Edge{std::string(gateway), ce->edge.target_uuid, std::string(EdgeState::kFailed), now, text});
    }
  }
  for (const std::string& t : chosen) {
    out.push_back(Edge{std::string(gateway), t, std::string(EdgeState::kPassed), now, ""});
  }
  return out;
}

// Counts a strand as walking while it lives.
class Live {
 public:
  // Held as a local of Counted, so the count drops however the strand ends, by a return or an
  // exception.
  explicit Live(std::atomic<int>& n) : n_(n) { ++n_; }
  ~Live() { --n_; }
  Live(const Live&) = delete;
  Live& operator=(const Live&) = delete;

 private:
  std::atomic<int>& n_;
};

}  // namespace

// The index keeps pointers into the graph's nodes, so the graph must outlive it and its node list
// must not change meanwhile. A null graph or one without nodes leaves every lookup empty.
GraphIndex::GraphIndex(const BpmnProcessDto* graph) : graph_(graph) {
  if (graph == nullptr || !graph->nodes) return;
  std::unordered_map<std::string, std::size_t> pos = NodeIndexByUUID(graph);
  for (const BpmnNodeDto& n : *graph->nodes) {
    std::string_view u = Ref(n.uuid);
    if (!u.empty()) nodes_.emplace(std::string(u), &n);  // the first of repeated uuids
  }
  if (!graph->edges) return;
  for (const BpmnEdgeDto& e : *graph->edges) {
    if (!e.sourceRef || !e.targetRef) continue;
    std::string s(Ref(e.sourceRef));
    std::string t(Ref(e.targetRef));
    // An edge with a blank end is dropped, while one to a uuid that no node has is kept: the
    // strand that follows it reports the missing node.
    if (!s.empty() && !t.empty()) out_[s].push_back(OutgoingEdge{t, e.conditionExpression});
    // One entry for each edge, not for each source: two edges from a to j make In(j) hold a twice,
    // and a join at j then expects two arrivals.
    if (!t.empty() && !s.empty()) in_[t].push_back(s);
  }
  // A source that is not among the nodes sorts as if it stood first.
  auto at = [&](const std::string& u) {
    auto it = pos.find(u);
    return it == pos.end() ? std::size_t{0} : it->second;
  };
  // Sources follow the order of the nodes in the graph, and the uuid decides between equal
  // positions, so the order does not hang on how the edges were listed.
  for (auto& [t, sources] : in_) {
    std::stable_sort(sources.begin(), sources.end(), [&](const std::string& a, const std::string& b) {
      std::size_t pa = at(a);
      std::size_t pb = at(b);
      return pa != pb ? pa < pb : a < b;
    });
  }
}

// Trimmed as the keys were when the index was built; Out and In do the same, so callers may pass a
// uuid as it stands in the graph.
const BpmnNodeDto* GraphIndex::Node(std::string_view uuid) const {
  auto it = nodes_.find(std::string(Trimmed(uuid)));
  return it == nodes_.end() ? nullptr : it->second;
}

const std::vector<OutgoingEdge>& GraphIndex::Out(std::string_view uuid) const {
  auto it = out_.find(std::string(Trimmed(uuid)));
  return it == out_.end() ? kNoEdges : it->second;
}

const std::vector<std::string>& GraphIndex::In(std::string_view uuid) const {
  auto it = in_.find(std::string(Trimmed(uuid)));
  return it == in_.end() ? kNoSources : it->second;
}

// ---- the pool ----------------------------------------------------------------

void Pool::Spawn(std::function<co::Task<Status>()> make) {
  // Counted before the task is spawned, so Wait cannot see zero while a branch is about to begin.
  // The completion callback uses this Pool, which is why its owner must reach Wait before letting
  // it go.
  count_.Add();
  co::Spawn<Status>(rt_, make(), [this](Status s) {
    // The error is stored before the count drops; the other way round, Wait could wake and report
    // success for a failed branch.
    if (!s) Fail(s.error());
    count_.Done();
  });
}

void Pool::Fail(const Error& e) {
  {
    MutexLock lock(mu_);
    // The first error stays. The cancel below makes other branches end with errors of their own,
    // which would otherwise hide the cause.
    if (!error_) error_ = e;
  }
  // Cancelled with mu_ let go, so that a branch woken by it can call Fail in its turn.
  ctx_.Cancel();
}

co::Task<Status> Pool::Wait() {
  // No lock is held across this wait, since failing branches need mu_ to leave their error.
  co_await count_.Zero();
  MutexLock lock(mu_);
  if (error_) co_return std::unexpected(*error_);
  co_return Status{};
}

// ---- the walk ----------------------------------------------------------------

bool Walk::Keep(StateChange& change) const {
  // Places inside a sub-process are not saved, only the states of its nodes and its edges. The
  // snapshot keeps the outer strand at the SUB_PROCESS node, so a resumed run walks that node
  // again from its start. A change with neither a node nor edges left is not recorded at all.
  if (!top_) {
    change.put.clear();
    change.remove.clear();
    change.joins.clear();
    change.next_entry.reset();
    change.next_id.reset();
    return change.node != Node::kNone || !change.edges.empty();
  }
  // Goes with each change of the top walk, so that ids handed out after a resume need not clash
  // with those of saved strands.
  change.next_id = run_.next_id.load();
  return true;
}

// The number returned is what Written waits for; 0 means nothing was recorded, so there is nothing
// to wait for.
std::uint64_t Walk::Record(StateChange change) {
  if (!run_.tracker || !Keep(change)) return 0;
  return run_.tracker->Record(change);
}

std::uint64_t Walk::Record(StateChange first, StateChange then) {
  if (!run_.tracker) return 0;
  // Both changes are stripped before the choice. In a sub-process a strand's beginning holds just
  // its place and the next entry, so it falls away and the first node's start is recorded alone.
  bool a = Keep(first), b = Keep(then);
  if (a && b) return run_.tracker->Record(first, then);
  if (a || b) return run_.tracker->Record(a ? first : then);
  return 0;
}

co::Task<> Walk::Written(std::uint64_t seq) {
  // Otherwise the coroutine sleeps until the tracker says that seq is written. The answer is
  // turned into an ok status, so the walk learns when, not how, the write went.
  if (seq == 0 || !run_.tracker) co_return;
  Tracker* t = run_.tracker.get();
  Runtime& rt = run_.runtime;
  co_await rt.Callback<Status>([t, seq](std::function<void(Status)> done) {
    t->WhenWritten(seq, [done = std::move(done)] { done(Status{}); });
  });
}

void Walk::LogTransition(const std::string& from, const std::vector<OutgoingEdge>& out) const {
  if (!run_.services.logger) return;
  run_.services.logger->Info(
      "scenario graph transition",
      {log::F("scenarioId", run_.scope.scenario_id), log::F("fromNode", from),
       log::F("outgoingCount", static_cast<int64_t>(out.size())), log::Field{"nextNodes", JsonList(Targets(out))}});
}

// Bounds graphs that loop. The count is kept by uuid for the whole run, so strands that reach one
// node add up: with a limit of 3, its fourth start fails.
Status Walk::Visit(const std::string& uuid) {
  MutexLock lock(run_.visits_mu);
  int n = ++run_.visits[uuid];
  if (n > run_.services.limits.max_node_visits) {
    return Fail(Error("node " + uuid + ": started more than " + std::to_string(run_.services.limits.max_node_visits) +
                          " times in one run",
                      Error(kErrVisitLimit)));
  }
  return {};
}

// Entries run one after another, each with a Pool of its own: the next begins only when the strand
// and all its branches have ended well. A `first` past the last entry makes this a success with
// nothing to do.
co::Task<Status> Walk::Entries(const Context& ctx, int first) {
  std::vector<std::string> entries = EntryNodeUUIDs(index_.graph());
  for (int i = std::max(first, 0); i < static_cast<int>(entries.size()); ++i) {
    WalkStrand s{.id = run_.next_id++, .node = entries[i]};
    // The entry's strand is saved with its first node's start (Strand).
    Pool pool(run_.runtime, ctx);
    Status here;
    std::optional<StateChange> begun;
    begun.emplace();
    begun->put.push_back(s);
    // The strand and the next entry are saved as one change. With entries a and b, a run cut
    // inside a holds a's strand and next_entry 1, so Resume finishes a and then starts b, with
    // neither lost nor run twice.
    begun->next_entry = i + 1;
    try {
      here = co_await Counted(pool, s, std::move(begun));
    } catch (...) {
      // An exception must not leave before pool.Wait below: branches already spawned hold a
      // reference to this pool.
      here = std::unexpected(co::Caught("scenario branch"));
    }
    if (!here) pool.Fail(here.error());
    Status all = co_await pool.Wait();
    if (!all) co_return all;
  }
  co_return Status{};
}

co::Task<Status> Walk::Resume(const Context& ctx, std::vector<WalkStrand> strands, int next_entry) {
  if (!strands.empty()) {
    Pool pool(run_.runtime, ctx);
    Status here;
    // The first strand walks in this coroutine and takes no place among the branches of all runs,
    // as in Fork: three saved strands take two, and each Forked gives one back.
    if (!run_.runtime.TakeBranches(static_cast<int>(strands.size()) - 1)) {
      here = Fail(Error("scenario run: more than " + std::to_string(run_.runtime.options().max_branches) +
                            " parallel branches in all runs at once",
                        Error(kErrBranchLimit)));
    } else {
      for (std::size_t i = 1; i < strands.size(); ++i) {
        // The lambda is not a coroutine itself. It returns the task of Forked, which takes the
        // strand by value, so the task does not depend on the closure.
        pool.Spawn([this, &pool, s = strands[i]]() -> co::Task<Status> { return Forked(pool, s); });
      }
      try {
        here = co_await Counted(pool, strands.front());
      } catch (...) {
        here = std::unexpected(co::Caught("scenario branch"));
      }
    }
    if (!here) pool.Fail(here.error());
    Status all = co_await pool.Wait();
    if (!all) co_return all;
  }
  // Entries not yet begun wait until the resumed strands have ended, as they would have in a run
  // that was not cut.
  co_return co_await Entries(ctx, next_entry);
}

co::Task<Status> Walk::Counted(Pool& pool, WalkStrand s, std::optional<StateChange> begun) {
  Live live(run_.live);
  co_return co_await Strand(pool, std::move(s), std::move(begun));
}

// Each turn of the loop deals with one place of the strand. With s.after false, s.node is still to
// be started; with it true, s.node is done and its outgoing edge is to be taken. The same flag is
// saved with the strand, so a resumed one enters the loop at the right half.
co::Task<Status> Walk::Strand(Pool& pool, WalkStrand s, std::optional<StateChange> begun) {
  const Context& ctx = pool.ctx();
  const std::int64_t scenario = run_.scope.scenario_id;
  // A step's finish, when the strand goes on to another step, is written
  // together with that step's start: one save a step instead of two, and
  // still before the next step runs. On any other way on it is saved
  // alone. So is the strand's own beginning (`begun`).
  std::optional<StateChange> finished = std::move(begun);
  std::string finished_uuid;  // what finished->uuid views
  // The highest number recorded but not yet waited for. Each way out of the loop has to wait for
  // it, and it goes back to 0 once that is done.
  std::uint64_t flushed = 0;
  auto flush = [&] {
    if (finished) flushed = std::max(flushed, Record(std::move(*finished)));
    finished.reset();
  };
  for (;;) {
    if (finished) {
      // A finish may be held back only if this turn will start a step to pair it with. An edge to
      // take, a missing or untyped node or a gateway offers no such start, so it is recorded now.
      const BpmnNodeDto* next = s.after ? nullptr : index_.Node(s.node);
      if (next == nullptr || !next->type || IsGateway(next->type->str())) flush();
    }
    // The pool's context is cancelled when any branch fails, so the others stop here, between two
    // steps, with their last finish saved.
    if (std::optional<Error> e = ctx.Err()) {
      flush();
      co_await Written(flushed);
      co_return std::unexpected(*e);
    }
    if (s.after) {
      const std::vector<OutgoingEdge>& out = index_.Out(s.node);
      LogTransition(s.node, out);
      // A dead end is a normal end: the strand leaves the snapshot and reports success.
      if (out.empty()) {
        StateChange gone;
        gone.remove.push_back(s.id);
        const std::uint64_t seq = std::max(flushed, Record(std::move(gone)));
        co_await Written(seq);
        co_return Status{};
      }
      if (out.size() > 1) {
        co_await Written(flushed);
        co_return Fail("node " + s.node + ": " + std::to_string(out.size()) +
                       " outgoing edges require a fork gateway (e.g. PARALLEL_GATEWAY)");
      }
      s.node = out.front().target_uuid;
      s.after = false;
      continue;
    }
    if (Status v = Visit(s.node); !v) {
      // The finish of the step before can still be held here, since the node itself may be a
      // proper step, and it would be lost with the return.
      flush();
      co_await Written(flushed);
      co_return v;
    }
    const BpmnNodeDto* node = index_.Node(s.node);
    if (node == nullptr) {
      if (Trimmed(s.node).empty()) {
        // The index has no edges for a blank uuid, so the next turn ends the strand without an
        // error.
        s.after = true;
        continue;
      }
      if (run_.services.logger) {
        run_.services.logger->Error("BPMN node not found for uuid (check edges targetRef vs node.uuid)",
                                    {log::F("scenarioId", scenario), log::F("uuid", s.node)});
      }
      co_await Written(flushed);
      co_return Fail("BPMN node " + s.node + " not found in scenario " + std::to_string(scenario));
    }
    if (!node->type) {
      if (run_.services.logger) run_.services.logger->Warn("scenario node has no type", {log::F("uuid", s.node)});
      s.after = true;
      continue;
    }
    const std::string type = node->type->str();
    if (IsGateway(type)) {
      // Starts from what is still unwaited, and Gateway only raises it, so one wait covers the
      // earlier finish and the gateway's own records.
      std::uint64_t seq = flushed;
      // True means that s already stands at its next node, false that this strand is over, be it
      // at a dead end or because it arrived at a join that still waits. The call never suspends,
      // which lets Join hold a lock.
      Result<bool> more = Gateway(pool, s, *node, type, seq);
      co_await Written(seq);
      flushed = 0;
      if (!more) co_return std::unexpected(more.error());
      if (!*more) co_return Status{};
      continue;
    }

    // A step: started (in the same save as the finish of the step before,
    // if any), run, finished, and the strand moved on in the same save as
    // the finish.
    std::string resumed;
    if (type == BpmnNodeType::kTimer) {
      MutexLock lock(run_.timers_mu);
      if (auto it = run_.resumed_timers.find(s.node); it != run_.resumed_timers.end()) {
        resumed = std::move(it->second);
        // Taken out as it is used: should the flow loop back to this timer, it waits its full
        // duration again instead of counting from the old start.
        run_.resumed_timers.erase(it);
      }
    }
    StateChange started{.node = Node::kStarted, .uuid = s.node, .type = type, .started_at = resumed};
    // Saved with s.after still false, so a run cut during the step starts this step again.
    started.put.push_back(s);
    std::uint64_t start_seq;
    if (finished) {
      start_seq = Record(std::move(*finished), std::move(started));
      finished.reset();
    } else {
      start_seq = Record(std::move(started));
    }
    if (PassesOver(type)) {
      // Nothing runs for it but its warning: its start is saved with what
      // comes after it (the next step's start, the strand's end), not in a
      // write of its own the walk would wait for. Cut before that write,
      // the resumed run passes it over again.
      flushed = std::max(flushed, start_seq);
    } else {
      co_await Written(std::max(flushed, start_seq));
      flushed = 0;
    }
    Result<int> r = co_await RunNode(ctx, *node, type, resumed);
    if (!r) {
      // A step cut off by a shut-down stays running in the snapshot, as
      // after the end of the process: the resumed run starts it again.
      std::optional<Error> cut = ctx.Err();
      if (!cut || !cut->Is(durable::kErrWorkerStopped)) {
        // Names no strand to put or remove, so the strand's saved place stays at the failed node.
        // A step that fails because another branch cancelled it is recorded too, with its own
        // error.
        const std::uint64_t seq = Record(StateChange{.node = Node::kFinished, .uuid = s.node, .error = &r.error()});
        co_await Written(seq);
      }
      co_return std::unexpected(r.error());
    }
    run_.messages += *r;
    const std::vector<OutgoingEdge>& out = index_.Out(s.node);
    LogTransition(s.node, out);
    StateChange done{.node = Node::kFinished, .uuid = s.node};
    if (out.size() == 1) {
      WalkStrand next = s;
      next.node = out.front().target_uuid;
      done.put.push_back(next);
      // s is overwritten just below while the finish waits for the next turn, so the uuid needs a
      // string that stays put until then. The one before was recorded when this step started, so
      // the string is free to reuse.
      finished_uuid = s.node;
      done.uuid = finished_uuid;
      finished = std::move(done);
      s = std::move(next);
      continue;
    }
    s.after = true;
    if (out.empty()) {
      done.remove.push_back(s.id);
      const std::uint64_t seq = Record(std::move(done));
      co_await Written(seq);
      co_return Status{};
    }
    // Saved with s.after true: a resumed run does not repeat the finished step but meets the same
    // error at its edges.
    done.put.push_back(s);
    const std::uint64_t seq = Record(std::move(done));
    co_await Written(seq);
    co_return Fail("node " + s.node + ": " + std::to_string(out.size()) +
                   " outgoing edges require a fork gateway (e.g. PARALLEL_GATEWAY)");
  }
}

Result<bool> Walk::Gateway(Pool& pool, WalkStrand& s, const BpmnNodeDto& node, std::string_view type,
                           std::uint64_t& seq) {
  const std::vector<std::string>& sources = index_.In(s.node);
  const int incoming = static_cast<int>(sources.size());
  // A parallel gateway with one incoming edge has nothing to wait for and only splits. An
  // exclusive one never joins: each arrival passes through by itself.
  if (type == BpmnNodeType::kParallelGateway && incoming > 1) return Join(pool, s, node, type, incoming, false, seq);
  if (type == BpmnNodeType::kInclusiveGateway && incoming > 1) {
    // An inclusive join waits for the branches its split started: the
    // innermost split this strand is a branch of; without one, for every
    // incoming edge.
    bool scoped = !s.scopes.empty();
    // Example: a split chose 2 of its 3 edges, and all three lead to this join. Waiting for 3
    // would never end, so the count of 2 from the split's scope is used.
    return Join(pool, s, node, type, scoped ? s.scopes.back().count : incoming, scoped, seq);
  }
  seq = std::max(seq, Record(StateChange{.node = Node::kStarted, .uuid = s.node, .type = type}));
  // The finish is saved once the strand has moved on (s.node changed): it
  // names the gateway by a copy.
  const std::string uuid = s.node;
  StateChange change{.node = Node::kFinished, .uuid = uuid};
  if (type == BpmnNodeType::kParallelGateway) return AfterParallel(pool, s, change, seq);
  return Choose(pool, s, node, type, type == BpmnNodeType::kExclusiveGateway && incoming > 1, change, seq);
}

Result<bool> Walk::Join(Pool& pool, WalkStrand& s, const BpmnNodeDto& node, std::string_view type, int expected,
                        bool scoped, std::uint64_t& seq) {
  // The scope's id is part of the count's key, so that arrivals from different splits, or from two
  // rounds of one split in a loop, are not added together. Arrivals without a scope share 0.
  const std::int64_t scope = scoped ? s.scopes.back().id : 0;
  const std::string uuid = s.node;  // s.node moves on before the finish is saved
  StateChange change{.node = Node::kFinished, .uuid = uuid};
  auto carry_on = [&]() -> Result<bool> {
    // The split ends at its join, so the strand goes on with the scopes that enclose it. The id
    // was read above, before this.
    if (scoped) s.scopes.pop_back();
    if (type == BpmnNodeType::kParallelGateway) return AfterParallel(pool, s, change, seq);
    return Choose(pool, s, node, type, true, change, seq);
  };
  // One expected arrival, as after an inclusive split that chose a single edge, is complete at
  // once and leaves no count behind.
  if (expected < 2) {
    seq = std::max(seq, Record(StateChange{.node = Node::kStarted, .uuid = s.node, .type = type}));
    return carry_on();
  }
  // The count and the state that records it go together: the recorded
  // counts follow the arrivals' order, and the completing arrival's state
  // clears the count together with where the flow goes on, so a resumed run
  // neither counts an arrival twice nor waits for one that came. The
  // states are written once the lock is let go.
  MutexLock lock(run_.joins_mu);
  auto key = std::make_pair(s.node, scope);
  int arrived = ++run_.joins[key];
  // With 3 expected, the first two arrivals save their count, drop their strands and end; the
  // third goes on as the one strand after the join.
  if (arrived < expected) {
    seq = std::max(seq, Record(StateChange{.node = Node::kStarted,
                                           .uuid = s.node,
                                           .type = type,
                                           .remove = {s.id},
                                           .joins = {WalkJoin{s.node, scope, arrived}}}));
    return false;
  }
  // Erased so that a later round starts from zero, and so that CheckJoins does not take a
  // completed join for an open one. The 0 in the change does the same for the saved count.
  run_.joins.erase(key);
  change.joins = {WalkJoin{s.node, scope, 0}};
  // Runs with joins_mu still held, so the cleared count and the strand's new place are recorded
  // before another arrival is counted. Keep locks on joins_mu out of what it calls.
  return carry_on();
}

Result<bool> Walk::AfterParallel(Pool& pool, WalkStrand& s, StateChange& change, std::uint64_t& seq) {
  std::vector<std::string> targets = Targets(index_.Out(s.node));
  // Every outgoing edge is taken and conditions are not looked at. No scope is added, so an
  // inclusive join further on still goes by the innermost inclusive split, if there is one.
  if (targets.size() > 1) return Fork(pool, s, targets, std::nullopt, change, seq);
  if (targets.empty()) {
    change.remove.push_back(s.id);
    seq = std::max(seq, Record(std::move(change)));
    return false;
  }
  s.node = targets.front();
  s.after = false;
  change.put.push_back(s);
  seq = std::max(seq, Record(std::move(change)));
  return true;
}

Result<bool> Walk::Choose(Pool& pool, WalkStrand& s, const BpmnNodeDto& node, std::string_view type, bool merging,
                          StateChange& change, std::uint64_t& seq) {
  const std::vector<OutgoingEdge>& edges = index_.Out(s.node);
  // A single edge is followed without evaluating its condition, and no decision is recorded for
  // it.
  if (edges.size() <= 1) {
    if (edges.empty()) {
      change.remove.push_back(s.id);
      seq = std::max(seq, Record(std::move(change)));
      return false;
    }
    s.node = edges.front().target_uuid;
    s.after = false;
    change.put.push_back(s);
    seq = std::max(seq, Record(std::move(change)));
    return true;
  }
  vars::Variables vars;
  if (run_.services.context_store) {
    // The conditions of all edges are evaluated on one copy of the variables, so a branch that
    // writes meanwhile cannot make them disagree. Without a store or a context they see no
    // variables.
    std::optional<vars::Variables> current = run_.services.context_store->GetContextMap(run_.scope.scenario_id);
    if (current) vars = FlattenVarsForEval(&*current);
  }
  std::optional<std::string> fallback = GatewayDefaultTarget(&node);
  const std::string gateway = s.node;
  // `merging` changes only the wording of an error here, not the choice.
  std::string_view prefix =
      merging ? "gateway " : (type == BpmnNodeType::kExclusiveGateway ? "EXCLUSIVE_GATEWAY " : "INCLUSIVE_GATEWAY ");
  std::vector<std::string> chosen;
  if (type == BpmnNodeType::kExclusiveGateway) {
    Result<std::string> r = run_.conditions.ChooseExclusiveOutgoing(edges, vars, fallback);
    if (r) chosen.push_back(*r);
    if (!r) {
      Error err = Wrap(std::string(prefix) + gateway, r.error());
      // change.error points at a local, so the change has to be recorded before this block is
      // left; the same holds in the inclusive case and in Fork.
      change.error = &err;
      change.edges = DecisionEdges(gateway, {}, &r.error());
      seq = std::max(seq, Record(std::move(change)));
      return std::unexpected(err);
    }
  } else {
    Result<std::vector<std::string>> r = run_.conditions.ChooseInclusiveOutgoing(edges, vars, fallback);
    if (!r) {
      Error err = Wrap(std::string(prefix) + gateway, r.error());
      change.error = &err;
      change.edges = DecisionEdges(gateway, {}, &r.error());
      seq = std::max(seq, Record(std::move(change)));
      return std::unexpected(err);
    }
    chosen = std::move(*r);
  }
  change.edges = DecisionEdges(gateway, chosen, nullptr);
  if (type == BpmnNodeType::kInclusiveGateway) {
    // A single choice opens a scope too, with count 1, so that the join behind it goes on at the
    // first arrival instead of waiting for all its incoming edges. Scopes and strands draw ids
    // from one counter.
    WalkScope scope{gateway, run_.next_id++, std::max<int>(1, static_cast<int>(chosen.size()))};
    if (chosen.size() > 1) return Fork(pool, s, chosen, scope, change, seq);
    s.scopes.push_back(std::move(scope));
  }
  s.node = chosen.front();
  s.after = false;
  change.put.push_back(s);
  seq = std::max(seq, Record(std::move(change)));
  return true;
}

Result<bool> Walk::Fork(Pool& pool, WalkStrand& s, const std::vector<std::string>& targets,
                        std::optional<WalkScope> scope, StateChange& change, std::uint64_t& seq) {
  // The strand itself becomes one of the branches, so three targets add two.
  const int more = static_cast<int>(targets.size()) - 1;
  const int limit = run_.services.limits.max_branches;
  std::optional<Error> refused;
  // Example: with a limit of 4 and 3 strands live, three targets give 3 + 2 = 5 and are refused.
  // The run's own limit is tested first because TakeBranches takes places, which a later refusal
  // would have to give back.
  if (run_.live.load() + more > limit) {
    refused = Error("node " + s.node + ": more than " + std::to_string(limit) + " parallel branches in one run",
                    Error(kErrBranchLimit));
  } else if (!run_.runtime.TakeBranches(more)) {
    refused = Error("node " + s.node + ": more than " + std::to_string(run_.runtime.options().max_branches) +
                        " parallel branches in all runs at once",
                    Error(kErrBranchLimit));
  }
  if (refused) {
    change.error = &*refused;
    seq = std::max(seq, Record(std::move(change)));
    return std::unexpected(*refused);
  }
  std::vector<WalkStrand> branches;
  branches.reserve(targets.size());
  for (const std::string& t : targets) {
    // Each branch gets a new id and a copy of the enclosing scopes, with the new scope on top, so
    // nested splits are closed from the inside out.
    WalkStrand b{.id = run_.next_id++, .node = t, .after = false, .scopes = s.scopes};
    if (scope) b.scopes.push_back(*scope);
    branches.push_back(std::move(b));
  }
  // The old strand goes and all branches come in one change, so a snapshot holds either the strand
  // at the gateway or every branch. It is recorded before the spawns, ahead of what the branches
  // record themselves.
  change.remove.push_back(s.id);
  change.put.insert(change.put.end(), branches.begin(), branches.end());
  seq = std::max(seq, Record(std::move(change)));
  // The branches count as walking from here on; each releases its count
  // of all runs' branches once it ends.
  for (std::size_t i = 1; i < branches.size(); ++i) {
    pool.Spawn([this, &pool, b = std::move(branches[i])]() -> co::Task<Status> { return Forked(pool, b); });
  }
  // This strand carries on as the first branch.
  s = std::move(branches.front());
  return true;
}

// Gives back one of the places that Fork or Resume took, by a destructor so that an exception
// returns it too. The strand that carries on as the first branch took none and must not come
// through here.
co::Task<Status> Walk::Forked(Pool& pool, WalkStrand s) {
  struct Release {
    Runtime& rt;
    ~Release() { rt.ReleaseBranches(1); }
  } release{run_.runtime};
  co_return co_await Counted(pool, std::move(s));
}

// Has to agree with the cases of RunNode. A type that RunNode handles but this lets pass would run
// before its start is written.
bool Walk::PassesOver(std::string_view type) const {
  return type != BpmnNodeType::kTimer && type != BpmnNodeType::kSubProcess &&
         run_.services.executors.For(type) == nullptr;
}

co::Task<Result<int>> Walk::RunNode(const Context& ctx, const BpmnNodeDto& node, std::string_view type,
                                    std::string_view resumed) {
  if (type == BpmnNodeType::kTimer) co_return co_await Timer(ctx, node, resumed);
  if (type == BpmnNodeType::kSubProcess) co_return co_await SubProcess(ctx, node);
  if (const TaskExecutor* e = run_.services.executors.For(type)) {
    // Lives in this coroutine's frame, which stays suspended until the step is done, so an
    // executor may keep using the call after Start has returned.
    StepCall call{.ctx = ctx,
                  .scope = run_.scope,
                  .node = node,
                  .graph_text = run_.graph_text,
                  .tracker = run_.tracker.get(),
                  .runner = run_.runner};
    if (e->Starts()) {
      co_return co_await run_.runtime.Callback<Result<int>>(
          [e, &call](std::function<void(Result<int>)> done) { e->Start(call, std::move(done)); });
    }
    // An executor without a Start of its own may block its thread, so it is run through the
    // runtime instead of inside the coroutine.
    co_return co_await run_.runtime.Blocking(ctx, [e, &call] { return e->Execute(call); });
  }
  if (run_.services.logger) {
    run_.services.logger->Warn("scenario step skipped (unsupported node type)",
                               {log::F("uuid", Ref(node.uuid)), log::F("type", type)});
  }
  co_return 0;
}

co::Task<Result<int>> Walk::Timer(const Context& ctx, const BpmnNodeDto& node, std::string_view resumed) {
  std::string uuid = node.uuid ? *node.uuid : std::string();
  if (!node.properties) co_return Fail("TIMER node " + uuid + ": properties required");
  Result<api::PausePropertiesDto> props = node.properties->AsPausePropertiesDto();
  if (!props) co_return Fail(Wrap("TIMER node " + uuid, props.error()));
  if (!props->duration || props->duration->empty()) {
    co_return Fail("TIMER node " + uuid + ": duration is required (ISO-8601, e.g. PT10S)");
  }
  Result<std::chrono::nanoseconds> d = duration::ParseISO8601(*props->duration);
  if (!d) co_return Fail(Wrap("TIMER node " + uuid, d.error()));
  if (run_.services.logger) {
    run_.services.logger->Info("timer wait", {log::F("node", uuid), log::F("duration", *props->duration)});
  }
  auto wait = std::chrono::duration_cast<Context::Clock::duration>(*d);
  if (!resumed.empty()) {
    // A resumed timer waits out only what was left: it counts from when it
    // first started, so one that fell due while the backend was down fires
    // at once, and once.
    if (Result<json::Time> start = json::Time::Parse(resumed)) {
      // Example: PT10S first started at 12:00:00 and resumed at 12:00:04 leaves 6 seconds; resumed
      // at 12:00:30 it leaves -20, raised to 0. The wall clock is used because the saved start
      // comes from an earlier process. A start that does not parse leaves the full duration.
      auto due = start->ToSys() + *d;
      auto left = due - std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
      wait = std::chrono::duration_cast<Context::Clock::duration>(std::max(left, std::chrono::nanoseconds(0)));
    }
  }
  if (wait.count() > 0) {
    Status waited = co_await run_.runtime.Sleep(ctx, wait);
    if (!waited) co_return std::unexpected(waited.error());
  }
  co_return 0;
}

co::Task<Result<int>> Walk::SubProcess(const Context& ctx, const BpmnNodeDto& node) {
  if (!node.children || node.children->empty()) {
    if (run_.services.logger) {
      run_.services.logger->Warn("SUB_PROCESS has no children to execute", {log::F("uuid", Ref(node.uuid))});
    }
    co_return 0;
  }
  // The inner walk's index points into this graph, so it has to live in this frame until Entries
  // is done.
  BpmnProcessDto sub;
  sub.nodes = node.children;
  sub.edges = node.edges;
  // Shares run_, so the nested steps count against the same visit and branch limits and add to the
  // same message count.
  Walk inner(run_, &sub, false);
  Status walked = co_await inner.Entries(ctx, 0);
  if (!walked) co_return std::unexpected(walked.error());
  // The inner steps have already added their messages to run_.messages; returning them here would
  // count them twice.
  co_return 0;
}

// An arrival that waits at a join ends its strand with success, so the strands alone cannot tell
// that a join never filled. Any count left over shows it: with 3 expected and one branch led
// elsewhere by an exclusive gateway, 2 remains and becomes the error.
Status CheckJoins(RunShared& run, const BpmnProcessDto* graph) {
  MutexLock lock(run.joins_mu);
  for (const auto& [key, arrived] : run.joins) {
    if (arrived <= 0) continue;
    const BpmnNodeDto* node = NodeByUUID(graph, key.first);
    // A join that the given graph does not list, or one without a type, is called "join" in the
    // message.
    std::string type = node && node->type ? node->type->str() : std::string("join");
    return Fail(Error(type + " " + key.first + ": " + std::to_string(arrived) +
                          " branch(es) arrived and the others ended without reaching it",
                      Error(kErrJoinIncomplete)));
  }
  return {};
}

}  // namespace zevu::workflow::engine::walk

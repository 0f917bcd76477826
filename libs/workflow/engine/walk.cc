#include "libs/workflow/engine/walk.h"

#include <algorithm>
#include <chrono>
#include <exception>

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

std::string_view Ref(const std::optional<std::string>& s) { return s ? Trimmed(*s) : std::string_view(); }

const std::vector<OutgoingEdge> kNoEdges;
const std::vector<std::string> kNoSources;

bool IsGateway(std::string_view t) {
  return t == BpmnNodeType::kParallelGateway || t == BpmnNodeType::kExclusiveGateway ||
         t == BpmnNodeType::kInclusiveGateway;
}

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

Error Caught() {
  try {
    throw;
  } catch (const std::exception& e) {
    return Error(std::string("scenario branch panicked: ") + e.what());
  } catch (...) {
    return Error("scenario branch panicked");
  }
}

// Counts a strand as walking while it lives.
class Live {
 public:
  explicit Live(std::atomic<int>& n) : n_(n) { ++n_; }
  ~Live() { --n_; }
  Live(const Live&) = delete;
  Live& operator=(const Live&) = delete;

 private:
  std::atomic<int>& n_;
};

}  // namespace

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
    if (!s.empty() && !t.empty()) out_[s].push_back(OutgoingEdge{t, e.conditionExpression});
    if (!t.empty() && !s.empty()) in_[t].push_back(s);
  }
  auto at = [&](const std::string& u) {
    auto it = pos.find(u);
    return it == pos.end() ? std::size_t{0} : it->second;
  };
  for (auto& [t, sources] : in_) {
    std::stable_sort(sources.begin(), sources.end(), [&](const std::string& a, const std::string& b) {
      std::size_t pa = at(a);
      std::size_t pb = at(b);
      return pa != pb ? pa < pb : a < b;
    });
  }
}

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

Pool::~Pool() { (void)Wait(); }

void Pool::Spawn(std::function<Status()> fn) {
  std::lock_guard lock(mu_);
  threads_.emplace_back([this, fn = std::move(fn)] {
    Status s;
    try {
      s = fn();
    } catch (...) {
      s = std::unexpected(Caught());
    }
    if (!s) Fail(s.error());
  });
}

void Pool::Fail(const Error& e) {
  {
    std::lock_guard lock(mu_);
    if (!error_) error_ = e;
  }
  ctx_.Cancel();
}

Status Pool::Wait() {
  for (;;) {
    std::vector<std::thread> batch;
    {
      std::lock_guard lock(mu_);
      batch.swap(threads_);
    }
    if (batch.empty()) break;
    for (std::thread& t : batch) t.join();
  }
  std::lock_guard lock(mu_);
  if (error_) return std::unexpected(*error_);
  return {};
}

// ---- the walk ----------------------------------------------------------------

bool Walk::Keep(StateChange& change) const {
  if (!top_) {
    change.put.clear();
    change.remove.clear();
    change.joins.clear();
    change.next_entry.reset();
    change.next_id.reset();
    return change.node != Node::kNone || !change.edges.empty();
  }
  change.next_id = run_.next_id.load();
  return true;
}

void Walk::Save(const Context& ctx, StateChange change) {
  if (run_.tracker && Keep(change)) run_.tracker->Apply(ctx, change);
}

void Walk::Save(const Context& ctx, StateChange first, StateChange then) {
  if (!run_.tracker) return;
  bool a = Keep(first), b = Keep(then);
  if (a && b) {
    run_.tracker->Apply(ctx, first, then);
  } else if (a || b) {
    run_.tracker->Apply(ctx, a ? first : then);
  }
}

void Walk::LogTransition(const std::string& from, const std::vector<OutgoingEdge>& out) const {
  if (!run_.services.logger) return;
  run_.services.logger->Info(
      "scenario graph transition",
      {log::F("scenarioId", run_.scope.scenario_id), log::F("fromNode", from),
       log::F("outgoingCount", static_cast<int64_t>(out.size())), log::Field{"nextNodes", JsonList(Targets(out))}});
}

Status Walk::Visit(const std::string& uuid) {
  std::lock_guard lock(run_.visits_mu);
  int n = ++run_.visits[uuid];
  if (n > run_.services.limits.max_node_visits) {
    return Fail(Error("node " + uuid + ": started more than " + std::to_string(run_.services.limits.max_node_visits) +
                          " times in one run",
                      Error(kErrVisitLimit)));
  }
  return {};
}

Status Walk::Entries(const Context& ctx, int first) {
  std::vector<std::string> entries = EntryNodeUUIDs(index_.graph());
  for (int i = std::max(first, 0); i < static_cast<int>(entries.size()); ++i) {
    WalkStrand s{.id = run_.next_id++, .node = entries[i]};
    // The entry's strand is saved with its first node's start (Strand).
    Pool pool(ctx);
    Status here = Strand(pool, s, StateChange{.put = {s}, .next_entry = i + 1});
    if (!here) pool.Fail(here.error());
    ZEVU_RETURN_IF_ERROR(pool.Wait());
  }
  return {};
}

Status Walk::Resume(const Context& ctx, std::vector<WalkStrand> strands, int next_entry) {
  if (!strands.empty()) {
    Pool pool(ctx);
    for (std::size_t i = 1; i < strands.size(); ++i) {
      pool.Spawn([this, &pool, s = strands[i]] { return Strand(pool, s); });
    }
    Status here = Strand(pool, strands.front());
    if (!here) pool.Fail(here.error());
    ZEVU_RETURN_IF_ERROR(pool.Wait());
  }
  return Entries(ctx, next_entry);
}

Status Walk::Strand(Pool& pool, WalkStrand s, std::optional<StateChange> begun) {
  Live live(run_.live);
  const Context& ctx = pool.ctx();
  const std::int64_t scenario = run_.scope.scenario_id;
  // A step's finish, when the strand goes on to another step, is written
  // together with that step's start: one save a step instead of two, and
  // still before the next step runs. On any other way on it is saved
  // alone. So is the strand's own beginning (`begun`).
  std::optional<StateChange> finished = std::move(begun);
  std::string finished_uuid;  // what finished->uuid views
  auto flush = [&] {
    if (finished) Save(ctx, std::move(*finished));
    finished.reset();
  };
  for (;;) {
    if (finished) {
      const BpmnNodeDto* next = s.after ? nullptr : index_.Node(s.node);
      if (next == nullptr || !next->type || IsGateway(next->type->str())) flush();
    }
    if (std::optional<Error> e = ctx.Err()) {
      flush();
      return std::unexpected(*e);
    }
    if (s.after) {
      const std::vector<OutgoingEdge>& out = index_.Out(s.node);
      LogTransition(s.node, out);
      if (out.empty()) {
        Save(ctx, StateChange{.remove = {s.id}});
        return {};
      }
      if (out.size() > 1) {
        return Fail("node " + s.node + ": " + std::to_string(out.size()) +
                    " outgoing edges require a fork gateway (e.g. PARALLEL_GATEWAY)");
      }
      s.node = out.front().target_uuid;
      s.after = false;
      continue;
    }
    if (Status v = Visit(s.node); !v) {
      flush();
      return v;
    }
    const BpmnNodeDto* node = index_.Node(s.node);
    if (node == nullptr) {
      if (Trimmed(s.node).empty()) {
        s.after = true;
        continue;
      }
      if (run_.services.logger) {
        run_.services.logger->Error("BPMN node not found for uuid (check edges targetRef vs node.uuid)",
                                    {log::F("scenarioId", scenario), log::F("uuid", s.node)});
      }
      return Fail("BPMN node " + s.node + " not found in scenario " + std::to_string(scenario));
    }
    if (!node->type) {
      if (run_.services.logger) run_.services.logger->Warn("scenario node has no type", {log::F("uuid", s.node)});
      s.after = true;
      continue;
    }
    const std::string type = node->type->str();
    if (IsGateway(type)) {
      ZEVU_ASSIGN_OR_RETURN(bool more, Gateway(pool, s, *node, type));
      if (!more) return {};
      continue;
    }

    // A step: started (in the same save as the finish of the step before,
    // if any), run, finished, and the strand moved on in the same save as
    // the finish.
    std::string resumed;
    if (type == BpmnNodeType::kTimer) {
      std::lock_guard lock(run_.timers_mu);
      if (auto it = run_.resumed_timers.find(s.node); it != run_.resumed_timers.end()) {
        resumed = std::move(it->second);
        run_.resumed_timers.erase(it);
      }
    }
    StateChange started{.node = Node::kStarted, .uuid = s.node, .type = type, .started_at = resumed, .put = {s}};
    if (finished) {
      Save(ctx, std::move(*finished), std::move(started));
      finished.reset();
    } else {
      Save(ctx, std::move(started));
    }
    Result<int> r = RunNode(ctx, *node, type, resumed);
    if (!r) {
      // A step cut off by a shut-down stays running in the snapshot, as
      // after the end of the process: the resumed run starts it again.
      std::optional<Error> cut = ctx.Err();
      if (!cut || !cut->Is(durable::kErrWorkerStopped)) {
        Save(ctx, StateChange{.node = Node::kFinished, .uuid = s.node, .error = &r.error()});
      }
      return std::unexpected(r.error());
    }
    run_.messages += *r;
    const std::vector<OutgoingEdge>& out = index_.Out(s.node);
    LogTransition(s.node, out);
    StateChange done{.node = Node::kFinished, .uuid = s.node};
    if (out.size() == 1) {
      WalkStrand next = s;
      next.node = out.front().target_uuid;
      done.put = {next};
      finished_uuid = s.node;
      done.uuid = finished_uuid;
      finished = std::move(done);
      s = std::move(next);
      continue;
    }
    s.after = true;
    if (out.empty()) {
      done.remove = {s.id};
      Save(ctx, std::move(done));
      return {};
    }
    done.put = {s};
    Save(ctx, std::move(done));
    return Fail("node " + s.node + ": " + std::to_string(out.size()) +
                " outgoing edges require a fork gateway (e.g. PARALLEL_GATEWAY)");
  }
}

Result<bool> Walk::Gateway(Pool& pool, WalkStrand& s, const BpmnNodeDto& node, std::string_view type) {
  const std::vector<std::string>& sources = index_.In(s.node);
  const int incoming = static_cast<int>(sources.size());
  if (type == BpmnNodeType::kParallelGateway && incoming > 1) return Join(pool, s, node, type, incoming, false);
  if (type == BpmnNodeType::kInclusiveGateway && incoming > 1) {
    // An inclusive join waits for the branches its split started: the
    // innermost split this strand is a branch of; without one, for every
    // incoming edge.
    bool scoped = !s.scopes.empty();
    return Join(pool, s, node, type, scoped ? s.scopes.back().count : incoming, scoped);
  }
  Save(pool.ctx(), StateChange{.node = Node::kStarted, .uuid = s.node, .type = type});
  // The finish is saved once the strand has moved on (s.node changed): it
  // names the gateway by a copy.
  const std::string uuid = s.node;
  StateChange change{.node = Node::kFinished, .uuid = uuid};
  if (type == BpmnNodeType::kParallelGateway) return AfterParallel(pool, s, change);
  return Choose(pool, s, node, type, type == BpmnNodeType::kExclusiveGateway && incoming > 1, change);
}

Result<bool> Walk::Join(Pool& pool, WalkStrand& s, const BpmnNodeDto& node, std::string_view type, int expected,
                        bool scoped) {
  const Context& ctx = pool.ctx();
  const std::int64_t scope = scoped ? s.scopes.back().id : 0;
  const std::string uuid = s.node;  // s.node moves on before the finish is saved
  StateChange change{.node = Node::kFinished, .uuid = uuid};
  auto carry_on = [&]() -> Result<bool> {
    if (scoped) s.scopes.pop_back();
    if (type == BpmnNodeType::kParallelGateway) return AfterParallel(pool, s, change);
    return Choose(pool, s, node, type, true, change);
  };
  if (expected < 2) {
    Save(ctx, StateChange{.node = Node::kStarted, .uuid = s.node, .type = type});
    return carry_on();
  }
  // The count and its save go together: the saved counts follow the
  // arrivals' order, and the completing arrival's save clears the count
  // together with where the flow goes on, so a resumed run neither counts
  // an arrival twice nor waits for one that came.
  std::lock_guard lock(run_.joins_mu);
  auto key = std::make_pair(s.node, scope);
  int arrived = ++run_.joins[key];
  if (arrived < expected) {
    Save(ctx, StateChange{.node = Node::kStarted,
                          .uuid = s.node,
                          .type = type,
                          .remove = {s.id},
                          .joins = {WalkJoin{s.node, scope, arrived}}});
    return false;
  }
  run_.joins.erase(key);
  change.joins = {WalkJoin{s.node, scope, 0}};
  return carry_on();
}

Result<bool> Walk::AfterParallel(Pool& pool, WalkStrand& s, StateChange& change) {
  std::vector<std::string> targets = Targets(index_.Out(s.node));
  if (targets.size() > 1) return Fork(pool, s, targets, std::nullopt, change);
  if (targets.empty()) {
    change.remove.push_back(s.id);
    Save(pool.ctx(), std::move(change));
    return false;
  }
  s.node = targets.front();
  s.after = false;
  change.put.push_back(s);
  Save(pool.ctx(), std::move(change));
  return true;
}

Result<bool> Walk::Choose(Pool& pool, WalkStrand& s, const BpmnNodeDto& node, std::string_view type, bool merging,
                          StateChange& change) {
  const Context& ctx = pool.ctx();
  const std::vector<OutgoingEdge>& edges = index_.Out(s.node);
  if (edges.size() <= 1) {
    if (edges.empty()) {
      change.remove.push_back(s.id);
      Save(ctx, std::move(change));
      return false;
    }
    s.node = edges.front().target_uuid;
    s.after = false;
    change.put.push_back(s);
    Save(ctx, std::move(change));
    return true;
  }
  vars::Variables vars;
  if (run_.services.context_store) {
    std::optional<vars::Variables> current = run_.services.context_store->GetContextMap(run_.scope.scenario_id);
    if (current) vars = FlattenVarsForEval(&*current);
  }
  std::optional<std::string> fallback = GatewayDefaultTarget(&node);
  const std::string gateway = s.node;
  std::string_view prefix =
      merging ? "gateway " : (type == BpmnNodeType::kExclusiveGateway ? "EXCLUSIVE_GATEWAY " : "INCLUSIVE_GATEWAY ");
  std::vector<std::string> chosen;
  if (type == BpmnNodeType::kExclusiveGateway) {
    Result<std::string> r = run_.conditions.ChooseExclusiveOutgoing(edges, vars, fallback);
    if (r) chosen.push_back(*r);
    if (!r) {
      Error err = Wrap(std::string(prefix) + gateway, r.error());
      change.error = &err;
      change.edges = DecisionEdges(gateway, {}, &r.error());
      Save(ctx, std::move(change));
      return std::unexpected(err);
    }
  } else {
    Result<std::vector<std::string>> r = run_.conditions.ChooseInclusiveOutgoing(edges, vars, fallback);
    if (!r) {
      Error err = Wrap(std::string(prefix) + gateway, r.error());
      change.error = &err;
      change.edges = DecisionEdges(gateway, {}, &r.error());
      Save(ctx, std::move(change));
      return std::unexpected(err);
    }
    chosen = std::move(*r);
  }
  change.edges = DecisionEdges(gateway, chosen, nullptr);
  if (type == BpmnNodeType::kInclusiveGateway) {
    WalkScope scope{gateway, run_.next_id++, std::max<int>(1, static_cast<int>(chosen.size()))};
    if (chosen.size() > 1) return Fork(pool, s, chosen, scope, change);
    s.scopes.push_back(std::move(scope));
  }
  s.node = chosen.front();
  s.after = false;
  change.put.push_back(s);
  Save(ctx, std::move(change));
  return true;
}

Result<bool> Walk::Fork(Pool& pool, WalkStrand& s, const std::vector<std::string>& targets,
                        std::optional<WalkScope> scope, StateChange& change) {
  const int more = static_cast<int>(targets.size()) - 1;
  const int limit = run_.services.limits.max_branches;
  if (run_.live.load() + more > limit) {
    Error err("node " + s.node + ": more than " + std::to_string(limit) + " parallel branches in one run",
              Error(kErrBranchLimit));
    change.error = &err;
    Save(pool.ctx(), std::move(change));
    return std::unexpected(err);
  }
  std::vector<WalkStrand> branches;
  branches.reserve(targets.size());
  for (const std::string& t : targets) {
    WalkStrand b{.id = run_.next_id++, .node = t, .after = false, .scopes = s.scopes};
    if (scope) b.scopes.push_back(*scope);
    branches.push_back(std::move(b));
  }
  change.remove.push_back(s.id);
  change.put.insert(change.put.end(), branches.begin(), branches.end());
  Save(pool.ctx(), std::move(change));
  for (std::size_t i = 1; i < branches.size(); ++i) {
    pool.Spawn([this, &pool, b = std::move(branches[i])] { return Strand(pool, b); });
  }
  // This task carries on as the first branch.
  s = std::move(branches.front());
  return true;
}

Result<int> Walk::RunNode(const Context& ctx, const BpmnNodeDto& node, std::string_view type,
                          std::string_view resumed) {
  if (type == BpmnNodeType::kTimer) return Timer(ctx, node, resumed);
  if (type == BpmnNodeType::kSubProcess) return SubProcess(ctx, node);
  if (const TaskExecutor* e = run_.services.executors.For(type)) {
    StepCall call{.ctx = ctx,
                  .scope = run_.scope,
                  .node = node,
                  .graph_text = run_.graph_text,
                  .tracker = run_.tracker.get(),
                  .runner = run_.runner};
    return e->Execute(call);
  }
  if (run_.services.logger) {
    run_.services.logger->Warn("scenario step skipped (unsupported node type)",
                               {log::F("uuid", Ref(node.uuid)), log::F("type", type)});
  }
  return 0;
}

Result<int> Walk::Timer(const Context& ctx, const BpmnNodeDto& node, std::string_view resumed) {
  std::string uuid = node.uuid ? *node.uuid : std::string();
  if (!node.properties) return Fail("TIMER node " + uuid + ": properties required");
  Result<api::PausePropertiesDto> props = node.properties->AsPausePropertiesDto();
  if (!props) return Fail(Wrap("TIMER node " + uuid, props.error()));
  if (!props->duration || props->duration->empty()) {
    return Fail("TIMER node " + uuid + ": duration is required (ISO-8601, e.g. PT10S)");
  }
  Result<std::chrono::nanoseconds> d = duration::ParseISO8601(*props->duration);
  if (!d) return Fail(Wrap("TIMER node " + uuid, d.error()));
  if (run_.services.logger) {
    run_.services.logger->Info("timer wait", {log::F("node", uuid), log::F("duration", *props->duration)});
  }
  auto wait = std::chrono::duration_cast<Context::Clock::duration>(*d);
  if (!resumed.empty()) {
    // A resumed timer waits out only what was left: it counts from when it
    // first started, so one that fell due while the backend was down fires
    // at once, and once.
    if (Result<json::Time> start = json::Time::Parse(resumed)) {
      auto due = start->ToSys() + *d;
      auto left = due - std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
      wait = std::chrono::duration_cast<Context::Clock::duration>(std::max(left, std::chrono::nanoseconds(0)));
    }
  }
  if (wait.count() > 0 && !ctx.SleepFor(wait)) return std::unexpected(ctx.Err().value_or(Error(kErrCanceled)));
  return 0;
}

Result<int> Walk::SubProcess(const Context& ctx, const BpmnNodeDto& node) {
  if (!node.children || node.children->empty()) {
    if (run_.services.logger) {
      run_.services.logger->Warn("SUB_PROCESS has no children to execute", {log::F("uuid", Ref(node.uuid))});
    }
    return 0;
  }
  BpmnProcessDto sub;
  sub.nodes = node.children;
  sub.edges = node.edges;
  Walk inner(run_, &sub, false);
  ZEVU_RETURN_IF_ERROR(inner.Entries(ctx, 0));
  return 0;
}

Status CheckJoins(RunShared& run, const BpmnProcessDto* graph) {
  std::lock_guard lock(run.joins_mu);
  for (const auto& [key, arrived] : run.joins) {
    if (arrived <= 0) continue;
    const BpmnNodeDto* node = NodeByUUID(graph, key.first);
    std::string type = node && node->type ? node->type->str() : std::string("join");
    return Fail(Error(type + " " + key.first + ": " + std::to_string(arrived) +
                          " branch(es) arrived and the others ended without reaching it",
                      Error(kErrJoinIncomplete)));
  }
  return {};
}

}  // namespace zevu::workflow::engine::walk

/*
 * Runs stored scenarios from start to recorded end, alone or as sub-scenarios of another run.
 * Start and StartChild spawn the coroutine Run, while RunScenario and RunChild block on them for a
 * result. Run takes the scenario's turn lock, has BeginRun load the scenario, the graph and the
 * first snapshot, walks the graph, then has EndRun record the outcome. BeginRun and EndRun do
 * store work, so they go through the runtime's Blocking, and they pass data along in Begun and
 * walk::RunShared. The lock spans all three steps, so two runs of one scenario on the same
 * Activities never overlap. mu_ guards only the maps of locks and of cancellable runs.
 */
#include <algorithm>
#include <future>

#include "libs/common/auth/call_context.h"
#include "libs/common/duration/iso8601.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/record.h"
#include "libs/common/json/writer.h"
#include "libs/workflow/durable/durable.h"
#include "libs/workflow/engine/parallel.h"
#include "libs/workflow/engine/run.h"
#include "libs/workflow/engine/state_writer.h"
#include "libs/workflow/engine/walk.h"

namespace zevu::workflow::engine {

// Declared ahead of the anonymous namespace because EncodeRunInput and DecodeRunInput rely on this
// pair, which has to stay visible outside it.
void WriteValue(json::Writer& w, const ScenarioRunInput& v);
Status ReadValue(json::Reader& r, ScenarioRunInput& v);

namespace {

// One table drives both writing and reading, so the two directions cannot drift apart. The key
// strings are the encoded format: renaming one stops texts encoded earlier from matching.
constexpr json::FieldDesc kRunInputFields[] = {
    json::Required<&ScenarioRunInput::scenario_id>("ScenarioID"),
    json::Required<&ScenarioRunInput::scheduled>("Scheduled"),
    json::Required<&ScenarioRunInput::recover_run_id>("RecoverRunID"),
    json::Required<&ScenarioRunInput::user_login>("UserLogin"),
    json::Required<&ScenarioRunInput::user_name>("UserName"),
    json::Required<&ScenarioRunInput::user_surname>("UserSurname"),
    json::Required<&ScenarioRunInput::user_email>("UserEmail"),
    json::Required<&ScenarioRunInput::user_company>("UserCompany"),
    json::Required<&ScenarioRunInput::user_token>("UserToken"),
    json::Required<&ScenarioRunInput::user_roles>("UserRoles"),
};

std::string Trim(std::string_view s) { return std::string(Trimmed(s)); }

// The run's user in its context; a blank login leaves the context as it
// is (a child run keeps its parent's user).
Context WithScenarioUser(const Context& ctx, const ScenarioRunInput& in) {
  // Blank means empty after trimming, so a login of spaces also keeps the context's user. The
  // login passed on below is the untrimmed one.
  if (Trim(in.user_login).empty()) return ctx;
  return auth::WithCallContext(ctx, auth::CallContext{.Login = in.user_login,
                                                      .Name = in.user_name,
                                                      .Surname = in.user_surname,
                                                      .Email = in.user_email,
                                                      .Roles = in.user_roles,
                                                      .Company = in.user_company,
                                                      .Token = in.user_token});
}

// Used for the cycle error: chain {3, 7} with next 3 gives "3 -> 7 -> 3", and an empty chain gives
// just the next id.
std::string ChainText(const std::vector<std::int64_t>& chain, std::int64_t next) {
  std::string out;
  for (std::int64_t id : chain) out += std::to_string(id) + " -> ";
  return out + std::to_string(next);
}

std::string JsonList(const std::vector<std::string>& items) {
  std::string out;
  json::Writer w(out);
  WriteValue(w, items);
  return out;
}

// The graph of a stored scenario: none for no text, the process with its
// node-level edges lifted when it has no edges of its own.
Result<std::optional<BpmnProcessDto>> ParseScenarioSchema(const ScenarioRecord& rec) {
  // A missing text and an empty one both count as no graph, which is not an error; only text that
  // fails to decode is.
  if (!rec.bpmn_process || rec.bpmn_process->empty()) return std::optional<BpmnProcessDto>();
  BpmnProcessDto p;
  if (auto r = json::Decode(*rec.bpmn_process, p); !r) return Fail(Wrap("unmarshal bpmn", r.error()));
  EnsureProcessLevelEdges(&p);
  return std::optional<BpmnProcessDto>(std::move(p));
}

// Three things must hold: a graph, a node list in it, and at least one node. The walk and the
// snapshot code dereference the graph only after this test.
bool HasNodes(const std::optional<BpmnProcessDto>& g) { return g && g->nodes && !g->nodes->empty(); }

}  // namespace

void WriteValue(json::Writer& w, const ScenarioRunInput& v) { json::WriteRecord(w, &v, kRunInputFields); }
Status ReadValue(json::Reader& r, ScenarioRunInput& v) {
  return json::ReadRecord(r, &v, kRunInputFields, "ScenarioRunInput");
}

std::string EncodeRunInput(const ScenarioRunInput& in) {
  std::string out;
  json::Writer w(out);
  WriteValue(w, in);
  return out;
}

Result<ScenarioRunInput> DecodeRunInput(std::string_view text) {
  ScenarioRunInput in;
  ZEVU_RETURN_IF_ERROR(json::Decode(text, in));
  return in;
}

// Conditions and the runtime get defaults here because later code dereferences them without a
// test. The other services may stay unset and are tested where they are used. The snapshot writer
// comes last, as it needs the runtime to be in place, and exists only with a run state store.
Activities::Activities(RunServices services) : services_(std::move(services)) {
  if (!services_.conditions) services_.conditions = std::make_shared<const Conditions>();
  if (!services_.runtime) services_.runtime = std::make_shared<Runtime>(Runtime::Options{});
  if (services_.run_state) writer_ = std::make_shared<SnapshotWriter>(services_.runtime, services_.run_state);
}

Activities::~Activities() = default;

// Creates the scenario's lock on first use and hands out the same object afterwards, which is what
// makes its runs take turns. mu_ covers only the map lookup; waiting for the turn happens later in
// Run, without mu_ held.
std::shared_ptr<TurnLock> Activities::LockOf(std::int64_t scenario_id) const {
  MutexLock lock(mu_);
  std::shared_ptr<TurnLock>& l = locks_[scenario_id];
  if (!l) l = std::make_shared<TurnLock>(runtime());
  return l;
}

// True means a cancel was requested, not that the run has ended: the walk still has to return and
// EndRun still records the outcome. False means no run of this scenario is registered, which
// includes one still waiting for its lock or in its begin step.
bool Activities::StopScenario(std::int64_t scenario_id) const {
  MutexLock lock(mu_);
  auto it = cancels_.find(scenario_id);
  if (it == cancels_.end()) return false;
  it->second.ctx.Cancel();
  return true;
}

// Hands the callback to the runtime as a task of its own. Callback and outcome sit in a shared
// pair so that they survive a refused Submit and can then be called right here; either way the
// callback runs once.
void Activities::Finish(RunDone done, Result<int> outcome) const {
  auto shared = std::make_shared<std::pair<RunDone, Result<int>>>(std::move(done), std::move(outcome));
  Status handed = runtime().Submit([shared] { shared->first(std::move(shared->second)); });
  if (!handed) shared->first(std::move(shared->second));
}

// With a runtime that is not ok, done is called on the caller's thread before Start returns.
// Otherwise Start returns at once and done comes later through Finish. A RunScope found in ctx
// makes this a nested run, with the cycle and depth checks of Run.
void Activities::Start(const Context& ctx, ScenarioRunInput in, RunDone done) const {
  if (!runtime().ok()) {
    done(std::unexpected(runtime().error()));
    return;
  }
  // Copied out of the context, because the pointer reaches into ctx while the coroutine goes on
  // after this call returns.
  std::optional<RunScope> parent;
  if (const RunScope* p = RunScopeFrom(ctx)) parent = *p;
  // The nullopt for the child inputs leaves the scenario's stored variables alone; StartChild
  // passes a value there, even an empty one, and so has them reset.
  co::Spawn<Result<int>>(runtime(), Run(ctx, std::move(in), std::move(parent), std::nullopt, nullptr),
                         [this, done = std::move(done)](Result<int> r) mutable { Finish(std::move(done), std::move(r)); });
}

// Blocks the calling thread until the run is over. The callback may refer to the local promise
// because get() does not return before the value is set.
Result<int> Activities::RunScenario(const Context& ctx, const ScenarioRunInput& in) const {
  std::promise<Result<int>> ended;
  std::future<Result<int>> outcome = ended.get_future();
  Start(ctx, in, [&ended](Result<int> r) { ended.set_value(std::move(r)); });
  return outcome.get();
}

// Like Start, but the run begins with the given inputs only and hands back its final variables
// with the message count. Whether it counts as nested depends on the RunScope in ctx, not on this
// call: without one it runs at depth 0.
void Activities::StartChild(const Context& ctx, std::int64_t scenario_id, const vars::Variables& inputs,
                            std::function<void(Result<ChildRun>)> done) const {
  if (!runtime().ok()) {
    done(std::unexpected(runtime().error()));
    return;
  }
  std::optional<RunScope> parent;
  if (const RunScope* p = RunScopeFrom(ctx)) parent = *p;
  // The user fields stay blank, which makes WithScenarioUser keep the parent's user, and no
  // recover id is set, so a child starts fresh.
  ScenarioRunInput in{.scenario_id = scenario_id, .scheduled = parent && parent->scheduled};
  // The completion callback shares ownership of the outputs, which keeps the raw pointer given to
  // Run valid until the run has filled them and the callback has moved them out.
  auto outputs = std::make_shared<vars::Variables>();
  co::Spawn<Result<int>>(runtime(), Run(ctx, std::move(in), std::move(parent), inputs, outputs.get()),
                         [outputs, done = std::move(done)](Result<int> r) {
                           if (!r) {
                             done(std::unexpected(r.error()));
                             return;
                           }
                           done(ChildRun{.messages = *r, .variables = std::move(*outputs)});
                         });
}

Result<ChildRun> Activities::RunChild(const Context& ctx, std::int64_t scenario_id,
                                      const vars::Variables& inputs) const {
  std::promise<Result<ChildRun>> ended;
  std::future<Result<ChildRun>> outcome = ended.get_future();
  StartChild(ctx, scenario_id, inputs, [&ended](Result<ChildRun> r) { ended.set_value(std::move(r)); });
  return outcome.get();
}

namespace {
const ContextKey<RunEnd> kRunEndKey{"scenario run end"};
}  // namespace

// The function travels in the context, so nested runs inherit it too; EndRun consults it only for
// a run without a parent, so it fires for the outermost run alone.
Context WithRunEnd(const Context& ctx, RunEnd fn) { return ctx.WithValue(kRunEndKey, std::move(fn)); }

// Failures are logged and not returned, so a status that cannot be written never fails the run.
// Scenario store, notifier and logger may each be absent.
void Activities::ApplyStatus(const Context& ctx, const ScenarioRecord& rec, std::string_view status,
                             const std::string& previous, const std::string& error) const {
  // The status and its notices in one write of the scenarios' store.
  if (services_.scenarios && services_.notifier && services_.notifier->StoresWithScenarios()) {
    // An empty write function means the store cannot join the two, and the separate calls below
    // take over. Once the joint write was tried the method returns even if it failed, so the
    // notices are not sent a second time.
    if (store::DB::WriteFn write = services_.scenarios->StatusWrite(rec.id, status)) {
      if (Status r = services_.notifier->ScenarioStatusWritten(rec.id, rec.name, status, previous, error, write);
          !r && services_.logger) {
        services_.logger->Warn("update scenario status",
                               {log::F("scenarioId", rec.id), log::F("status", status), log::Err(r.error())});
      }
      return;
    }
  }
  if (services_.scenarios) {
    if (Status r = services_.scenarios->SetStatus(ctx, rec.id, status); !r && services_.logger) {
      services_.logger->Warn("update scenario status",
                             {log::F("scenarioId", rec.id), log::F("status", status), log::Err(r.error())});
    }
  }
  if (services_.notifier) services_.notifier->ScenarioStatusChanged(rec.id, rec.name, status, previous, error);
}

// Must run before the new run's row is inserted, since it looks up the scenario's latest row. It
// returns a step for that insert's write, or null when there is nothing to do, the lookup failed,
// or the deletion was already done here.
RunHistory::AlsoInWrite Activities::DiscardStaleSnapshot(const Context& ctx, std::int64_t scenario_id) const {
  if (!services_.history || !services_.run_state) return nullptr;
  Result<std::optional<RunRow>> latest = services_.history->Latest(ctx, scenario_id);
  if (!latest) {
    if (services_.logger) {
      services_.logger->Warn("scenario run state stale lookup",
                             {log::F("scenarioId", scenario_id), log::Err(latest.error())});
    }
    return nullptr;
  }
  // A latest run still STARTED was cut off and keeps its snapshot, so it can still be resumed by
  // its id.
  if (!*latest || (*latest)->state == RunState::kStarted) return nullptr;
  const std::int64_t stale = (*latest)->id;
  // With the new run's row, in its write, when the store can; a failed
  // delete is logged and fails nothing.
  if (store::DB::WriteFn in_write = services_.run_state->DeleteInWrite(stale)) {
    // Captures by value, as it runs after this function has returned. It reports success even when
    // the deletion failed, because an error would also undo the new run's row.
    return [in_write, stale, logger = services_.logger](store::Tx& tx) -> Status {
      if (Status r = in_write(tx); !r && logger) {
        logger->Warn("scenario run state delete stale", {log::F("runId", stale), log::Err(r.error())});
      }
      return {};
    };
  }
  if (Status r = services_.run_state->Delete(ctx, stale); !r && services_.logger) {
    services_.logger->Warn("scenario run state delete stale", {log::F("runId", stale), log::Err(r.error())});
  }
  return nullptr;
}

// What the begin step leaves the walk and the end step.
struct Activities::Begun {
  ScenarioRecord rec;
  // Unset without a context store. It is released at the end of EndRun, or with this struct when
  // the run leaves earlier.
  std::optional<context::Store::RunLease> lease;
  std::int64_t recover = 0;
  std::optional<Snapshot> snap;
  // Kept here rather than returned, so that a bad graph goes through EndRun and is recorded as a
  // failed run.
  std::optional<Error> graph_error;
  std::optional<BpmnProcessDto> graph;
  // Neither an error nor a graph with nodes is a valid case: the run then skips the walk and ends
  // DONE.
  bool walkable = false;
  // Where the walk starts: the entry nodes, or where the resumed run's
  // branches stood.
  WalkState start;
  // Ready once the RUNNING status is written (the end step's status comes
  // after it).
  std::shared_future<void> running;
};

// Does all the store work before the walk, with the scenario's run lock held. An error returned
// from here ends the run without EndRun, so no final status is written; that is why the RUNNING
// status is sent off only after every step that can fail.
Result<Activities::Begun> Activities::BeginRun(const Context& ctx, const ScenarioRunInput& in,
                                               const std::optional<RunScope>& parent,
                                               const std::optional<vars::Variables>& child_inputs,
                                               walk::RunShared& shared) const {
  const std::int64_t id = in.scenario_id;
  const std::optional<log::Logger>& logger = services_.logger;
  Begun b;

  // 3. The scenario.
  std::optional<ScenarioRecord> found;
  if (services_.scenarios) {
    ZEVU_ASSIGN_OR_RETURN(found, services_.scenarios->Get(ctx, id));
  }
  if (!found) return Fail("scenario " + std::to_string(id) + " not found");
  b.rec = std::move(*found);
  const ScenarioRecord& rec = b.rec;

  // 4. The scheduled flag: a child run inherits its parent's.
  const bool scheduled = parent ? parent->scheduled : in.scheduled;

  // A child's context entry is emptied and given its inputs under its own
  // run lock, before its lease: nothing of another run comes in between.
  context::Store* store = services_.context_store.get();
  if (child_inputs && store != nullptr) {
    store->Start(id);
    store->MergeVariables(id, *child_inputs);
  }
  if (store != nullptr) b.lease.emplace(store->BeginRun(id));

  // 5. A fresh run makes the previous run no longer resumable.
  b.recover = in.recover_run_id;
  const std::int64_t recover = b.recover;
  const RunHistory::AlsoInWrite stale = recover == 0 ? DiscardStaleSnapshot(ctx, id) : nullptr;

  // What the run's owner records with its beginning (durable::BeginMark),
  // with the stale snapshot's deletion, in the write of the run's row.
  const RunHistory::AlsoInWrite mark = durable::BeginMark(ctx);
  // The history store takes one function per write, so the two marks are chained: the deletion
  // first, then the owner's mark. With only one of them, or neither, the owner's mark is passed as
  // it is, null included.
  RunHistory::AlsoInWrite begun_mark = mark;
  if (stale) {
    begun_mark = [stale, mark](store::Tx& tx) -> Status {
      ZEVU_RETURN_IF_ERROR(stale(tx));
      if (mark) return mark(tx);
      return {};
    };
  }

  // 7. The snapshot to resume.
  if (recover != 0) {
    std::optional<Error> failed;
    const std::string n = std::to_string(recover);
    if (!services_.run_state) {
      failed = Error("scenario run " + n + ": run state store is not configured");
    } else if (Result<std::optional<Snapshot>> loaded = services_.run_state->Load(ctx, recover); !loaded) {
      failed = Wrap("load scenario run " + n + " state", loaded.error());
    } else if (!*loaded) {
      failed = Error("scenario run " + n + ": saved context not found");
    } else {
      b.snap = std::move(*loaded);
    }
    if (failed) {
      // The run's row is written and stays STARTED; the status is not
      // touched.
      if (services_.history) {
        ZEVU_RETURN_IF_ERROR(services_.history->InsertStart(ctx, id, rec.name, scheduled, nullptr, begun_mark));
      }
      return std::unexpected(*failed);
    }
  }

  // 12-14. The graph: the stored one, or the resumed run's own.
  std::string graph_text = rec.bpmn_process.value_or("");
  if (Result<std::optional<BpmnProcessDto>> parsed = ParseScenarioSchema(rec); !parsed) {
    b.graph_error = parsed.error();
  } else {
    b.graph = std::move(*parsed);
  }
  std::optional<Snapshot>& snap = b.snap;
  // The saved graph replaces the stored one, so an edit to the scenario since then does not shift
  // a resumed walk. A saved graph without nodes leaves the stored one in use. The text is switched
  // along with it, since the new snapshot is made from it.
  if (!b.graph_error && snap) {
    Result<std::optional<BpmnProcessDto>> saved = Snapshot::Schema(&*snap);
    if (!saved) {
      b.graph_error = Wrap("unmarshal saved bpmn", saved.error());
    } else if (HasNodes(*saved)) {
      b.graph = std::move(*saved);
      EnsureProcessLevelEdges(&*b.graph);
      graph_text = snap->initial_graph;
    }
  }
  b.walkable = !b.graph_error && HasNodes(b.graph);
  std::optional<BpmnProcessDto>& graph = b.graph;

  // A child of a run with chain {3} gets depth 1 and, for scenario 7, chain {3, 7}. The scenario's
  // own id is in the chain so that its descendants can detect a cycle back to it. The run id is
  // filled in once the row exists.
  shared.scope = RunScope{.scenario_id = id,
                          .scheduled = scheduled,
                          .depth = parent ? parent->depth + 1 : 0,
                          .chain = parent ? parent->chain : std::vector<std::int64_t>{}};
  shared.scope.chain.push_back(id);
  shared.graph_text = graph_text;

  // 19. Where the walk starts: the entry nodes, or where the resumed run's
  // branches stood.
  WalkState& start = b.start;
  GraphState saved_state;
  if (b.walkable && snap) {
    saved_state = Snapshot::Graph(&*snap);
    if (store != nullptr && snap->variables) store->MergeVariables(id, *snap->variables);
    if (saved_state.walk) {
      start = *saved_state.walk;
    } else {
      // A snapshot without its walk: the resume points of the node states.
      UuidSet done = saved_state.Done();
      UuidSet active = saved_state.Active();
      for (const std::string& uuid : ResumeEntryNodes(&*graph, done, active)) {
        start.strands.push_back(WalkStrand{.id = start.next_id++, .node = uuid});
      }
      for (const auto& [join, count] : ResumeJoinArrivals(&*graph, done)) {
        // Caps the arrivals one below the number of incoming edges, so a restored join is never
        // already full: with 3 edges, a count of 3 becomes 2 and a count of 1 stays 1.
        int incoming = static_cast<int>(IncomingSources(&*graph, join).size());
        start.joins.push_back(WalkJoin{join, 0, std::min(count, incoming - 1)});
      }
      // Points past the last entry node: with two entry nodes it is 2. The strands made above
      // already cover what is left to run.
      start.next_entry = static_cast<int>(EntryNodeUUIDs(&*graph).size());
    }
    {
      MutexLock lock(shared.joins_mu);
      for (const WalkJoin& j : start.joins) {
        // Joins with no arrivals, or a count the cap pushed below zero, get no entry.
        if (j.arrived > 0) shared.joins[{j.join, j.scope}] = j.arrived;
      }
    }
    for (const WalkStrand& s : start.strands) {
      if (s.after) continue;
      for (NodeStatus& n : saved_state.nodes) {
        if (n.uuid != s.node) continue;
        if (n.type == api::BpmnNodeType::kTimer) {
          // A timer keeps the start time it was first given instead of counting as interrupted, so
          // the time already waited is not lost.
          if (!n.started_at.empty() && (n.state == NodeState::kRunning || n.state == NodeState::kFailed)) {
            MutexLock lock(shared.timers_mu);
            shared.resumed_timers[s.node] = n.started_at;
          }
        } else if (n.state == NodeState::kRunning && !n.type.ends_with("_GATEWAY")) {
          // The step was cut off while it ran; it runs again from its
          // start, which the run's state and the log say.
          n.interrupted++;
          if (logger) {
            logger->Warn("scenario step was running when the run was cut off; it runs again",
                         {log::F("scenarioId", id), log::F("recoveredRunId", recover), log::F("node", n.uuid),
                          log::F("type", n.type)});
          }
        }
      }
    }
    // Strand ids handed out from here on follow those already in use, and start at 1 at the
    // lowest.
    shared.next_id = std::max<std::int64_t>(start.next_id, 1);
  }

  // 6, 17, 20. The run's row, its tracker and its first snapshot, saved
  // together (with the owner's mark of the run's beginning).
  std::int64_t run_id = 0;
  // Without a history store the run id stays 0 and no tracker is made, so the run leaves no
  // snapshot and EndRun skips completing a row.
  if (services_.history) {
    RunHistory::FirstSnapshot first;
    if (b.walkable && services_.run_state) {
      // Called by InsertStart with the new row's id, which the tracker needs. It borrows locals of
      // this function, so it may only be used during that call.
      first = [&](std::int64_t new_id) -> std::optional<Snapshot> {
        VariablesSource vars;
        if (services_.context_store) {
          vars = [s = services_.context_store, id] { return s->GetContextMap(id); };
        }
        shared.tracker =
            Tracker::New(services_.run_state, logger, std::move(vars), new_id, id, graph_text, SeedFromGraph(&*graph));
        if (!shared.tracker) return std::nullopt;
        if (writer_) shared.tracker->UseWriter(writer_);
        // Seeded from the graph first, then overlaid with the saved node and edge states. Those
        // and the walk's start must be set before the snapshot is taken, or the first one saved
        // could not be resumed from the right place.
        if (snap) shared.tracker->Restore(saved_state.nodes, saved_state.edges);
        shared.tracker->TrackWalk(start);
        return shared.tracker->TakeSnapshot();
      };
    }
    Result<std::int64_t> inserted = services_.history->InsertStart(ctx, id, rec.name, scheduled, first, begun_mark);
    if (!inserted) return std::unexpected(inserted.error());
    run_id = *inserted;
  }
  shared.scope.run_id = run_id;

  // 21. The resumed run's snapshot goes once the new one's first is saved.
  if (b.walkable && snap && services_.run_state) {
    // Uses a background context so that a cancel of the run at this moment does not leave the old
    // snapshot behind.
    if (Status r = services_.run_state->Delete(Context::Background(), recover); !r && logger) {
      logger->Warn("scenario run state delete", {log::F("runId", recover), log::Err(r.error())});
    }
  }

  // 8. RUNNING, written beside the walk's first step instead of before
  // it: the run's row and snapshot are what a resumed or restarted run
  // goes by, and the end step waits for this write before its own status.
  auto written = std::make_shared<std::promise<void>>();
  b.running = written->get_future().share();
  // Captures copies, since b is moved to the caller while this may still be waiting to run. An
  // empty previous status is reported as the created one.
  std::function<void()> running = [this, ctx = ctx.Detached(), rec = ScenarioRecord{.id = rec.id, .name = rec.name},
                                   previous = rec.status.empty() ? std::string(ScenarioStatus::kCreated) : rec.status,
                                   written] {
    // Fulfils the promise when the scope is left, whichever way that happens; without it EndRun
    // would wait forever.
    struct Ready {
      std::promise<void>& p;
      ~Ready() { p.set_value(); }
    } ready{*written};
    ApplyStatus(ctx, rec, ScenarioStatus::kRunning, previous, "");
  };
  // A refused task runs right here, so the promise is fulfilled in that case too.
  if (!runtime().Submit(running)) running();
  return b;
}

// Order matters throughout: wait for RUNNING, complete the row, tell the owner, write the final
// status, read the child's variables, then release the lease. Store failures are logged only; the
// result is that of the walk.
Result<int> Activities::EndRun(const Context& base, const Context& ctx, Begun& b, walk::RunShared& shared,
                               Status walked, bool is_child, vars::Variables* child_outputs) const {
  const std::int64_t id = b.rec.id;
  const std::int64_t run_id = shared.scope.run_id;
  const std::optional<log::Logger>& logger = services_.logger;
  if (b.running.valid()) b.running.wait();
  // A shut-down interrupts the run: nothing is recorded, so it stays
  // resumable like a run cut off by the end of the process.
  if (!walked) {
    // Asks base, not the run's own context, because a stop or a time limit acts on the latter.
    // Returning here also leaves the owner's end function uncalled and the scenario's status as it
    // was.
    std::optional<Error> why = base.Err();
    if (why && why->Is(durable::kErrWorkerStopped)) {
      if (logger) {
        logger->Info("scenario run interrupted by shut-down; it can be resumed",
                     {log::F("scenarioId", id), log::F("runId", run_id)});
      }
      return std::unexpected(walked.error());
    }
  }

  // Completion, with a context of its own so a stopped run still records
  // its end.
  Context bg = ctx.Detached();
  std::string_view state = RunState::kDone;
  std::string error_text;
  // A deadline becomes ERROR with its message, a cancel becomes CANCELED with no text, and
  // anything else is ERROR. A run that went over its time limit is thus told apart from one that
  // was stopped.
  if (!walked) {
    const Error& err = walked.error();
    if (err.Is(kErrDeadlineExceeded)) {
      state = RunState::kError;
      error_text = err.message();
    } else if (err.Is(kErrCanceled)) {
      state = RunState::kCanceled;
    } else {
      state = RunState::kError;
      error_text = err.message();
    }
  }
  if (state == RunState::kError && logger) {
    logger->Warn("scenario run failed",
                 {log::F("scenarioId", id), log::F("runId", run_id), log::F("error", error_text)});
  }
  // A run that ended DONE cannot be resumed: its snapshot goes with its
  // row's end, in the same write (or alone, when that write failed).
  const bool drop = state == RunState::kDone && shared.tracker;
  // Comes before the row is completed, so the tracker has let go of the snapshot by the time that
  // write deletes it.
  if (drop) shared.tracker->Forget();
  // What the run's owner records with its end goes in the same write.
  RunEndWrite owner;
  if (!is_child) {
    if (const RunEnd* end = bg.Value(kRunEndKey); end != nullptr && *end) {
      // The owner gets the message count or the walk's error, and answers with what to add to the
      // write and whom to tell afterwards.
      owner = (*end)(walked ? Result<int>(shared.messages.load()) : Result<int>(std::unexpected(walked.error())));
    }
  }
  bool dropped = false;
  bool committed = false;
  if (services_.history && run_id != 0) {
    if (Status r = services_.history->Complete(bg, run_id, state, drop, owner.write); !r) {
      if (logger) logger->Warn("scenario launch history", {log::F("runId", run_id), log::Err(r.error())});
    } else {
      dropped = drop;
      committed = static_cast<bool>(owner.write);
    }
  }
  if (drop && !dropped) shared.tracker->Discard(bg);
  // Called whether or not the write went through; committed is true only if the owner had a write
  // and the row's completion succeeded with it.
  if (owner.written) owner.written(committed);
  ApplyStatus(bg, b.rec, state, std::string(ScenarioStatus::kRunning), error_text);
  context::Store* store = services_.context_store.get();
  // Read before the lease and the run lock are released, so no later run of the scenario can have
  // changed the variables.
  if (child_outputs != nullptr && store != nullptr) {
    *child_outputs = store->GetContextMap(id).value_or(vars::Variables{});
  }
  b.lease.reset();
  if (!walked) return std::unexpected(walked.error());
  return shared.messages.load();
}

// Takes its arguments by value because the coroutine outlives the call that spawned it.
// child_outputs is the exception: the caller must keep it alive until the run completes.
co::Task<Result<int>> Activities::Run(Context base, ScenarioRunInput in, std::optional<RunScope> parent,
                                      std::optional<vars::Variables> child_inputs,
                                      vars::Variables* child_outputs) const {
  const std::int64_t id = in.scenario_id;
  const std::optional<log::Logger>& logger = services_.logger;
  Context ctx = WithScenarioUser(base, in);
  if (parent) {
    // Checked before the lock is asked for: the ancestors in the chain hold their locks until they
    // end, so a scenario nested in itself would wait for itself forever.
    if (std::find(parent->chain.begin(), parent->chain.end(), id) != parent->chain.end()) {
      co_return Fail(Error("sub-scenario cycle: scenario " + std::to_string(id) +
                               " is already running in this chain (" + ChainText(parent->chain, id) + ")",
                           Error(kErrSubScenarioCycle)));
    }
    // A run without a parent has depth 0 and skips this test; its direct child is tested as depth
    // 1.
    if (parent->depth + 1 > kMaxSubScenarioDepth) {
      co_return Fail(Error("sub-scenario nesting deeper than " + std::to_string(kMaxSubScenarioDepth) +
                               " is not allowed",
                           Error(kErrSubScenarioTooDeep)));
    }
  }

  // 2. The run lock, until the final status is written.
  std::shared_ptr<TurnLock> lock = LockOf(id);
  // Waits its turn without holding a thread. A failed wait returns before Unlock exists, so a lock
  // that was not obtained is not released.
  Status locked = co_await lock->Acquire(ctx);
  if (!locked) co_return std::unexpected(locked.error());
  struct Unlock {
    TurnLock& l;
    ~Unlock() { l.Release(); }
  } unlock{*lock};

  // Declared after unlock, as is begun, and so destroyed before it: a lease still held on an early
  // return is given up while the lock is still ours.
  walk::RunShared shared(services_, *this, *services_.conditions, runtime());
  Result<Begun> begun =
      co_await runtime().Blocking([&]() -> Result<Begun> { return BeginRun(ctx, in, parent, child_inputs, shared); });
  if (!begun) co_return std::unexpected(begun.error());
  Begun& b = *begun;

  // 10, 11. The run's context: stoppable, with the scenario's time limit.
  Context run_ctx = WithRunScope(ContextWithTracker(ctx, shared.tracker), shared.scope).WithCancel();
  std::uint64_t token;
  {
    MutexLock l(mu_);
    // The token marks the entry as this run's, so the clean-up after the walk removes only what
    // this run registered.
    token = ++next_token_;
    cancels_.insert_or_assign(id, Registered{run_ctx, token});
  }
  if (b.rec.timeout && !Trimmed(*b.rec.timeout).empty()) {
    // A limit that does not parse, or is zero or negative, means no limit; "PT90S" gives 90
    // seconds. The clock starts here, so time spent waiting for the lock does not count.
    if (Result<std::chrono::nanoseconds> limit = duration::ParseISO8601(*b.rec.timeout); limit && limit->count() > 0) {
      run_ctx = run_ctx.WithTimeout(std::chrono::duration_cast<Context::Clock::duration>(*limit));
    }
  }

  // Starts out as success, which is what a scenario without nodes ends with.
  Status walked;
  if (b.graph_error) {
    walked = std::unexpected(*b.graph_error);
  } else if (b.walkable) {
    std::vector<std::string> from;
    if (b.snap) {
      for (const WalkStrand& s : b.start.strands) from.push_back(s.node);
    } else {
      from = EntryNodeUUIDs(&*b.graph);
    }
    if (logger) {
      logger->Info("RunScenario BPMN graph",
                   {log::F("scenarioId", id), log::F("runId", shared.scope.run_id),
                    log::F("recoveredRunId", b.recover), log::Field{"entryNodes", JsonList(from)},
                    log::F("edgeCount", static_cast<int64_t>(b.graph->edges ? b.graph->edges->size() : 0))});
    }
    walk::Walk top(shared, &*b.graph, true);
    if (b.snap) {
      walked = co_await top.Resume(run_ctx, std::move(b.start.strands), b.start.next_entry);
    } else {
      walked = co_await top.Entries(run_ctx, 0);
    }
    // Checked only after a walk that succeeded, so a failed walk keeps its own error.
    if (walked) walked = walk::CheckJoins(shared, &*b.graph);
  }
  {
    MutexLock l(mu_);
    auto it = cancels_.find(id);
    if (it != cancels_.end() && it->second.token == token) cancels_.erase(it);
  }
  // Ends whatever still hangs on the run's context. EndRun is given base and ctx instead, so this
  // cancel is not mistaken for the run's outcome.
  run_ctx.Cancel();

  const bool is_child = parent.has_value();
  co_return co_await runtime().Blocking(
      [&]() -> Result<int> { return EndRun(base, ctx, b, shared, walked, is_child, child_outputs); });
}

}  // namespace zevu::workflow::engine

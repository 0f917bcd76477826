/*
 * Turns run state into JSON and back, and moves changes of a live run from memory to the store. A
 * change enters through Record or Apply, is merged by ApplyLocked under mu_, and gets a number
 * from seq_. WriteThrough, or the pair TakeUnwritten and Wrote, then copies the state under the
 * lock, composes the snapshot outside it and raises written_. The two write paths share writing_,
 * so they exclude one another, and both release waiting callbacks through DueLocked.
 */
#include "libs/workflow/engine/state.h"

#include <algorithm>
#include <ctime>

#include "libs/common/json/codec.h"
#include "libs/common/json/reader.h"
#include "libs/common/json/record.h"
#include "libs/common/json/writer.h"

namespace zevu::workflow::engine {

// Declared ahead of the field tables, which name members of these types (GraphState::nodes,
// WalkStrand::scopes) before the functions are defined further down. GraphState is not listed, as
// no table has a member of that type.
void WriteValue(json::Writer& w, const NodeStatus& v);
Status ReadValue(json::Reader& r, NodeStatus& v);
void WriteValue(json::Writer& w, const Edge& v);
Status ReadValue(json::Reader& r, Edge& v);
void WriteValue(json::Writer& w, const WalkScope& v);
Status ReadValue(json::Reader& r, WalkScope& v);
void WriteValue(json::Writer& w, const WalkStrand& v);
Status ReadValue(json::Reader& r, WalkStrand& v);
void WriteValue(json::Writer& w, const WalkJoin& v);
Status ReadValue(json::Reader& r, WalkJoin& v);
void WriteValue(json::Writer& w, const WalkState& v);
Status ReadValue(json::Reader& r, WalkState& v);

namespace {

// A text member left out when empty.
template <auto M>
constexpr json::FieldDesc NonEmpty(std::string_view key) {
  // The record arrives as an untyped pointer, so the lambda casts it back to the class that M
  // belongs to. It captures nothing, which lets the tables below be constexpr arrays of plain
  // function pointers.
  return {key, [](const void* p) { return !(static_cast<const json::record_internal::ClassOf<M>*>(p)->*M).empty(); },
          &json::record_internal::WriteAt<M>, &json::record_internal::ReadAt<M>};
}

// One table serves both writing and reading of a type, so a key is spelled in one place. Changing
// a key here also changes what can be read from snapshots already stored.
constexpr json::FieldDesc kNodeStatusFields[] = {
    json::Required<&NodeStatus::uuid>("uuid"),
    NonEmpty<&NodeStatus::type>("type"),
    json::Required<&NodeStatus::state>("state"),
    NonEmpty<&NodeStatus::started_at>("startedAt"),
    NonEmpty<&NodeStatus::finished_at>("finishedAt"),
    NonEmpty<&NodeStatus::error>("error"),
    {"interrupted", [](const void* p) { return static_cast<const NodeStatus*>(p)->interrupted != 0; },
     &json::record_internal::WriteAt<&NodeStatus::interrupted>,
     &json::record_internal::ReadAt<&NodeStatus::interrupted>},
};
constexpr json::FieldDesc kEdgeFields[] = {
    json::Required<&Edge::source_uuid>("sourceUuid"),
    json::Required<&Edge::target_uuid>("targetUuid"),
    json::Required<&Edge::state>("state"),
    NonEmpty<&Edge::evaluated_at>("evaluatedAt"),
    NonEmpty<&Edge::error>("error"),
};

constexpr json::FieldDesc kWalkScopeFields[] = {
    json::Required<&WalkScope::fork>("fork"),
    json::Required<&WalkScope::id>("id"),
    json::Required<&WalkScope::count>("count"),
};
constexpr json::FieldDesc kWalkStrandFields[] = {
    json::Required<&WalkStrand::id>("id"),
    json::Required<&WalkStrand::node>("node"),
    json::Required<&WalkStrand::after>("after"),
    {"scopes", [](const void* p) { return !static_cast<const WalkStrand*>(p)->scopes.empty(); },
     &json::record_internal::WriteAt<&WalkStrand::scopes>, &json::record_internal::ReadAt<&WalkStrand::scopes>},
};
constexpr json::FieldDesc kWalkJoinFields[] = {
    json::Required<&WalkJoin::join>("join"),
    json::Required<&WalkJoin::scope>("scope"),
    json::Required<&WalkJoin::arrived>("arrived"),
};
constexpr json::FieldDesc kWalkStateFields[] = {
    json::Required<&WalkState::strands>("strands"),
    json::Required<&WalkState::joins>("joins"),
    json::Required<&WalkState::next_entry>("nextEntry"),
    json::Required<&WalkState::next_id>("nextId"),
};

constexpr json::FieldDesc kGraphStateFields[] = {
    json::Required<&GraphState::nodes>("nodes"),
    {"edges", [](const void* p) { return !static_cast<const GraphState*>(p)->edges.empty(); },
     &json::record_internal::WriteAt<&GraphState::edges>, &json::record_internal::ReadAt<&GraphState::edges>},
    json::Optional<&GraphState::walk>("walk"),
};

// ContextWithTracker and TrackerFrom both use this one key; being in the unnamed namespace, it
// leaves other files to go through those two functions.
const ContextKey<std::shared_ptr<Tracker>> kTrackerKey{"run-state tracker"};

}  // namespace

void WriteValue(json::Writer& w, const NodeStatus& v) { json::WriteRecord(w, &v, kNodeStatusFields); }
Status ReadValue(json::Reader& r, NodeStatus& v) { return json::ReadRecord(r, &v, kNodeStatusFields, "NodeStatus"); }
void WriteValue(json::Writer& w, const Edge& v) { json::WriteRecord(w, &v, kEdgeFields); }
Status ReadValue(json::Reader& r, Edge& v) { return json::ReadRecord(r, &v, kEdgeFields, "Edge"); }
void WriteValue(json::Writer& w, const WalkScope& v) { json::WriteRecord(w, &v, kWalkScopeFields); }
Status ReadValue(json::Reader& r, WalkScope& v) { return json::ReadRecord(r, &v, kWalkScopeFields, "WalkScope"); }
void WriteValue(json::Writer& w, const WalkStrand& v) { json::WriteRecord(w, &v, kWalkStrandFields); }
Status ReadValue(json::Reader& r, WalkStrand& v) { return json::ReadRecord(r, &v, kWalkStrandFields, "WalkStrand"); }
void WriteValue(json::Writer& w, const WalkJoin& v) { json::WriteRecord(w, &v, kWalkJoinFields); }
Status ReadValue(json::Reader& r, WalkJoin& v) { return json::ReadRecord(r, &v, kWalkJoinFields, "WalkJoin"); }
void WriteValue(json::Writer& w, const WalkState& v) { json::WriteRecord(w, &v, kWalkStateFields); }
Status ReadValue(json::Reader& r, WalkState& v) { return json::ReadRecord(r, &v, kWalkStateFields, "WalkState"); }
void WriteValue(json::Writer& w, const GraphState& v) { json::WriteRecord(w, &v, kGraphStateFields); }
Status ReadValue(json::Reader& r, GraphState& v) { return json::ReadRecord(r, &v, kGraphStateFields, "GraphState"); }

std::string EncodeGraphState(const GraphState& g) {
  std::string out;
  json::Writer w(out);
  WriteValue(w, g);
  return out;
}

// Faults are not reported: empty text or a reader that does not start gives an empty state, and a
// fault later on gives the nodes and edges read up to there. A caller cannot tell an empty state
// from unreadable text.
GraphState DecodeGraphState(std::string_view text) {
  GraphState g;
  if (text.empty()) return g;
  json::Reader r(text);
  if (!r.Start()) return g;
  if (!ReadValue(r, g)) {
    // What was read before the fault stays, apart from a walk: a walk
    // read in part would resume a part of the run.
    g.walk.reset();
  }
  return g;
}

std::unordered_map<std::string, bool> GraphState::Done() const {
  std::unordered_map<std::string, bool> out;
  for (const NodeStatus& n : nodes) {
    if (n.state == NodeState::kDone) out[n.uuid] = true;
  }
  return out;
}

// A failed node counts as active along with a running one, while a pending node is in neither this
// map nor Done's. Only true is ever stored, so a missing key means no.
std::unordered_map<std::string, bool> GraphState::Active() const {
  std::unordered_map<std::string, bool> out;
  for (const NodeStatus& n : nodes) {
    if (n.state == NodeState::kRunning || n.state == NodeState::kFailed) out[n.uuid] = true;
  }
  return out;
}

GraphState Snapshot::Graph(const Snapshot* s) {
  if (s == nullptr) return {};
  return DecodeGraphState(s->state_graph);
}

// Three outcomes must be kept apart by callers: an error for a graph that does not decode, a
// success holding nothing when there is no snapshot or graph text, and a success holding the
// process.
Result<std::optional<BpmnProcessDto>> Snapshot::Schema(const Snapshot* s) {
  if (s == nullptr || s->initial_graph.empty()) return std::optional<BpmnProcessDto>();
  BpmnProcessDto p;
  ZEVU_RETURN_IF_ERROR(json::Decode(s->initial_graph, p));
  return std::optional<BpmnProcessDto>(std::move(p));
}

std::vector<NodeStatus> SeedFromGraph(const BpmnProcessDto* process) {
  std::vector<NodeStatus> out;
  if (process == nullptr || !process->nodes) return out;
  for (const BpmnNodeDto& n : *process->nodes) {
    // A status is found by its uuid later on, so a node without one could not be tracked and is
    // passed over.
    if (!n.uuid || n.uuid->empty()) continue;
    NodeStatus s;
    s.uuid = *n.uuid;
    if (n.type) s.type = n.type->str();
    s.state = std::string(NodeState::kPending);
    out.push_back(std::move(s));
  }
  return out;
}

// The offset is the one local time has at this very instant, so it follows daylight saving
// changes. If localtime_r fails the offset stays 0 and the time is given in UTC; if formatting
// fails the text is empty.
std::string StateTimeNow() {
  auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  std::int32_t offset = 0;
  if (localtime_r(&secs, &local) != nullptr) offset = static_cast<std::int32_t>(local.tm_gmtoff);
  Result<std::string> s = json::Time::FromSys(now, offset).Format();
  return s ? *s : std::string();
}

// Trackers should be made here rather than through the public constructor: WhenWritten and Wrote
// call shared_from_this, which needs a shared_ptr to own the object.
std::shared_ptr<Tracker> Tracker::New(std::shared_ptr<StateStore> store, std::optional<log::Logger> logger,
                                      VariablesSource vars, std::int64_t run_id, std::int64_t scenario_id,
                                      std::string initial_graph, std::vector<NodeStatus> seed) {
  if (!store || run_id == 0) return nullptr;
  return std::make_shared<Tracker>(std::move(store), std::move(logger), std::move(vars), run_id, scenario_id,
                                   std::move(initial_graph), std::move(seed));
}

Tracker::Tracker(std::shared_ptr<StateStore> store, std::optional<log::Logger> logger, VariablesSource vars,
                 std::int64_t run_id, std::int64_t scenario_id, std::string initial_graph, std::vector<NodeStatus> seed)
    : store_(std::move(store)),
      log_(std::move(logger)),
      vars_(std::move(vars)),
      run_id_(run_id),
      scenario_id_(scenario_id),
      initial_graph_(std::move(initial_graph)) {
  MutexLock lock(mu_);
  nodes_ = std::move(seed);
  // index_ maps a uuid to a position in nodes_, not to a pointer, so it stays valid when the
  // vector grows. This relies on nodes_ never being reordered or having elements removed.
  for (std::size_t i = 0; i < nodes_.size(); ++i) index_[nodes_[i].uuid] = i;
}

// Replaces the whole status except for an empty type or start time, which are taken from the old
// one. Finish time, error and interrupted count are not carried over, so a caller that wants to
// keep them must fill them in, as ApplyLocked does with the count.
void Tracker::UpsertLocked(NodeStatus status) {
  auto it = index_.find(status.uuid);
  if (it == index_.end()) {
    // The size is read before the push, so it is the position the new element is about to get; the
    // uuid is also used as a key before status is moved away.
    index_[status.uuid] = nodes_.size();
    nodes_.push_back(std::move(status));
    return;
  }
  NodeStatus& old = nodes_[it->second];
  if (status.type.empty()) status.type = old.type;
  if (status.started_at.empty()) status.started_at = old.started_at;
  old = std::move(status);
}

void Tracker::SetEdgeLocked(Edge edge) {
  for (Edge& e : edges_) {
    if (e.source_uuid == edge.source_uuid && e.target_uuid == edge.target_uuid) {
      e = std::move(edge);
      return;
    }
  }
  edges_.push_back(std::move(edge));
}

// The strands live in strands_ while walk_ holds the rest, so the two are joined here. Map order
// makes the list ascend by id, whatever order the strands were last changed in.
GraphState Tracker::CopyLocked() const {
  GraphState g{nodes_, edges_, std::nullopt};
  if (walk_) {
    WalkState w = *walk_;
    w.strands.reserve(strands_.size());
    for (const auto& [id, strand] : strands_) w.strands.push_back(strand);
    g.walk = std::move(w);
  }
  return g;
}

// A node saved as running or failed with a count of 0 is skipped and stays as it was seeded, so
// the resumed run treats it as not yet started. Edges are all taken over, whatever their state.
void Tracker::Restore(const std::vector<NodeStatus>& nodes, const std::vector<Edge>& edges) {
  MutexLock lock(mu_);
  for (const NodeStatus& n : nodes) {
    if (n.state == NodeState::kDone) {
      UpsertLocked(n);
    } else if (n.interrupted > 0) {
      // Only the count of a node that is to run again comes back.
      auto it = index_.find(n.uuid);
      if (it != index_.end()) {
        nodes_[it->second].interrupted = n.interrupted;
      } else {
        UpsertLocked(NodeStatus{
            .uuid = n.uuid, .type = n.type, .state = std::string(NodeState::kPending), .interrupted = n.interrupted});
      }
    }
  }
  for (const Edge& e : edges) SetEdgeLocked(e);
}

// Merges one change in a fixed order: node, edges, then walk. The text views in the change are
// copied into owned strings, so they need to live only until Record returns. Without an earlier
// TrackWalk the walk part is dropped, while node and edges still count.
void Tracker::ApplyLocked(const StateChange& c) {
  if (c.node == StateChange::Node::kStarted && !c.uuid.empty()) {
    NodeStatus st;
    st.uuid = std::string(c.uuid);
    st.type = std::string(c.type);
    st.state = std::string(NodeState::kRunning);
    st.started_at = c.started_at.empty() ? StateTimeNow() : std::string(c.started_at);
    // The fresh status starts with a count of 0, and UpsertLocked would store that, so the known
    // count is copied first.
    if (auto it = index_.find(st.uuid); it != index_.end()) st.interrupted = nodes_[it->second].interrupted;
    UpsertLocked(std::move(st));
  } else if (c.node == StateChange::Node::kFinished && !c.uuid.empty()) {
    NodeStatus st;
    auto it = index_.find(std::string(c.uuid));
    if (it != index_.end()) {
      // Starting from a copy keeps type, start time and interrupted count. A node finished without
      // ever being seeded or started is added with just its uuid, outcome and finish time.
      st = nodes_[it->second];
    } else {
      st.uuid = std::string(c.uuid);
    }
    st.state = std::string(c.error != nullptr ? NodeState::kFailed : NodeState::kDone);
    st.error = c.error != nullptr ? c.error->message() : std::string();
    st.finished_at = StateTimeNow();
    UpsertLocked(std::move(st));
  }
  for (const Edge& e : c.edges) SetEdgeLocked(e);
  if (!walk_) return;
  WalkState& w = *walk_;
  // Removal comes before setting, so an id named in both lists ends up present with its new value.
  for (std::int64_t id : c.remove) strands_.erase(id);
  for (const WalkStrand& put : c.put) strands_.insert_or_assign(put.id, put);
  // Counts are absolute, not increments: arrivals at one join and scope are sent as 1, then 2, and
  // the entry ends at 2, not 3. The same join under another scope has its own entry.
  for (const WalkJoin& j : c.joins) {
    auto it = std::find_if(w.joins.begin(), w.joins.end(),
                           [&](const WalkJoin& o) { return o.join == j.join && o.scope == j.scope; });
    if (j.arrived <= 0) {
      if (it != w.joins.end()) w.joins.erase(it);
    } else if (it == w.joins.end()) {
      w.joins.push_back(j);
    } else {
      it->arrived = j.arrived;
    }
  }
  if (c.next_entry) w.next_entry = *c.next_entry;
  // The counter never goes back, even if changes arrive out of order: with 7 held, a change
  // carrying 5 leaves 7. A lower value could hand out an id that a strand or split already has.
  // next_entry has no such guard and takes the last value given.
  if (c.next_id) w.next_id = std::max(w.next_id, *c.next_id);
}

std::uint64_t Tracker::Record(const StateChange& change) {
  MutexLock lock(mu_);
  ApplyLocked(change);
  return ++seq_;
}

// Both changes are applied under one lock and share one number, so no snapshot can hold the first
// without the second.
std::uint64_t Tracker::Record(const StateChange& first, const StateChange& then) {
  MutexLock lock(mu_);
  ApplyLocked(first);
  ApplyLocked(then);
  return ++seq_;
}

void Tracker::Apply(const Context& ctx, const StateChange& change) { WriteThrough(ctx, Record(change)); }

void Tracker::Apply(const Context& ctx, const StateChange& first, const StateChange& then) {
  WriteThrough(ctx, Record(first, then));
}

// Replaces any walk tracked before. The id is read before the strand is moved into the map, and
// the list is emptied so that CopyLocked does not add the strands to leftovers.
void Tracker::TrackWalk(WalkState walk) {
  MutexLock lock(mu_);
  strands_.clear();
  for (WalkStrand& s : walk.strands) {
    const std::int64_t id = s.id;
    strands_.insert_or_assign(id, std::move(s));
  }
  walk.strands.clear();
  walk_ = std::move(walk);
}

void Tracker::NodeStarted(const Context& ctx, std::string_view uuid, std::string_view type) {
  // ApplyLocked would ignore an empty uuid, but Apply would still take a number and write the
  // store for nothing.
  if (uuid.empty()) return;
  Apply(ctx, StateChange{.node = StateChange::Node::kStarted, .uuid = uuid, .type = type});
}

void Tracker::NodeFinished(const Context& ctx, std::string_view uuid, const Error* err) {
  if (uuid.empty()) return;
  Apply(ctx, StateChange{.node = StateChange::Node::kFinished, .uuid = uuid, .error = err});
}

void Tracker::EdgesEvaluated(const Context& ctx, const std::vector<Edge>& edges) {
  if (edges.empty()) return;
  Apply(ctx, StateChange{.edges = edges});
}

// Takes a new number though no node or edge changed, because WriteThrough returns at once for a
// state already written. With seq_ and written_ both at 4, the save asks for 5 and a write
// follows, which picks up the current variables.
void Tracker::Save(const Context& ctx) {
  std::uint64_t seq;
  {
    MutexLock lock(mu_);
    seq = ++seq_;
  }
  WriteThrough(ctx, seq);
}

// The walk is left out here, unlike in CopyLocked, so this result is not enough to resume a run
// from.
GraphState Tracker::Current() const {
  MutexLock lock(mu_);
  return GraphState{nodes_, edges_};
}

// Must be called without mu_ held: it encodes the whole graph and calls vars_, which is outside
// code. It reads only const members and the copy passed in, so it needs no lock.
Snapshot Tracker::Compose(const GraphState& copy) const {
  Snapshot s;
  s.run_id = run_id_;
  s.scenario_id = scenario_id_;
  s.initial_graph = initial_graph_;
  s.state_graph = EncodeGraphState(copy);
  s.updated_at = json::Time::Now();
  // Read after the state was taken: a snapshot never holds variables older
  // than its node states.
  if (vars_) s.variables = vars_();
  return s;
}

Snapshot Tracker::TakeSnapshot() {
  GraphState copy;
  {
    MutexLock lock(mu_);
    copy = CopyLocked();
    // Marks the state as written when it is handed out, not once it is stored. If seq_ is 3, a
    // WriteThrough for 3 that comes later returns without touching the store.
    written_ = std::max(written_, seq_);
  }
  return Compose(copy);
}

// Moves the callbacks out instead of running them, since they may call back into the tracker and
// mu_ is held here. upper_bound includes the written number itself: with waiters at 3, 4 and 6 and
// written_ at 4, those at 3 and 4 are taken and 6 stays.
std::vector<std::function<void()>> Tracker::DueLocked() {
  std::vector<std::function<void()>> due;
  auto end = discarded_ ? waiters_.end() : waiters_.upper_bound(written_);
  for (auto it = waiters_.begin(); it != end; ++it) due.push_back(std::move(it->second));
  waiters_.erase(waiters_.begin(), end);
  return due;
}

void Tracker::WriteThrough(const Context& ctx, std::uint64_t seq) {
  MutexLock lock(mu_);
  // One write of the run at a time; the state of a write already under
  // way may hold this one.
  while (writing_ && !discarded_ && written_ < seq) written_cv_.wait(lock.native());
  // Checked again after the wait, since the write that just ended may have covered this state, or
  // the tracker may have been discarded meanwhile.
  if (discarded_ || written_ >= seq) return;
  writing_ = true;
  // The write covers the newest state, not just the one asked for. If the caller wants 5 and seq_
  // is 8, state 8 is written, and threads waiting for 6 or 7 then return without a write of their
  // own.
  const std::uint64_t at = seq_;
  GraphState copy = CopyLocked();
  // The lock is released for the encoding and the store call, so other branches can go on
  // recording; writing_ alone keeps a second write out.
  lock.Unlock();
  Status r = store_->Save(ctx.Detached(), Compose(copy));
  if (!r) Warn("scenario run state save", r.error());
  lock.Lock();
  writing_ = false;
  // A failed write still counts as the newest attempt: an older state must
  // not take its place.
  written_ = std::max(written_, at);
  std::vector<std::function<void()>> due = DueLocked();
  lock.Unlock();
  written_cv_.notify_all();
  for (auto& fn : due) fn();
}

void Tracker::UseWriter(std::shared_ptr<StateWriter> writer) {
  MutexLock lock(mu_);
  writer_ = std::move(writer);
}

// Ends in one of four ways: the callback is queued behind a write under way, queued with the
// writer asked, queued and written on this thread when there is no writer, or run right here
// because nothing is left to wait for.
void Tracker::WhenWritten(std::uint64_t seq, std::function<void()> fn) {
  std::shared_ptr<StateWriter> writer;
  {
    MutexLock lock(mu_);
    if (!discarded_ && written_ < seq) {
      // Queued before the write below starts, so that whichever write covers seq finds it in
      // DueLocked. After this move fn is empty, and each path from here returns before the final
      // call.
      waiters_.emplace(seq, std::move(fn));
      // A write under way asks again once it ends (Wrote).
      if (writing_) return;
      writer = writer_;
      if (!writer) {
        lock.Unlock();
        WriteThrough(Context::Background(), seq);
        return;
      }
    }
  }
  if (writer) {
    writer->Want(shared_from_this());
    return;
  }
  fn();
}

// A result obliges the caller to call Wrote with its number, also after a failed save. Until then
// writing_ stays true, and WriteThrough for a newer state, Discard and Forget all block.
std::optional<Tracker::Unwritten> Tracker::TakeUnwritten() {
  Unwritten out;
  GraphState copy;
  {
    MutexLock lock(mu_);
    if (writing_ || discarded_ || seq_ <= written_) return std::nullopt;
    writing_ = true;
    // The number is taken under the same lock as the copy. A change recorded right after gets a
    // higher one, so Wrote does not release its waiters too early.
    out.seq = seq_;
    copy = CopyLocked();
  }
  out.snapshot = Compose(copy);
  return out;
}

void Tracker::Wrote(std::uint64_t seq, const Status& result) {
  if (!result) Warn("scenario run state save", result.error());
  std::vector<std::function<void()>> due;
  std::shared_ptr<StateWriter> again;
  {
    MutexLock lock(mu_);
    writing_ = false;
    written_ = std::max(written_, seq);
    due = DueLocked();
    // Waiters left over belong to states recorded during the write. After a write of 5 with
    // waiters at 5 and 7, the first is run and the writer is asked again for 7.
    if (!discarded_ && !waiters_.empty()) again = writer_;
  }
  written_cv_.notify_all();
  for (auto& fn : due) fn();
  if (again) again->Want(shared_from_this());
}

// Waits out a write under way before deleting, as a save landing after the delete would bring the
// snapshot back. discarded_ is set before the lock is released, so no new write can start in
// between. Waiting callbacks are released before the store is called, and a failed delete is only
// logged.
void Tracker::Discard(const Context& ctx) {
  std::vector<std::function<void()>> due;
  {
    MutexLock lock(mu_);
    while (writing_) written_cv_.wait(lock.native());
    discarded_ = true;
    due = DueLocked();
  }
  for (auto& fn : due) fn();
  Status r = store_->Delete(ctx.Detached(), run_id_);
  if (!r) Warn("scenario run state delete", r.error());
}

void Tracker::Forget() {
  std::vector<std::function<void()>> due;
  {
    MutexLock lock(mu_);
    while (writing_) written_cv_.wait(lock.native());
    discarded_ = true;
    due = DueLocked();
  }
  for (auto& fn : due) fn();
}

// Store failures end here: Apply and Save return nothing, so a run goes on even if its state could
// not be saved. Without a logger the failure leaves no trace.
void Tracker::Warn(std::string_view msg, const Error& err) const {
  if (log_) log_->Warn(msg, {log::F("runId", run_id_), log::Err(err)});
}

// One failed save does not stop the rest, and its status keeps its place, so result i belongs to
// snapshot i.
std::vector<Status> StateStore::SaveAll(const Context& ctx, const std::vector<Snapshot>& snapshots) {
  std::vector<Status> out;
  out.reserve(snapshots.size());
  for (const Snapshot& s : snapshots) out.push_back(Save(ctx, s));
  return out;
}

Context ContextWithTracker(const Context& ctx, std::shared_ptr<Tracker> tracker) {
  // A null tracker leaves the context as it is, so a tracker already in it can still be found.
  if (!tracker) return ctx;
  return ctx.WithValue(kTrackerKey, std::move(tracker));
}

// The pointer returned does not own the tracker; it must not be kept beyond the shared_ptr held
// for the context.
Tracker* TrackerFrom(const Context& ctx) {
  const std::shared_ptr<Tracker>* t = ctx.Value(kTrackerKey);
  return t != nullptr ? t->get() : nullptr;
}

// Ids are tried in the order given, so callers put the preferred run first. For ids 9, 4 and 2
// with snapshots for 4 and 2, the answer is 4, and 2 is not loaded.
Result<std::pair<std::int64_t, std::optional<Snapshot>>> FirstAvailableSnapshot(
    const Context& ctx, StateStore* store, const std::vector<std::int64_t>& run_ids) {
  using Answer = std::pair<std::int64_t, std::optional<Snapshot>>;
  if (store == nullptr) return Answer{0, std::nullopt};
  for (std::int64_t id : run_ids) {
    ZEVU_ASSIGN_OR_RETURN(std::optional<Snapshot> s, store->Load(ctx, id));
    if (s) return Answer{id, std::move(s)};
  }
  return Answer{0, std::nullopt};
}

}  // namespace zevu::workflow::engine

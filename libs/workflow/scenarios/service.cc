/*
 * Carries out the operations on a user's scenarios, scenario groups and runs by combining the
 * repository, the optional services in deps_ and the scenario client. A typical call resolves the
 * user, finds the row by id and owner, checks the input, writes, and turns the row into its view
 * with ToDto. Updates and renames go through Save, which adds a version snapshot where it can;
 * copies and imports go through InsertWithGraph, because their node ids depend on an id the store
 * has yet to give. RunScenario asks RecoverableRun for a snapshot to resume from and otherwise has
 * the client start a new run. The helpers at the top turn history rows and snapshots into views
 * and sort out a few store errors.
 */
#include "libs/workflow/scenarios/service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <unordered_map>
#include <utility>

#include "libs/common/base/text.h"
#include "libs/common/duration/paginate.h"
#include "libs/common/json/codec.h"
#include "libs/core/favorite/service.h"
#include "libs/core/user/service.h"
#include "libs/store/db.h"
#include "libs/store/errors.h"
#include "libs/workflow/durable/durable.h"
#include "libs/workflow/engine/graph.h"
#include "libs/workflow/engine/parallel.h"

namespace zevu::workflow::scenarios {
namespace {

// How many scenario ids one latest-run query binds.
constexpr std::size_t kLatestRunChunk = 500;

// The sentinel is kept as the cause, so a caller can still match kErrValidation by identity while
// the message names the detail, as in "validation error: name required".
Error Validation(std::string_view what) { return Error("validation error: " + std::string(what), Error(kErrValidation)); }

api::ScenarioGroupDto GroupDto(const GroupEntity& g) {
  return api::ScenarioGroupDto{.created = g.CreatedAt, .id = g.ID, .name = g.Name, .updated = g.UpdatedAt};
}

// Absent and empty both come out as no value, so the store never gets an empty timeout from the
// methods that use this.
std::optional<std::string> NonEmpty(const std::optional<std::string>& s) {
  if (!s || s->empty()) return std::nullopt;
  return s;
}

// The optional is always filled on success; it is there to fit the BpmnProcess field and the
// callback of InsertWithGraph, where no value means no graph.
Result<std::optional<std::string>> EncodeGraph(const api::BpmnProcessDto& graph) {
  auto text = json::Encode(graph);
  if (!text) return Fail(Wrap("marshal bpmn", text.error()));
  return std::optional<std::string>(std::move(*text));
}

// The view form of an instant: UTC to the second, "2025-03-01T14:05:09".
std::string ViewTime(const json::Time& t) {
  using namespace std::chrono;
  // floor rounds towards the past, unlike a cast, which rounds towards zero. Half a second before
  // the 1970 epoch becomes 23:59:59 of the day before, and the remainder taken from the day below
  // can't be negative.
  sys_seconds secs = floor<seconds>(t.ToSys());
  sys_days day = floor<days>(secs);
  year_month_day ymd(day);
  hh_mm_ss hms(secs - day);
  // The usual form takes 19 characters and a terminator; the spare room is for years with more
  // digits, and snprintf cuts off anything beyond the buffer.
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%04d-%02u-%02uT%02lld:%02lld:%02lld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long long>(hms.hours().count()), static_cast<long long>(hms.minutes().count()),
                static_cast<long long>(hms.seconds().count()));
  return buf;
}

// A stored time text in the view form; a text that is no RFC 3339 time is
// shown as it is.
std::string ViewTimeText(std::string_view text) {
  if (text.empty()) return {};
  auto t = json::Time::Parse(text);
  return t ? ViewTime(*t) : std::string(text);
}

// Decides by id first. A favourite with a resourcePath is judged by that path alone; only one
// without a path is matched by resourceName, which may hold either the id or the trimmed scenario
// name.
bool MarkedFavorite(const std::vector<api::Favorite>& favorites, const ScenarioEntity& s) {
  std::string id = std::to_string(s.ID);
  std::string name = TrimSpace(s.Name);
  for (const api::Favorite& f : favorites) {
    if (!f.type || f.type->str() != "SCENARIO") continue;
    if (f.resourcePath && !f.resourcePath->empty()) {
      if (*f.resourcePath == id) return true;
      // A path that names another scenario settles the matter. A favourite with path "12" and name
      // "orders" doesn't mark scenario 7, even if that one is called "orders" too.
      continue;
    }
    // The check for a blank name matters because a forced update can store one; without it, a
    // favourite whose resourceName is empty would match every such scenario.
    if (f.resourceName && (*f.resourceName == id || (!name.empty() && *f.resourceName == name))) return true;
  }
  return false;
}

api::ScenarioHistoryDto HistoryDto(const HistoryRow& r) {
  api::ScenarioHistoryDto d;
  d.id = r.id;
  d.name = r.scenario_name;
  d.state = api::ScenarioLaunchState(r.state);
  // A row with no launch type, or an empty one, is shown as started by the user.
  d.initiator = r.launch_type && !r.launch_type->empty() ? *r.launch_type : std::string("USER");
  d.startTime = ViewTimeText(r.start_time);
  d.creationTime = ViewTimeText(r.creation_time);
  if (r.end_time) d.endTime = ViewTimeText(*r.end_time);
  d.duration = r.duration_ms;
  return d;
}

// Leaves an empty text out of the view, so a node or edge without an error has no error field
// instead of a blank one.
std::optional<std::string> Present(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// What a recovered run resumes from, as the interface shows it.
api::ScenarioRunStateDto RunStateDto(const engine::Snapshot& snap, const HistoryRow& row) {
  api::ScenarioRunStateDto d;
  d.runId = row.id;
  d.scenarioId = row.scenario_id;
  d.state = api::ScenarioLaunchState(row.state);
  d.startTime = ViewTimeText(row.start_time);
  d.scenarioName = row.scenario_name;
  if (row.end_time) d.endTime = ViewTimeText(*row.end_time);
  // A zero time means the snapshot has no update time to show, so the field stays unset instead of
  // showing a made-up date.
  if (!snap.updated_at.IsZero()) d.updatedAt = ViewTime(snap.updated_at);
  if (snap.variables) {
    // The variables pass through JSON text to reach the view's map type. If either step fails they
    // are left out, and the rest of the view is still built.
    if (auto text = vars::ToJson(*snap.variables)) {
      std::map<std::string, api::AnyJson> vars;
      if (json::Decode(*text, vars)) d.variables = std::move(vars);
    }
  }
  // Both the result and the graph inside it must be there. Without a graph the view still lists
  // the node states, but has no edges and no resume nodes.
  if (auto graph = engine::Snapshot::Schema(&snap); graph && *graph) {
    // This has to come before the graph is moved into the view: the edge list and the resume nodes
    // further down are both worked out from d.initialGraph.
    engine::EnsureProcessLevelEdges(&**graph);
    d.initialGraph = std::move(**graph);
  }
  engine::GraphState state = engine::Snapshot::Graph(&snap);
  api::ScenarioRunGraphStateDto graph_state;
  // Creates the list up front, so a snapshot without node states yields an empty list and not a
  // missing one.
  graph_state.nodes.emplace();
  for (const engine::NodeStatus& n : state.nodes) {
    api::ScenarioRunNodeStateDto nd;
    nd.uuid = n.uuid;
    nd.state = api::ScenarioRunNodeState(n.state);
    if (!n.type.empty()) nd.type = api::BpmnNodeType(n.type);
    nd.error = Present(n.error);
    if (!n.started_at.empty()) nd.startedAt = ViewTimeText(n.started_at);
    if (!n.finished_at.empty()) nd.finishedAt = ViewTimeText(n.finished_at);
    graph_state.nodes->push_back(std::move(nd));
  }
  // The walk follows the edges of the graph, not those recorded in the snapshot. An edge with no
  // recorded state therefore still appears, as NONE, and a recorded edge that the graph lacks does
  // not.
  if (d.initialGraph && d.initialGraph->edges) {
    std::vector<api::ScenarioRunEdgeStateDto> edges;
    for (const api::BpmnEdgeDto& e : *d.initialGraph->edges) {
      std::string src(engine::Trimmed(e.sourceRef.value_or("")));
      std::string dst(engine::Trimmed(e.targetRef.value_or("")));
      // An edge without both ends can't be paired with a recorded state, so it is dropped from the
      // view.
      if (src.empty() || dst.empty()) continue;
      api::ScenarioRunEdgeStateDto ed;
      ed.sourceUuid = src;
      ed.targetUuid = dst;
      ed.state = api::ScenarioRunEdgeState("NONE");
      // Edges are paired by their two node ids. If the graph has two edges between the same nodes,
      // both show the first recorded state for that pair.
      auto found = std::find_if(state.edges.begin(), state.edges.end(), [&](const engine::Edge& x) {
        return x.source_uuid == src && x.target_uuid == dst;
      });
      if (found != state.edges.end()) {
        ed.state = api::ScenarioRunEdgeState(found->state);
        if (!found->evaluated_at.empty()) ed.evaluatedAt = ViewTimeText(found->evaluated_at);
        ed.error = Present(found->error);
      }
      edges.push_back(std::move(ed));
    }
    if (!edges.empty()) graph_state.edges = std::move(edges);
  }
  d.stateGraph = std::move(graph_state);
  // Needs the graph as well as the recorded state: the entry points follow from which nodes are
  // done and which were active when the snapshot was taken.
  if (d.initialGraph) {
    d.resumeNodes = engine::ResumeEntryNodes(&*d.initialGraph, state.Done(), state.Active());
  }
  return d;
}

// The errors of the version service as the interface operations answer
// them: a version service without its store is no version service.
Error VersionError(const Error& e) {
  if (e.Is(kErrVersionStorageNotConfigured)) return Error(kErrNotImplemented);
  return e;
}

// A write that the store refused for the owner's unique names: another
// scenario of the user has that name.
bool NameTaken(const Error& e) {
  constexpr int kSqliteConstraintUnique = 2067;  // SQLITE_CONSTRAINT_UNIQUE
  // Finds the SQLite code carried by the error; an error without one gives null and counts as some
  // other failure.
  const store::SqliteCode* code = e.Find<store::SqliteCode>();
  // The extended code is needed to tell the cause. The plain constraint code, 19, also covers
  // foreign key and not-null failures; 2067 is 19 + 8 * 256, the unique case alone.
  return code != nullptr && code->extended == kSqliteConstraintUnique;
}

}  // namespace

// user_rows_ takes its database from deps_, since the parameter has been moved from by then. This
// relies on deps_ being declared before user_rows_ in the class: members are initialised in
// declaration order, whatever the order written here.
Service::Service(Deps deps) : deps_(std::move(deps)), user_rows_(deps_.scenarios.db()) {
  if (!deps_.client) deps_.client = std::make_shared<NoopContextClient>();
}

// deps_.users is used without a test, so it must be set whenever an operation that needs the user
// is called.
Result<std::int64_t> Service::UserID(const Context& ctx) const {
  ZEVU_ASSIGN_OR_RETURN(store::repository::UserEntity user, deps_.users->GetUser(ctx));
  return user.ID;
}

Result<ScenarioEntity> Service::Owned(const Context& ctx, std::int64_t id, std::int64_t user_id) const {
  ZEVU_ASSIGN_OR_RETURN(std::optional<ScenarioEntity> s, deps_.scenarios.FindScenarioByIDAndUserID(ctx, id, user_id));
  if (!s) return Fail(kErrScenarioNotFound);
  return std::move(*s);
}

// Called before a group id is stored on a scenario, so that a scenario can't be put into a group
// its owner doesn't have.
Status Service::CheckGroup(const Context& ctx, std::int64_t group_id, std::int64_t user_id) const {
  ZEVU_ASSIGN_OR_RETURN(std::optional<GroupEntity> g, deps_.scenarios.FindGroupByIDAndUserID(ctx, group_id, user_id));
  if (!g) return Fail(kErrGroupNotFound);
  return {};
}

// Builds the view from the row and three further sources: the decoded graph, the author's row and
// the current version. An error from any of them fails the conversion, and with it a listing that
// includes the scenario; a missing author row merely leaves the login unset.
Result<api::ScenarioDto> Service::ToDto(const Context& ctx, const ScenarioEntity& s) const {
  api::ScenarioDto d;
  d.status = api::ScenarioStatus(s.Status);
  if (s.BpmnProcess && !s.BpmnProcess->empty()) {
    api::BpmnProcessDto graph;
    if (Status st = json::Decode(*s.BpmnProcess, graph); !st) return Fail(Wrap("unmarshal bpmn", st.error()));
    d.schema = std::move(graph);
  }
  d.validated = s.Validated;
  d.groupId = s.GroupID;
  ZEVU_ASSIGN_OR_RETURN(std::optional<store::repository::UserEntity> author, user_rows_.FindByID(ctx, s.AuthorID));
  if (author) d.authorLogin = author->Login;
  ZEVU_ASSIGN_OR_RETURN(d.startVariables, api::UnmarshalStartVariables(s.StartVariables));
  if (deps_.versions) {
    auto version = deps_.versions->CurrentVersion(ctx, s);
    // A version service without its store is treated like no version service: the version is left
    // out. Other errors are passed on, and a scenario with no current version just has the field
    // unset.
    if (!version && !version.error().Is(kErrVersionStorageNotConfigured)) return Fail(version.error());
    if (version && *version) d.version = std::move(**version);
  }
  d.timeout = s.Timeout;
  d.id = s.ID;
  d.name = s.Name;
  d.maxVersions = s.MaxVersions;
  return d;
}

// Looks up by id alone, without the owner. Call it only once ownership is settled, as its callers
// do: they have either passed Owned or just inserted the row for this user. Reading again lets the
// answer show what was stored, including a graph written during the insert.
Result<api::ScenarioDto> Service::Reread(const Context& ctx, std::int64_t id) const {
  auto s = deps_.scenarios.FindScenarioByID(ctx, id);
  if (!s || !*s) return Fail(kErrScenarioNotFound);
  return ToDto(ctx, **s);
}

// Hands the row update to the version service as a callback, so that the update and its snapshot
// are stored together. If that service has no store, the same callback is run directly and the
// scenario is saved without a version.
Status Service::Save(const Context& ctx, ScenarioEntity& s, bool force) const {
  auto write = [&](const ScenarioEntity& e) -> Status {
    Status st = deps_.scenarios.UpdateScenario(ctx, e);
    // Neither UpdateScenario nor RenameScenario looks for a clash of names beforehand, so the
    // store's refusal is what reports a taken name. Being inside the callback, the translation
    // serves both ways of saving.
    if (!st && NameTaken(st.error())) return Fail(kErrScenarioAlreadyExists);
    return st;
  };
  if (deps_.versions) {
    Status st = deps_.versions->SaveWithSnapshot(ctx, s, force, write);
    // Success and every failure but the missing version store end here; only that one falls
    // through to the plain write.
    if (st || !st.error().Is(kErrVersionStorageNotConfigured)) return st;
    if (deps_.logger) {
      deps_.logger->Warn("scenario version snapshot skipped", {log::F("scenarioId", s.ID), log::Err(st.error())});
    }
  }
  return write(s);
}

Status Service::InsertWithGraph(const Context& ctx, ScenarioEntity& s, std::optional<api::BpmnProcessDto> graph,
                                std::int64_t graph_scenario_id) const {
  // The callback runs once the store knows the new id, because the node ids of the graph carry the
  // scenario id. It renames the graph in place, from graph_scenario_id to the new id, and only
  // then encodes it; with no graph it returns no value.
  return deps_.scenarios.InsertScenarioWithGraph(
      ctx, s, [&](std::int64_t id) -> Result<std::optional<std::string>> {
        if (!graph) return std::optional<std::string>();
        RenameNodeIDs(&*graph, graph_scenario_id, id);
        return EncodeGraph(*graph);
      });
}

// ---- groups ----------------------------------------------------------------

Result<std::vector<api::ScenarioGroupDto>> Service::GetScenarioGroups(const Context& ctx) const {
  ZEVU_ASSIGN_OR_RETURN(std::int64_t uid, UserID(ctx));
  ZEVU_ASSIGN_OR_RETURN(std::vector<GroupEntity> groups, deps_.scenarios.ListGroupsByUserID(ctx, uid));
  std::vector<api::ScenarioGroupDto> out;
  out.reserve(groups.size());
  for (const GroupEntity& g : groups) out.push_back(GroupDto(g));
  return out;
}

Result<api::ScenarioGroupDto> Service::CreateScenarioGroup(const Context& ctx, std::string_view name) const {
  // Trimming comes before both checks and the insert, so " orders " and "orders" count as the same
  // name and the trimmed form is stored.
  std::string trimmed = TrimSpace(name);
  if (trimmed.empty()) return Fail(kErrGroupNameBlank);
  ZEVU_ASSIGN_OR_RETURN(std::int64_t uid, UserID(ctx));
  ZEVU_ASSIGN_OR_RETURN(bool taken, deps_.scenarios.ExistsGroupNameForUser(ctx, uid, trimmed));
  if (taken) return Fail(kErrGroupAlreadyExists);
  // One instant serves both fields, so a new group shows equal creation and update times.
  json::Time now = NowUTC();
  GroupEntity g{.UserID = uid, .Name = trimmed, .CreatedAt = now, .UpdatedAt = now};
  ZEVU_RETURN_IF_ERROR(deps_.scenarios.InsertGroup(ctx, g));
  return GroupDto(g);
}

Result<api::ScenarioGroupDto> Service::RenameScenarioGroup(const Context& ctx, std::int64_t id,
                                                           std::string_view name) const {
  std::string trimmed = TrimSpace(name);
  if (trimmed.empty()) return Fail(kErrGroupNameBlank);
  ZEVU_ASSIGN_OR_RETURN(std::int64_t uid, UserID(ctx));
  ZEVU_ASSIGN_OR_RETURN(std::optional<GroupEntity> g, deps_.scenarios.FindGroupByIDAndUserID(ctx, id, uid));
  if (!g) return Fail(kErrGroupNotFound);
  // The group's own id goes along with the name, so that keeping its present name isn't taken for
  // a clash with itself.
  ZEVU_ASSIGN_OR_RETURN(bool taken, deps_.scenarios.ExistsGroupNameForUser(ctx, uid, trimmed, id));
  if (taken) return Fail(kErrGroupAlreadyExists);
  json::Time now = NowUTC();
  if (Status st = deps_.scenarios.UpdateGroupName(ctx, id, uid, trimmed, now); !st) {
    // The group may be deleted between the lookup above and this update; the caller then gets the
    // same answer as if it had never been found.
    if (st.error().Is(store::kErrNotFound)) return Fail(kErrGroupNotFound);
    return Fail(st.error());
  }
  g->Name = trimmed;
  g->UpdatedAt = now;
  return GroupDto(*g);
}

Status Service::DeleteScenarioGroup(const Context& ctx, std::int64_t id, std::optional<bool> force) const {
  ZEVU_ASSIGN_OR_RETURN(std::int64_t uid, UserID(ctx));
  ZEVU_RETURN_IF_ERROR(CheckGroup(ctx, id, uid));
  ZEVU_ASSIGN_OR_RETURN(std::int64_t count, deps_.scenarios.CountScenariosInGroup(ctx, id));
  if (count > 0) {
    // An absent force counts as false.
    if (!force.value_or(false)) return Fail(kErrGroupNotEmpty);
    ZEVU_ASSIGN_OR_RETURN(std::vector<std::int64_t> ids, deps_.scenarios.ListScenarioIDsByGroupID(ctx, id));
    // Each scenario goes through DeleteScenario, which repeats the owner and running checks and
    // removes the schedules. With ids 4, 5 and 6 and 5 running, 4 is deleted, and 5, 6 and the
    // group stay.
    for (std::int64_t sid : ids) ZEVU_RETURN_IF_ERROR(DeleteScenario(ctx, sid));
  }
  if (Status st = deps_.scenarios.DeleteGroup(ctx, id, uid); !st) {
    if (st.error().Is(store::kErrNotFound)) return Fail(kErrGroupNotFound);
    return Fail(st.error());
  }
  return {};
}

// ---- scenarios -------------------------------------------------------------

Result<api::ScenarioResponseDto> Service::GetScenarios(const Context& ctx, const ListQuery& q) const {
  ZEVU_ASSIGN_OR_RETURN(std::int64_t uid, UserID(ctx));
  std::vector<api::Favorite> favorites;
  // Without a favourites service the list stays empty, every scenario is marked as no favourite,
  // and a listing of favourites only comes out empty.
  if (deps_.favorites) {
    ZEVU_ASSIGN_OR_RETURN(favorites, deps_.favorites->GetFavorites(ctx, std::nullopt, std::string("SCENARIO")));
  }
  ZEVU_ASSIGN_OR_RETURN(std::vector<ScenarioEntity> rows, deps_.scenarios.ListByUserID(ctx, uid, q.group_id, q.search));
  std::unordered_map<std::int64_t, std::string> latest;
  if (deps_.history && !rows.empty()) {
    // The ids are bound in chunks to keep each query within a fixed size. With 1200 rows the
    // queries take rows 0 to 499, 500 to 999 and 1000 to 1199; the min stops the last one at the
    // end.
    for (std::size_t b = 0; b < rows.size(); b += kLatestRunChunk) {
      std::vector<std::int64_t> ids;
      for (std::size_t i = b; i < std::min(rows.size(), b + kLatestRunChunk); ++i) ids.push_back(rows[i].ID);
      ZEVU_ASSIGN_OR_RETURN(std::vector<HistoryRow> runs, deps_.history->ListLatestRunPerScenario(ctx, ids));
      for (HistoryRow& r : runs) latest[r.scenario_id] = std::move(r.state);
    }
  }
  // Two lists instead of a sort keep the repository's order among the favourites and among the
  // others.
  std::vector<api::ScenarioDto> favs, rest;
  for (const ScenarioEntity& s : rows) {
    ZEVU_ASSIGN_OR_RETURN(api::ScenarioDto d, ToDto(ctx, s));
    d.isFavorite = MarkedFavorite(favorites, s);
    if (auto it = latest.find(s.ID); it != latest.end()) d.lastRunState = api::ScenarioLaunchState(it->second);
    (*d.isFavorite ? favs : rest).push_back(std::move(d));
  }
  std::vector<api::ScenarioDto> items = std::move(favs);
  if (!q.only_favorites.value_or(false)) std::move(rest.begin(), rest.end(), std::back_inserter(items));
  // An absent or empty list of states filters nothing.
  if (q.states && !q.states->empty()) {
    // A scenario that has never run has no state and is removed by any filter. The same holds for
    // all scenarios when there is no history.
    std::erase_if(items, [&](const api::ScenarioDto& d) {
      return !d.lastRunState ||
             std::find(q.states->begin(), q.states->end(), *d.lastRunState) == q.states->end();
    });
  }
  api::ScenarioResponseDto out;
  out.pageCount = 1;
  // Paging comes last, because favourites and run states are known only after the rows are read;
  // cut earlier, pages would come out short and the page count wrong. Both values must be given
  // and per_page be above 0, or everything is returned as one page. A page below 1 is read as page
  // 1, and an empty result still counts one page.
  if (q.page && q.per_page && *q.per_page > 0) {
    const duration::PageRange r = duration::WindowOf(items.size(), std::max<std::int64_t>(*q.page, 1), *q.per_page);
    out.pageCount = std::max<std::int64_t>(1, r.pages);
    items = duration::TakeRange(std::move(items), r);
  }
  out.items = std::move(items);
  return out;
}

Result<api::ScenarioDto> Service::GetScenario(const Context& ctx, std::int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(std::int64_t uid, UserID(ctx));
  ZEVU_ASSIGN_OR_RETURN(ScenarioEntity s, Owned(ctx, id, uid));
  return ToDto(ctx, s);
}

Result<api::ScenarioDto> Service::AddScenario(const Context& ctx, std::string_view name,
                                              std::optional<std::int64_t> group_id, std::optional<std::string> timeout,
                                              std::optional<std::int64_t> max_versions) const {
  ZEVU_ASSIGN_OR_RETURN(std::int64_t uid, UserID(ctx));
  std::string trimmed = TrimSpace(name);
  if (trimmed.empty()) return Fail(kErrValidation);
  ZEVU_ASSIGN_OR_RETURN(bool taken, deps_.scenarios.ExistsByNameAndUserID(ctx, trimmed, uid));
  if (taken) return Fail(kErrScenarioAlreadyExists);
  if (group_id) ZEVU_RETURN_IF_ERROR(CheckGroup(ctx, *group_id, uid));
  // The limit is required here and must lie between 10 and 99, both included: 9, 100 and an absent
  // value are all refused.
  if (!max_versions || *max_versions < 10 || *max_versions > 99) return Fail(kErrMaxVersionsIncorrect);
  ScenarioEntity s{.Name = trimmed,
                   .UserID = uid,
                   .AuthorID = uid,
                   .GroupID = group_id,
                   .Timeout = NonEmpty(timeout),
                   .CreationDate = NowUTC(),
                   .MaxVersions = *max_versions};
  ZEVU_RETURN_IF_ERROR(deps_.scenarios.InsertScenario(ctx, s));
  return ToDto(ctx, s);
}

// Applies only the fields the body has and leaves the others as stored. A group id or version
// limit in the body is not taken over; RenameScenario changes those, and MoveScenario the group.
Result<api::ScenarioDto> Service::UpdateScenario(const Context& ctx, const std::optional<api::ScenarioDto>& body,
                                                 bool force) const {
  ZEVU_ASSIGN_OR_RETURN(std::int64_t uid, UserID(ctx));
  if (!body || !body->id) return Fail(kErrValidation);
  ZEVU_ASSIGN_OR_RETURN(ScenarioEntity s, Owned(ctx, *body->id, uid));
  std::string name = body->name ? TrimSpace(*body->name) : s.Name;
  // The name is trimmed again because it may be the stored one, which an earlier forced update
  // could have left blank.
  bool valid = !TrimSpace(name).empty();
  if (!valid && !force) return Fail(Validation("name required"));
  s.Name = name;
  // An absent timeout keeps the stored one, while an empty one clears it.
  if (body->timeout) s.Timeout = NonEmpty(body->timeout);
  if (body->status) s.Status = body->status->str();
  if (body->schema) {
    ZEVU_ASSIGN_OR_RETURN(s.BpmnProcess, EncodeGraph(*body->schema));
  }
  if (body->startVariables) {
    // Without force, refused variables end the update before anything is written. With force they
    // are stored all the same, and the scenario loses its validated mark, which DeployIfValidated
    // goes by.
    if (Status st = api::ValidateStartVariables(body->startVariables); !st) {
      if (!force) return Fail(st.error());
      valid = false;
    }
    ZEVU_ASSIGN_OR_RETURN(s.StartVariables, api::MarshalStartVariables(body->startVariables));
  }
  // Set anew on each update, so a forced save with a blank name turns the mark off even if it was
  // on before.
  s.Validated = valid;
  ZEVU_RETURN_IF_ERROR(Save(ctx, s, force));
  return Reread(ctx, s.ID);
}

Result<api::ScenarioDto> Service::RenameScenario(const Context& ctx, std::int64_t id, std::string_view name,
                                                 std::optional<std::string> timeout,
                                                 std::optional<std::int64_t> group_id,
                                                 std::optional<std::int64_t> max_versions, bool force) const {
  ZEVU_ASSIGN_OR_RETURN(std::int64_t uid, UserID(ctx));
  std::string trimmed = TrimSpace(name);
  if (trimmed.empty()) return Fail(kErrScenarioNameRequired);
  ZEVU_ASSIGN_OR_RETURN(ScenarioEntity s, Owned(ctx, id, uid));
  s.Name = trimmed;
  if (timeout) s.Timeout = NonEmpty(timeout);
  if (group_id) ZEVU_RETURN_IF_ERROR(CheckGroup(ctx, *group_id, uid));
  // Assigned even when no group is given: a rename without a group id takes the scenario out of
  // its group. Timeout and version limit behave differently and keep their stored values when
  // absent.
  s.GroupID = group_id;
  if (max_versions) s.MaxVersions = *max_versions;
  ZEVU_RETURN_IF_ERROR(Save(ctx, s, force));
  return ToDto(ctx, s);
}

Result<api::ScenarioDto> Service::MoveScenario(const Context& ctx, std::int64_t id, std::int64_t group_id) const {
  ZEVU_ASSIGN_OR_RETURN(std::int64_t uid, UserID(ctx));
  ZEVU_RETURN_IF_ERROR(CheckGroup(ctx, group_id, uid));
  ZEVU_ASSIGN_OR_RETURN(ScenarioEntity s, Owned(ctx, id, uid));
  s.GroupID = group_id;
  // Writes the row directly and not through Save, so a move asks for no version snapshot.
  ZEVU_RETURN_IF_ERROR(deps_.scenarios.UpdateScenario(ctx, s));
  return ToDto(ctx, s);
}

Status Service::DeleteScenario(const Context& ctx, std::int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(std::int64_t uid, UserID(ctx));
  ZEVU_ASSIGN_OR_RETURN(ScenarioEntity s, Owned(ctx, id, uid));
  // A running scenario is refused before its schedules are touched, so the refusal changes
  // nothing.
  if (s.Status == kStatusRunning) return Fail(kErrScenarioRunning);
  // The schedules go first, so that none is left pointing at a scenario that no longer exists.
  ZEVU_RETURN_IF_ERROR(deps_.scenarios.DeleteSchedulesByScenarioID(ctx, id));
  return deps_.scenarios.DeleteScenario(ctx, id);
}

Result<api::ScenarioDto> Service::CopyScenario(const Context& ctx, std::int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(std::int64_t uid, UserID(ctx));
  ZEVU_ASSIGN_OR_RETURN(ScenarioEntity src, Owned(ctx, id, uid));
  // Read without a group or search filter, since the new name must be free among all the user's
  // scenarios and not just those of one group.
  ZEVU_ASSIGN_OR_RETURN(std::vector<ScenarioEntity> mine, deps_.scenarios.ListByUserID(ctx, uid, std::nullopt, {}));
  std::set<std::string> names;
  for (const ScenarioEntity& s : mine) names.insert(s.Name);
  // Copying "orders" gives "orders (copy)", and copying it again gives "orders (copy) copy". The
  // loop ends because each round makes the name longer and the set is finite.
  std::string name = src.Name + " (copy)";
  while (names.contains(name)) name += " copy";
  std::optional<api::BpmnProcessDto> graph;
  if (src.BpmnProcess && !src.BpmnProcess->empty()) {
    api::BpmnProcessDto g;
    if (Status st = json::Decode(*src.BpmnProcess, g); !st) return Fail(Wrap("unmarshal bpmn", st.error()));
    graph = std::move(g);
  }
  // Status and the validated mark are deliberately not among the copied fields; they keep the
  // entity's defaults, so the copy doesn't count as running because its source is.
  ScenarioEntity copy{.Name = name,
                      .UserID = uid,
                      .AuthorID = uid,
                      .GroupID = src.GroupID,
                      .Timeout = src.Timeout,
                      .CreationDate = NowUTC(),
                      .StartVariables = src.StartVariables,
                      .MaxVersions = src.MaxVersions};
  ZEVU_RETURN_IF_ERROR(InsertWithGraph(ctx, copy, std::move(graph), src.ID));
  return Reread(ctx, copy.ID);
}

Result<api::ScenarioDto> Service::ImportScenario(const Context& ctx, std::string_view name,
                                                 const std::optional<api::ScenarioImportRequest>& body) const {
  ZEVU_ASSIGN_OR_RETURN(std::int64_t uid, UserID(ctx));
  std::string trimmed = TrimSpace(name);
  if (trimmed.empty() || !body || !body->scenario) return Fail(kErrValidation);
  const api::ScenarioImportDto& in = *body->scenario;
  ZEVU_ASSIGN_OR_RETURN(bool taken, deps_.scenarios.ExistsByNameAndUserID(ctx, trimmed, uid));
  if (taken) return Fail(kErrScenarioAlreadyExists);
  if (in.groupId) ZEVU_RETURN_IF_ERROR(CheckGroup(ctx, *in.groupId, uid));
  // Comes before the first write, so a refused document leaves nothing to take back.
  ZEVU_RETURN_IF_ERROR(CheckImport(in, deps_.import_limits));
  // An import starts no run: a status of a run that was under way where
  // the file came from would leave the scenario running forever here.
  std::string status = in.status && !in.status->empty() ? in.status->str() : std::string(kStatusCreated);
  if (status == kStatusRunning) status = kStatusCreated;
  // A missing validated mark counts as not validated, which also means no deploy below. A missing
  // version limit becomes 10, the lowest that AddScenario accepts.
  ScenarioEntity s{.Name = trimmed,
                   .UserID = uid,
                   .AuthorID = uid,
                   .GroupID = in.groupId,
                   .Timeout = NonEmpty(in.timeout),
                   .Status = std::move(status),
                   .Validated = in.validated.value_or(false),
                   .CreationDate = NowUTC(),
                   .MaxVersions = in.maxVersions.value_or(10)};
  ZEVU_ASSIGN_OR_RETURN(s.StartVariables, api::MarshalStartVariables(in.startVariables));
  // The node ids in the document carry the id the scenario had where it was exported; that id is
  // passed as the one to replace, or 0 if the document has none.
  ZEVU_RETURN_IF_ERROR(InsertWithGraph(ctx, s, in.schema, in.id.value_or(0)));
  // Read back before the deploy, so that the client gets the graph with the renamed node ids and
  // not the one from the document.
  ZEVU_ASSIGN_OR_RETURN(api::ScenarioDto dto, Reread(ctx, s.ID));
  if (!dto.validated.value_or(false)) return dto;
  Status deployed = deps_.client->DeployScenario(ctx, dto);
  if (deployed) return dto;
  if (deps_.logger) {
    deps_.logger->Warn("deploy scenario after import", {log::F("scenarioId", s.ID), log::Err(deployed.error())});
  }
  // Taken back, so that a failed import leaves nothing behind.
  Error failed("deploy: " + deployed.error().message(), Error(kErrImportDeploy));
  // If the removal fails as well, the message names the id that stays stored and both causes. It
  // still wraps the deploy error, so a test for kErrImportDeploy holds either way.
  if (Status removed = deps_.scenarios.DeleteScenario(ctx, s.ID); !removed) {
    return Fail(Error(failed.message() + " (the imported scenario " + std::to_string(s.ID) +
                          " stays stored: " + removed.error().message() + ")",
                      failed));
  }
  return Fail(failed);
}

Status Service::ShareScenario(const Context&, std::int64_t) const { return Fail(kErrNotImplemented); }

// ---- versions --------------------------------------------------------------

Result<api::ScenarioVersionsResponseDto> Service::GetScenarioVersions(const Context& ctx, std::int64_t scenario_id,
                                                                      std::optional<std::int64_t> page,
                                                                      std::optional<std::int64_t> per_page) const {
  // Versions can be missing in two ways: there is no service at all, caught here, or the service
  // has no store, which VersionError turns into the same answer. The other version operations
  // follow this pattern.
  if (!deps_.versions) return Fail(kErrNotImplemented);
  auto r = deps_.versions->GetScenarioVersions(ctx, scenario_id, page, per_page);
  if (!r) return Fail(VersionError(r.error()));
  return r;
}

Result<api::ScenarioVersionFullDto> Service::GetScenarioVersion(const Context& ctx, std::int64_t scenario_id,
                                                                std::int64_t version_id) const {
  if (!deps_.versions) return Fail(kErrNotImplemented);
  auto r = deps_.versions->GetScenarioVersion(ctx, scenario_id, version_id);
  if (!r) return Fail(VersionError(r.error()));
  return r;
}

Status Service::CreateVersion(const Context& ctx, std::int64_t scenario_id, std::string_view name) const {
  if (!deps_.versions) return Fail(kErrNotImplemented);
  Status st = deps_.versions->CreateVersion(ctx, scenario_id, name);
  if (!st) return Fail(VersionError(st.error()));
  return {};
}

Status Service::ChangeVersion(const Context& ctx, std::int64_t scenario_id, std::int64_t version_id) const {
  if (!deps_.versions) return Fail(kErrNotImplemented);
  Status st = deps_.versions->ChangeVersion(ctx, scenario_id, version_id);
  if (!st) return Fail(VersionError(st.error()));
  return {};
}

Status Service::DeleteVersion(const Context& ctx, std::int64_t scenario_id, std::int64_t version_id) const {
  if (!deps_.versions) return Fail(kErrNotImplemented);
  Status st = deps_.versions->DeleteVersion(ctx, scenario_id, version_id);
  if (!st) return Fail(VersionError(st.error()));
  return {};
}

// ---- runs ------------------------------------------------------------------

Result<std::optional<engine::Snapshot>> Service::RecoverableRun(const Context& ctx, std::int64_t id,
                                                                std::optional<std::int64_t> run_id,
                                                                std::optional<HistoryRow>* row) const {
  using None = std::optional<engine::Snapshot>;
  // No value isn't an error here: it tells RunScenario that there is nothing to resume and that it
  // should start a new run.
  if (!deps_.history || !deps_.run_state) return None();
  if (run_id) {
    ZEVU_ASSIGN_OR_RETURN(*row, deps_.history->Get(ctx, *run_id));
    // The run must belong to this scenario. RunScenario has checked the owner of the scenario
    // only, so this comparison is what keeps the run of another scenario from being resumed
    // through it.
    if (*row && (*row)->scenario_id == id && (*row)->state == engine::RunState::kTerminated) {
      ZEVU_ASSIGN_OR_RETURN(None snap, deps_.run_state->Load(ctx, *run_id));
      if (snap) return snap;
    }
    return Fail(kErrRunNotRecoverable);
  }
  ZEVU_ASSIGN_OR_RETURN(std::vector<HistoryRow> latest, deps_.history->ListLatestRunPerScenario(ctx, {id}));
  // Only the newest run counts. If run 8 was cut off and run 9 has since finished, nothing is
  // resumed, although run 8 may still have a snapshot.
  if (latest.empty() || latest.front().state != engine::RunState::kTerminated) return None();
  *row = latest.front();
  ZEVU_ASSIGN_OR_RETURN(auto found, engine::FirstAvailableSnapshot(ctx, deps_.run_state.get(), {latest.front().id}));
  return std::move(found.second);
}

Result<api::ScenarioRunLaunchDto> Service::RunScenario(const Context& ctx, std::int64_t id, bool fresh,
                                                       std::optional<std::int64_t> run_id) const {
  ZEVU_ASSIGN_OR_RETURN(std::int64_t uid, UserID(ctx));
  // Only the check is wanted, so the row itself is dropped; the client works from the id.
  ZEVU_RETURN_IF_ERROR(Owned(ctx, id, uid));
  api::ScenarioRunLaunchDto out;
  out.scenarioId = id;
  if (!fresh) {
    std::optional<HistoryRow> row;
    ZEVU_ASSIGN_OR_RETURN(std::optional<engine::Snapshot> snap, RecoverableRun(ctx, id, run_id, &row));
    if (snap && row) {
      Status st = deps_.client->RecoverScenario(ctx, id, row->id, kRunToken);
      // A resume of this run already under way (asked for again before its
      // run began, or made pending again at start-up) is this resume too:
      // starting the scenario afresh instead would run its finished steps
      // again, beside the resume.
      if (st || st.error().Is(durable::kErrInstanceActive)) {
        // The run id in the answer tells the caller that this was a resume. The state shown comes
        // from the snapshot read before the client was called, so it is the point the run resumes
        // from and not its progress since.
        out.recoveredRunId = row->id;
        out.runState = RunStateDto(*snap, *row);
        return out;
      }
      // A failed resume isn't reported to the caller as an error; it is logged, and control falls
      // through to the new start below.
      if (deps_.logger) {
        deps_.logger->Warn("recover scenario run failed, starting fresh instead",
                           {log::F("scenarioId", id), log::F("runId", row->id), log::Err(st.error())});
      }
    }
  }
  ZEVU_RETURN_IF_ERROR(deps_.client->StartScenario(ctx, id, false, kRunToken));
  return out;
}

Status Service::StopScenario(const Context& ctx, std::int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(std::int64_t uid, UserID(ctx));
  ZEVU_RETURN_IF_ERROR(Owned(ctx, id, uid));
  return deps_.client->StopScenario(ctx, id);
}

Status Service::DeployIfValidated(const Context& ctx, const api::ScenarioDto* scenario) const {
  // A null pointer, a missing mark and a false one all count as nothing to deploy and answer
  // success.
  if (scenario == nullptr || !scenario->validated.value_or(false)) return {};
  return deps_.client->DeployScenario(ctx, *scenario);
}

Result<api::ScenarioHistoryResponseDto> Service::GetScenarioHistory(const Context& ctx, std::int64_t id,
                                                                    const HistoryQuery& query) const {
  ZEVU_ASSIGN_OR_RETURN(std::int64_t uid, UserID(ctx));
  ZEVU_RETURN_IF_ERROR(Owned(ctx, id, uid));
  api::ScenarioHistoryResponseDto out;
  // The list is created before the history is tested, so without a history the caller gets an
  // empty list and one page, not a missing field.
  out.items.emplace();
  out.pageCount = 1;
  if (!deps_.history) return out;
  ZEVU_ASSIGN_OR_RETURN(HistoryPage page, deps_.history->List(ctx, id, query));
  for (const HistoryRow& r : page.rows) out.items->push_back(HistoryDto(r));
  out.pageCount = page.page_count;
  return out;
}

api::ScenarioFullMonitoringDto Service::GetScenarioMonitoring(std::int64_t id) {
  api::ScenarioFullMonitoringDto d;
  d.id = id;
  return d;
}

}  // namespace zevu::workflow::scenarios

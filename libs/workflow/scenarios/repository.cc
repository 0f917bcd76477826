/*
 * Maps the group and scenario tables to entities and back through parameterised statements. Reads
 * share two fixed column lists whose order the row decoders rely on by index, and writes take
 * their values from argument builders whose order must match the placeholders. Small helpers turn
 * a query result into a record, an id list or a yes/no answer and put the action in front of store
 * errors. Only the insert that also stores a graph opens a transaction of its own; the other
 * operations go straight to the store handle.
 */
#include "libs/workflow/scenarios/repository.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "libs/store/errors.h"
#include "libs/store/model/flex_time.h"

namespace zevu::workflow::scenarios {
namespace {

// ScenarioOf reads these columns by index, from id at 0 to max_version at 12. Inserting a column
// in the middle shifts the indexes after it, so a new one is easiest to add at the end.
constexpr std::string_view kScenarioColumns =
    "id, name, user_id, author_id, group_id, timeout, status, validated, creation_date, bpmn_process, "
    "start_variables, version_id, max_version";
// GroupOf reads these by index: the creation time is column 3 and the update time column 4.
constexpr std::string_view kGroupColumns = "id, user_id, name, created_at AS created, updated_at AS updated";

// A zero time is stored as NULL, not as a date in year one; ReadTime turns a missing time back
// into the zero value, so an unset time survives a round trip.
store::Arg TimeArg(const json::Time& t) {
  if (t.IsZero()) return nullptr;
  return store::model::FormatStoreTime(t.ToSys());
}

// Fails when the stored value can't be scanned as a time, which is why the row decoders return a
// Result. A value that scans to no time is not an error and gives the zero time.
Result<json::Time> ReadTime(const store::Row& row, std::size_t i) {
  store::model::FlexTime t;
  ZEVU_RETURN_IF_ERROR(t.Scan(row.at(i)));
  if (!t.time()) return json::Time{};
  return json::Time::FromSys(*t.time());
}

// Column 8, the creation date, is left out of the initialiser because reading it can fail; it is
// filled in afterwards, and a failure drops the whole entity.
Result<ScenarioEntity> ScenarioOf(const store::Row& r) {
  ScenarioEntity s{.ID = r.Int(0),
                   .Name = r.Text(1),
                   .UserID = r.Int(2),
                   .AuthorID = r.Int(3),
                   .GroupID = r.NullableInt(4),
                   .Timeout = r.NullableText(5),
                   .Status = r.Text(6),
                   .Validated = r.Bool(7),
                   .BpmnProcess = r.NullableText(9),
                   .StartVariables = r.NullableText(10),
                   .VersionID = r.NullableInt(11),
                   .MaxVersions = r.Int(12)};
  ZEVU_ASSIGN_OR_RETURN(s.CreationDate, ReadTime(r, 8));
  return s;
}

Result<GroupEntity> GroupOf(const store::Row& r) {
  GroupEntity g{.ID = r.Int(0), .UserID = r.Int(1), .Name = r.Text(2)};
  ZEVU_ASSIGN_OR_RETURN(g.CreatedAt, ReadTime(r, 3));
  ZEVU_ASSIGN_OR_RETURN(g.UpdatedAt, ReadTime(r, 4));
  return g;
}

// Keeps three outcomes apart: a failed query or an undecodable row is an error, no row is an empty
// optional, and a decoded row is the entity. Callers must check both layers before using the
// value.
Result<std::optional<ScenarioEntity>> OneScenario(const Result<std::optional<store::Row>>& row,
                                                  std::string_view action) {
  if (!row) return Fail(Wrap(action, row.error()));
  if (!*row) return std::optional<ScenarioEntity>();
  auto s = ScenarioOf(**row);
  if (!s) return Fail(Wrap(action, s.error()));
  return std::optional<ScenarioEntity>(std::move(*s));
}

// Expects the id as the first column of the query. No rows give an empty list, not an error.
Result<std::vector<std::int64_t>> Ids(const Result<store::Rows>& rows, std::string_view action) {
  if (!rows) return Fail(Wrap(action, rows.error()));
  std::vector<std::int64_t> out;
  out.reserve(rows->size());
  for (const store::Row& r : *rows) out.push_back(r.Int(0));
  return out;
}

// Reads a COUNT from the first column: 0 gives false, 1 or more gives true. A missing row also
// counts as false.
Result<bool> Positive(const Result<std::optional<store::Row>>& row, std::string_view action) {
  if (!row) return Fail(Wrap(action, row.error()));
  return *row && (*row)->Int(0) > 0;
}

// Lowercases by Unicode rules, so "ÄB" becomes "äb", which a bytewise ASCII conversion would miss.
// The root locale keeps the result independent of the machine's language settings; under Turkish
// rules, for instance, "I" would not become "i".
std::string Lower(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// The values of UPDATE scenarios SET ... in column order; with the
// creation date when `with_creation` (after start_variables).
std::vector<store::Arg> UpdateArgs(const ScenarioEntity& s, bool with_creation) {
  // The order here must follow the SET lists of both update statements. The owner is not among the
  // values set; it appears only at the end, for the WHERE clause.
  std::vector<store::Arg> args{s.Name,        s.AuthorID,          s.GroupID, s.Timeout, s.Status, s.Validated,
                               s.BpmnProcess, s.StartVariables};
  // Placed between start_variables and version_id, as in the snapshot update. With it the list has
  // 13 values, without it 12, so the flag must agree with the statement used.
  if (with_creation) args.push_back(TimeArg(s.CreationDate));
  args.insert(args.end(), {store::Arg(s.VersionID), store::Arg(s.MaxVersions), store::Arg(s.ID),
                           store::Arg(s.UserID)});
  return args;
}

// Twelve columns and twelve placeholders, filled in this order by InsertArgs. The id is left to
// the store and read back from the insert result.
constexpr std::string_view kInsertScenario =
    "INSERT INTO scenarios (name, user_id, author_id, group_id, timeout, status, validated, creation_date, "
    "bpmn_process, start_variables, version_id, max_version) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The owner comes second here, while UpdateArgs puts it last, so the two lists are not
// interchangeable.
std::vector<store::Arg> InsertArgs(const ScenarioEntity& s) {
  return {s.Name,      s.UserID,         s.AuthorID,      s.GroupID,  s.Timeout,  s.Status, s.Validated,
          TimeArg(s.CreationDate), s.BpmnProcess, s.StartVariables, s.VersionID, s.MaxVersions};
}

// Takes the 12 values of UpdateArgs without the creation date: ten to set, then the id and the
// owner.
constexpr std::string_view kUpdateScenario =
    "UPDATE scenarios SET name = ?, author_id = ?, group_id = ?, timeout = ?, status = ?, validated = ?, "
    "bpmn_process = ?, start_variables = ?, version_id = ?, max_version = ? WHERE id = ? AND user_id = ?";

// Since the group statements match on id and owner together, a group that doesn't exist and one
// that belongs to another user give the same not-found error. That error is returned without the
// action prefix, which only store failures get.
Status NoRowsWhenUnchanged(const Result<store::ExecResult>& r, std::string_view action) {
  if (!r) return Fail(Wrap(action, r.error()));
  if (r->rows_affected == 0) return Fail(store::NotFound("sql: no rows in result set"));
  return {};
}

}  // namespace

json::Time NowUTC() { return json::Time::Now(); }

// ---- groups ----------------------------------------------------------------

Result<std::vector<GroupEntity>> Repository::ListGroupsByUserID(const Context& ctx, std::int64_t user_id) const {
  auto rows = db_.Query(
      ctx, "SELECT " + std::string(kGroupColumns) + " FROM scenario_groups WHERE user_id = ? ORDER BY name", {user_id});
  if (!rows) return Fail(Wrap("list scenario groups", rows.error()));
  std::vector<GroupEntity> out;
  for (const store::Row& r : *rows) {
    auto g = GroupOf(r);
    // One undecodable row fails the whole list; no partial result is returned.
    if (!g) return Fail(Wrap("list scenario groups", g.error()));
    out.push_back(std::move(*g));
  }
  return out;
}

Status Repository::InsertGroup(const Context& ctx, GroupEntity& group) const {
  auto r = db_.Exec(ctx, "INSERT INTO scenario_groups (user_id, name, created_at, updated_at) VALUES (?, ?, ?, ?)",
                    {group.UserID, group.Name, TimeArg(group.CreatedAt), TimeArg(group.UpdatedAt)});
  if (!r) return Fail(Wrap("insert scenario group", r.error()));
  // The id is assigned only after the insert succeeded, so a failed call leaves the caller's group
  // unchanged.
  group.ID = r->last_insert_id;
  return {};
}

Status Repository::UpdateGroupName(const Context& ctx, std::int64_t id, std::int64_t user_id, std::string_view name,
                                   const json::Time& updated) const {
  return NoRowsWhenUnchanged(
      db_.Exec(ctx, "UPDATE scenario_groups SET name = ?, updated_at = ? WHERE id = ? AND user_id = ?",
               {name, TimeArg(updated), id, user_id}),
      "update scenario group");
}

Status Repository::DeleteGroup(const Context& ctx, std::int64_t id, std::int64_t user_id) const {
  return NoRowsWhenUnchanged(
      db_.Exec(ctx, "DELETE FROM scenario_groups WHERE id = ? AND user_id = ?", {id, user_id}),
      "delete scenario group");
}

Result<bool> Repository::ExistsGroupNameForUser(const Context& ctx, std::int64_t user_id, std::string_view name,
                                                std::optional<std::int64_t> except) const {
  std::string sql = "SELECT COUNT(1) FROM scenario_groups WHERE user_id = ? AND name = ?";
  std::vector<store::Arg> args{user_id, name};
  // When renaming group 7 to the name it already has, passing 7 here keeps its own row out of the
  // count, so the answer is false unless another group of that user has the name.
  if (except) {
    sql += " AND id != ?";
    args.emplace_back(*except);
  }
  return Positive(db_.QueryRow(ctx, sql, std::move(args)), "exists group name");
}

Result<std::int64_t> Repository::CountScenariosInGroup(const Context& ctx, std::int64_t group_id) const {
  // Counts by group id alone, whoever owns the scenarios; the same holds for
  // ListScenarioIDsByGroupID.
  auto row = db_.QueryRow(ctx, "SELECT COUNT(1) FROM scenarios WHERE group_id = ?", {group_id});
  if (!row) return Fail(Wrap("count scenarios in group", row.error()));
  return *row ? (*row)->Int(0) : 0;
}

Result<std::vector<std::int64_t>> Repository::ListScenarioIDsByGroupID(const Context& ctx,
                                                                      std::int64_t group_id) const {
  return Ids(db_.Query(ctx, "SELECT id FROM scenarios WHERE group_id = ?", {group_id}), "list scenario ids in group");
}

Result<std::optional<GroupEntity>> Repository::FindGroupByIDAndUserID(const Context& ctx, std::int64_t id,
                                                                      std::int64_t user_id) const {
  auto row = db_.QueryRow(
      ctx, "SELECT " + std::string(kGroupColumns) + " FROM scenario_groups WHERE id = ? AND user_id = ?", {id, user_id});
  if (!row) return Fail(Wrap("find scenario group", row.error()));
  if (!*row) return std::optional<GroupEntity>();
  auto g = GroupOf(**row);
  if (!g) return Fail(Wrap("find scenario group", g.error()));
  return std::optional<GroupEntity>(std::move(*g));
}

// ---- scenarios -------------------------------------------------------------

Result<std::optional<ScenarioEntity>> Repository::FindScenarioByID(const Context& ctx, std::int64_t id) const {
  return OneScenario(db_.QueryRow(ctx, "SELECT " + std::string(kScenarioColumns) + " FROM scenarios WHERE id = ?", {id}),
                     "find scenario");
}

Result<std::optional<ScenarioEntity>> Repository::FindScenarioByIDAndUserID(const Context& ctx, std::int64_t id,
                                                                            std::int64_t user_id) const {
  return OneScenario(db_.QueryRow(ctx,
                                  "SELECT " + std::string(kScenarioColumns) +
                                      " FROM scenarios WHERE id = ? AND user_id = ?",
                                  {id, user_id}),
                     "find scenario by user");
}

Result<std::vector<std::int64_t>> Repository::ListScenarioIDsByUserID(const Context& ctx, std::int64_t user_id) const {
  return Ids(db_.Query(ctx, "SELECT id FROM scenarios WHERE user_id = ?", {user_id}), "list scenario ids");
}

Result<bool> Repository::ExistsByNameAndUserID(const Context& ctx, std::string_view name, std::int64_t user_id) const {
  return Positive(db_.QueryRow(ctx, "SELECT COUNT(1) FROM scenarios WHERE user_id = ? AND name = ?", {user_id, name}),
                  "exists scenario name");
}

Result<std::vector<ScenarioEntity>> Repository::ListByUserID(const Context& ctx, std::int64_t user_id,
                                                             std::optional<std::int64_t> group_id,
                                                             std::optional<std::string> search) const {
  std::string sql = "SELECT " + std::string(kScenarioColumns) + " FROM scenarios WHERE user_id = ?";
  std::vector<store::Arg> args{user_id};
  // Without a group id the list covers all of the user's scenarios, those in no group included.
  if (group_id) {
    sql += " AND group_id = ?";
    args.emplace_back(*group_id);
  }
  sql += " ORDER BY creation_date DESC";
  auto rows = db_.Query(ctx, sql, std::move(args));
  if (!rows) return Fail(Wrap("list scenarios", rows.error()));
  // The search text is lowercased once, before the loop. An absent and an empty search both leave
  // the needle empty, which turns the filter off.
  std::string needle = search && !search->empty() ? Lower(*search) : std::string();
  std::vector<ScenarioEntity> out;
  for (const store::Row& r : *rows) {
    // Rows are decoded before the name filter, so a row with an unreadable date fails the call
    // even if its name would not have matched.
    auto s = ScenarioOf(r);
    if (!s) return Fail(Wrap("list scenarios", s.error()));
    // Name filtering happens here and not in SQL, so both sides go through the same Unicode
    // lowercasing: a search for "ORD" becomes "ord" and finds "Orders 2". Skipping rows keeps the
    // newest-first order of the query.
    if (!needle.empty() && Lower(s->Name).find(needle) == std::string::npos) continue;
    out.push_back(std::move(*s));
  }
  return out;
}

Status Repository::InsertScenario(const Context& ctx, ScenarioEntity& s) const {
  auto r = db_.Exec(ctx, kInsertScenario, InsertArgs(s));
  if (!r) return Fail(Wrap("insert scenario", r.error()));
  s.ID = r->last_insert_id;
  return {};
}

Status Repository::InsertScenarioWithGraph(const Context& ctx, ScenarioEntity& s, const GraphFor& graph_for) const {
  // The insert and the graph update share this transaction, and each failure before the commit
  // returns without committing.
  ZEVU_ASSIGN_OR_RETURN(store::Tx tx, db_.Begin(ctx));
  auto r = tx.Exec(ctx, std::string(kInsertScenario), InsertArgs(s));
  if (!r) return Fail(Wrap("insert scenario", r.error()));
  // The new id exists only once the row is inserted, so the graph is built at this point, with the
  // transaction still open: if the insert yields 42, the callback receives 42. An error from the
  // callback is passed on as it is and ends the call before the commit.
  ZEVU_ASSIGN_OR_RETURN(std::optional<std::string> graph, graph_for(r->last_insert_id));
  if (graph) {
    auto u = tx.Exec(ctx, "UPDATE scenarios SET bpmn_process = ? WHERE id = ?", {*graph, r->last_insert_id});
    if (!u) return Fail(Wrap("update scenario", u.error()));
  }
  ZEVU_RETURN_IF_ERROR(tx.Commit());
  // The caller's entity is changed only after the commit succeeded, so after an error it still
  // holds its former id and graph.
  s.ID = r->last_insert_id;
  if (graph) s.BpmnProcess = std::move(graph);
  return {};
}

Status Repository::UpdateScenario(const Context& ctx, const ScenarioEntity& s) const {
  auto r = db_.Exec(ctx, kUpdateScenario, UpdateArgs(s, false));
  if (!r) return Fail(Wrap("update scenario", r.error()));
  return {};
}

Status Repository::UpdateScenarioFromVersionSnapshot(const Context& ctx, const ScenarioEntity& s) const {
  // Same as kUpdateScenario but with creation_date after start_variables, the place where
  // UpdateArgs puts it when called with true.
  auto r = db_.Exec(ctx,
                    "UPDATE scenarios SET name = ?, author_id = ?, group_id = ?, timeout = ?, status = ?, "
                    "validated = ?, bpmn_process = ?, start_variables = ?, creation_date = ?, version_id = ?, "
                    "max_version = ? WHERE id = ? AND user_id = ?",
                    UpdateArgs(s, true));
  if (!r) return Fail(Wrap("update scenario from version snapshot", r.error()));
  return {};
}

// A scenario without schedules is a success, as the number of rows removed is not looked at.
Status Repository::DeleteSchedulesByScenarioID(const Context& ctx, std::int64_t scenario_id) const {
  auto r = db_.Exec(ctx, "DELETE FROM scenario_schedules WHERE scenario_id = ?", {scenario_id});
  if (!r) return Fail(Wrap("delete scenario schedules", r.error()));
  return {};
}

Status Repository::DeleteScenario(const Context& ctx, std::int64_t id) const {
  // Matches on the id alone, unlike DeleteGroup, and an id without a row is a success. Callers for
  // whom the owner matters need to check it first, for example with FindScenarioByIDAndUserID.
  auto r = db_.Exec(ctx, "DELETE FROM scenarios WHERE id = ?", {id});
  if (!r) return Fail(Wrap("delete scenario", r.error()));
  return {};
}

Result<std::vector<std::int64_t>> Repository::SettleInterrupted(const Context& ctx) const {
  // The ids are read before the update because afterwards these rows could not be told from
  // scenarios canceled earlier. The two statements share no transaction, so the returned ids match
  // the rows changed only while nothing else sets or clears the running status in between.
  ZEVU_ASSIGN_OR_RETURN(std::vector<std::int64_t> ids,
                        Ids(db_.Query(ctx, "SELECT id FROM scenarios WHERE status = ?", {kStatusRunning}),
                            "list running scenarios"));
  // With nothing to settle, the update is not sent.
  if (ids.empty()) return ids;
  auto r = db_.Exec(ctx, "UPDATE scenarios SET status = ? WHERE status = ?", {kStatusCanceled, kStatusRunning});
  if (!r) return Fail(Wrap("settle running scenarios", r.error()));
  return ids;
}

}  // namespace zevu::workflow::scenarios

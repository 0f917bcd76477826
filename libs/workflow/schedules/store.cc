/*
 * Reads and writes the scenario_schedules table and turns its rows into ScheduleEntity values.
 * Reads select one shared column list and pass through ScheduleOf, while failures are wrapped with
 * the name of the action. A firing moves through ClaimFiring, which raises the run count and sets
 * pending_fire_at, and then SettleFiring, which clears the mark, or UndoFiring, which puts the old
 * values back. These steps are guarded by conditions in the WHERE clause, so no state is held
 * between calls.
 */
#include "libs/workflow/schedules/store.h"

#include "libs/store/errors.h"
#include "libs/store/model/flex_time.h"

namespace zevu::workflow::schedules {
namespace {

// ScheduleOf reads these by position, 0 for id up to 12 for pending_fire_at; moving or inserting a
// column here means renumbering there.
constexpr std::string_view kColumns =
    "id, scenario_id, user_id, name, cron, fire_time, iterations, creation_date, enable, kind, run_count, "
    "last_fire_at, pending_fire_at";

// NULL columns get plain defaults: an empty name or kind, a run count of 0, and disabled for
// enable. The nullable fields keep the difference between NULL and a value.
Result<ScheduleEntity> ScheduleOf(const store::Row& r) {
  ScheduleEntity s{.ID = r.Int(0),
                   .ScenarioID = r.Int(1),
                   .UserID = r.Int(2),
                   .Name = r.IsNull(3) ? std::string() : r.Text(3),
                   .Cron = r.NullableText(4),
                   .FireTime = r.NullableText(5),
                   .Iterations = r.NullableInt(6),
                   .Enable = !r.IsNull(8) && r.Int(8) != 0,
                   .Kind = r.IsNull(9) ? std::string() : r.Text(9),
                   .RunCount = r.IsNull(10) ? 0 : r.Int(10),
                   .LastFireAt = r.NullableText(11),
                   .PendingFireAt = r.NullableText(12)};
  store::model::FlexTime t;
  ZEVU_RETURN_IF_ERROR(t.Scan(r.at(7)));
  if (t.time()) s.CreationDate = json::Time::FromSys(*t.time());
  return s;
}

// Takes the query result unopened so that a failed query and an unreadable row are wrapped alike.
// One unreadable row fails the whole list.
Result<std::vector<ScheduleEntity>> Schedules(const Result<store::Rows>& rows, std::string_view action) {
  if (!rows) return Fail(Wrap(action, rows.error()));
  std::vector<ScheduleEntity> out;
  out.reserve(rows->size());
  for (const store::Row& r : *rows) {
    auto s = ScheduleOf(r);
    if (!s) return Fail(Wrap(action, s.error()));
    out.push_back(std::move(*s));
  }
  return out;
}

store::Arg TimeArg(const json::Time& t) {
  // A time that was never set is stored as NULL instead of as a real date.
  if (t.IsZero()) return nullptr;
  return store::model::FormatStoreTime(t.ToSys());
}

// Turns a statement that touched no row into store::NotFound, so a wrong id or another user's row
// is not reported as success.
Status NoRowsWhenUnchanged(const Result<store::ExecResult>& r, std::string_view action) {
  if (!r) return Fail(Wrap(action, r.error()));
  if (r->rows_affected == 0) return Fail(store::NotFound("sql: no rows in result set"));
  return {};
}

}  // namespace

// The one text form for firing times. ClaimFiring stores it and SettleFiring matches it by
// equality, so a change of format would leave marks already stored unmatched by newly formatted
// times. A time that cannot be formatted gives an empty string.
std::string FireTimeText(const json::Time& t) {
  auto text = json::Time::FromSys(t.ToSys()).Format();
  return text ? *text : std::string();
}

// Fills in s.ID on success. The pending mark is not among the columns, since a new schedule has no
// firing under way.
Status ScheduleRepository::InsertSchedule(const Context& ctx, ScheduleEntity& s) const {
  auto r = db_.Exec(ctx,
                    "INSERT INTO scenario_schedules (scenario_id, user_id, name, cron, fire_time, iterations, "
                    "creation_date, enable, kind, run_count, last_fire_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    {s.ScenarioID, s.UserID, s.Name, s.Cron, s.FireTime, s.Iterations, TimeArg(s.CreationDate),
                     s.Enable, s.Kind, s.RunCount, s.LastFireAt});
  if (!r) return Fail(Wrap("insert schedule", r.error()));
  s.ID = r->last_insert_id;
  return {};
}

// Leaves run_count, last_fire_at, pending_fire_at and creation_date alone, so an edit made while a
// firing is being recorded does not set the count back.
Status ScheduleRepository::UpdateSchedule(const Context& ctx, const ScheduleEntity& s) const {
  return NoRowsWhenUnchanged(
      db_.Exec(ctx,
               "UPDATE scenario_schedules SET scenario_id = ?, name = ?, cron = ?, fire_time = ?, iterations = ?, "
               "enable = ?, kind = ? WHERE id = ? AND user_id = ?",
               {s.ScenarioID, s.Name, s.Cron, s.FireTime, s.Iterations, s.Enable, s.Kind, s.ID, s.UserID}),
      "update schedule");
}

Result<std::optional<ScheduleEntity>> ScheduleRepository::FindScheduleByIDAndUserID(const Context& ctx,
                                                                                     std::int64_t id,
                                                                                     std::int64_t user_id) const {
  auto row = db_.QueryRow(ctx, "SELECT " + std::string(kColumns) + " FROM scenario_schedules WHERE id = ? AND user_id = ?",
                          {id, user_id});
  if (!row) return Fail(Wrap("find schedule", row.error()));
  // A missing row is an empty optional and not an error, which lets the service choose its own
  // not-found answer.
  if (!*row) return std::optional<ScheduleEntity>();
  auto s = ScheduleOf(**row);
  if (!s) return Fail(Wrap("find schedule", s.error()));
  return std::optional<ScheduleEntity>(std::move(*s));
}

Result<std::vector<ScheduleEntity>> ScheduleRepository::ListSchedulesByScenarioIDAndUserID(
    const Context& ctx, std::int64_t scenario_id, std::int64_t user_id) const {
  return Schedules(db_.Query(ctx,
                             "SELECT " + std::string(kColumns) +
                                 " FROM scenario_schedules WHERE scenario_id = ? AND user_id = ? ORDER BY id DESC",
                             {scenario_id, user_id}),
                   "list schedules");
}

// Has no user condition: the tick serves all owners in one pass.
Result<std::vector<ScheduleEntity>> ScheduleRepository::ListEnabledSchedules(const Context& ctx) const {
  return Schedules(
      db_.Query(ctx, "SELECT " + std::string(kColumns) + " FROM scenario_schedules WHERE enable ORDER BY id"),
      "list enabled schedules");
}

Status ScheduleRepository::DeleteSchedule(const Context& ctx, std::int64_t id, std::int64_t user_id) const {
  return NoRowsWhenUnchanged(
      db_.Exec(ctx, "DELETE FROM scenario_schedules WHERE id = ? AND user_id = ?", {id, user_id}), "delete schedule");
}

Status ScheduleRepository::SetScheduleEnabled(const Context& ctx, std::int64_t id, std::int64_t user_id,
                                              bool enable) const {
  return NoRowsWhenUnchanged(
      db_.Exec(ctx, "UPDATE scenario_schedules SET enable = ? WHERE id = ? AND user_id = ?", {enable, id, user_id}),
      "set schedule enabled");
}

// The run count in the WHERE clause decides between rivals. If two callers read a count of 4, the
// first update makes it 5 and the second finds no row with 4, so it gets false and must not start
// anything.
Result<bool> ScheduleRepository::ClaimFiring(const Context& ctx, const ScheduleEntity& s, const json::Time& at,
                                             bool disable) const {
  std::string sql = "UPDATE scenario_schedules SET last_fire_at = ?, pending_fire_at = ?, run_count = ?";
  // Switching off belongs to the same statement, so a last or one-time firing is never recorded
  // with the schedule still enabled by a half-done write.
  if (disable) sql += ", enable = 0";
  sql += " WHERE id = ? AND run_count = ?";
  const std::string when = FireTimeText(at);
  auto r = db_.Exec(ctx, sql, {when, when, s.RunCount + 1, s.ID, s.RunCount});
  if (!r) return Fail(Wrap("record schedule firing", r.error()));
  return r->rows_affected > 0;
}

// Needs the entity as it was read before the claim, because its LastFireAt, RunCount and Enable
// are the values put back. If another firing has counted since, run_count is no longer RunCount +
// 1, nothing changes, and the call still succeeds.
Status ScheduleRepository::UndoFiring(const Context& ctx, const ScheduleEntity& s, bool disabled) const {
  std::string sql = "UPDATE scenario_schedules SET last_fire_at = ?, pending_fire_at = NULL, run_count = ?";
  std::vector<store::Arg> args{s.LastFireAt, s.RunCount};
  if (disabled) {
    sql += ", enable = ?";
    // Restores the earlier value rather than true: a schedule launched while disabled goes back to
    // disabled. The argument is added here, between the SET values and the WHERE values, to follow
    // the order of the placeholders.
    args.emplace_back(s.Enable);
  }
  sql += " WHERE id = ? AND run_count = ?";
  args.insert(args.end(), {store::Arg(s.ID), store::Arg(s.RunCount + 1)});
  auto r = db_.Exec(ctx, sql, std::move(args));
  if (!r) return Fail(Wrap("undo schedule firing", r.error()));
  return {};
}

Status ScheduleRepository::SettleFiring(const Context& ctx, std::int64_t id, std::string_view at) const {
  // Matching on the time as well as the id keeps a late settle of an older firing from clearing
  // the mark of a newer one. Finding no row is not an error.
  auto r = db_.Exec(ctx, "UPDATE scenario_schedules SET pending_fire_at = NULL WHERE id = ? AND pending_fire_at = ?",
                    {id, at});
  if (!r) return Fail(Wrap("settle schedule firing", r.error()));
  return {};
}

// Ignores enable on purpose of the query's condition: a claim may have disabled the row while its
// run still has to start. The NOT NULL filter is what lets SettlePending dereference PendingFireAt
// without a test.
Result<std::vector<ScheduleEntity>> ScheduleRepository::ListPendingFirings(const Context& ctx) const {
  return Schedules(db_.Query(ctx, "SELECT " + std::string(kColumns) +
                                      " FROM scenario_schedules WHERE pending_fire_at IS NOT NULL ORDER BY id"),
                   "list pending schedule firings");
}

}  // namespace zevu::workflow::schedules

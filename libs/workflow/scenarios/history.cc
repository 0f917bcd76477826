/*
 * Keeps the run history of scenarios in the scenario_runs_history table. InsertStart adds a row in
 * the started state, Complete closes it with end time and duration, and MarkInterrupted closes the
 * rows still marked as started. The first two can also save or delete the run's engine snapshot
 * and run a caller's step in the same write. Times are stored as UTC text, and the queries filter
 * and sort on that text. Without a database InsertStart and the reads fail with
 * kErrHistoryNotConfigured, while Complete and MarkInterrupted succeed and do nothing.
 */
#include "libs/common/duration/paginate.h"
#include "libs/workflow/scenarios/history.h"

#include <algorithm>
#include <chrono>

#include "libs/store/errors.h"
#include "libs/workflow/engine/sqlite_state.h"

namespace zevu::workflow::scenarios {
namespace {

// RowOf reads these columns by position, so a change of order or a new column must be made in both
// places.
constexpr std::string_view kColumns =
    "id, scenario_id, scenario_name, state, launch_type, start_time, end_time, duration_ms, creation_time, initiator";

// The nullable reads match what the writes leave open: InsertStart sets no end time, duration or
// initiator, and stores NULL for a blank name.
HistoryRow RowOf(const store::Row& r) {
  return HistoryRow{.id = r.Int(0),
                    .scenario_id = r.Int(1),
                    .scenario_name = r.NullableText(2),
                    .state = r.Text(3),
                    .launch_type = r.NullableText(4),
                    .start_time = r.Text(5),
                    .end_time = r.NullableText(6),
                    .duration_ms = r.NullableInt(7),
                    .creation_time = r.Text(8),
                    .initiator = r.NullableText(9)};
}

// Whole milliseconds from `start` to `now`, truncated toward zero.
std::int64_t MillisBetween(const json::Time& start, const json::Time& now) {
  // 1999.6 ms gives 1999. The result is negative when `start` lies a millisecond or more after
  // `now`.
  return std::chrono::duration_cast<std::chrono::milliseconds>(now.ToSys() - start.ToSys()).count();
}

std::string Trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  std::size_t b = s.find_first_not_of(kSpace);
  // Text of white space alone, or none, ends here; substr would throw with npos as its start.
  if (b == std::string_view::npos) return {};
  // For "  ab " the first kept index is 2 and the last is 3, so the length is 3 - 2 + 1 = 2.
  return std::string(s.substr(b, s.find_last_not_of(kSpace) - b + 1));
}

}  // namespace

// Brings a time to offset 0 before formatting. SQL compares these values as text, so they must
// share one offset: 12:00 at +03:00 becomes 09:00. A time that cannot be formatted gives an empty
// string, not an error.
std::string HistoryTime(const json::Time& t) {
  json::Time utc = json::Time::FromSys(t.ToSys(), 0);
  Result<std::string> s = utc.Format();
  return s ? *s : std::string();
}


Result<std::int64_t> HistoryRepository::InsertStart(const Context& ctx, std::int64_t scenario_id, std::string_view name,
                                                    bool scheduled, const FirstSnapshot& first,
                                                    const AlsoInWrite& also) const {
  if (!db_) return Fail(kErrHistoryNotConfigured);
  // Read once, so start_time and creation_time of a new row are equal.
  std::string now = HistoryTime(json::Time::Now());
  std::string trimmed = Trim(name);
  // A blank name is stored as NULL and not as an empty string.
  store::Arg name_arg = trimmed.empty() ? store::Arg(nullptr) : store::Arg(trimmed);
  constexpr std::string_view kInsert =
      "INSERT INTO scenario_runs_history (scenario_id, scenario_name, state, launch_type, start_time, "
      "creation_time) VALUES (?, ?, ?, ?, ?, ?)";
  std::vector<store::Arg> args{
      scenario_id, std::move(name_arg), engine::RunState::kStarted, scheduled ? "SCHEDULE" : "USER", now, now};
  // One write of the store's group commit, the row and the first snapshot
  // together.
  std::int64_t id = 0;
  ZEVU_RETURN_IF_ERROR(db_.Write(ctx, [&](store::Tx& tx) -> Status {
    ZEVU_ASSIGN_OR_RETURN(store::ExecResult r, tx.Exec(ctx, kInsert, args));
    // The id is known only after the insert, and the snapshot below needs it.
    id = r.last_insert_id;
    // Runs before the snapshot and also when no snapshot is wanted. Its failure ends the write
    // with an error.
    if (also) ZEVU_RETURN_IF_ERROR(also(tx));
    if (!first) return {};
    // The callback gets the new run's id and may return nothing; then the history row is written
    // without a snapshot.
    if (std::optional<engine::Snapshot> s = first(id)) {
      // Overrides whatever id the callback put in, so the snapshot belongs to the row just
      // inserted.
      s->run_id = id;
      ZEVU_ASSIGN_OR_RETURN(workflow_store::RunStateRow row, engine::RunStateRowOf(*s));
      ZEVU_RETURN_IF_ERROR(workflow_store::SaveRunState(ctx, tx, row));
    }
    return {};
  }));
  return id;
}

Status HistoryRepository::Complete(const Context& ctx, std::int64_t run_id, std::string_view state,
                                   bool drop_snapshot, const AlsoInWrite& also) const {
  // Reports success without calling `also`, so a caller cannot count on that step having run.
  if (!db_) return {};
  return db_.Write(ctx, [&](store::Tx& tx) -> Status {
    // Read inside the same write as the update, so the duration is computed from the row being
    // closed.
    ZEVU_ASSIGN_OR_RETURN(std::optional<store::Row> row,
                          tx.QueryRow(ctx, "SELECT start_time FROM scenario_runs_history WHERE id = ?", {run_id}));
    if (!row) return Fail(store::NotFound("sql: no rows in result set"));
    if (row->IsNull(0)) return Fail("scenario run history " + std::to_string(run_id) + " not found");
    Result<json::Time> start = json::Time::Parse(row->Text(0));
    // A start time that does not parse fails the whole completion, whereas MarkInterrupted closes
    // such a row without a duration.
    if (!start) return Fail(Wrap("parse start_time", start.error()));
    // One reading serves both end time and duration, so the two agree: a start 2.5 s earlier gives
    // 2500.
    json::Time now = json::Time::Now();
    ZEVU_RETURN_IF_ERROR(
        tx.Exec(ctx, "UPDATE scenario_runs_history SET state = ?, end_time = ?, duration_ms = ? WHERE id = ?",
                {state, HistoryTime(now), MillisBetween(*start, now), run_id}));
    // Part of the same write, so the final state and the removal of the snapshot take effect
    // together.
    if (drop_snapshot) {
      ZEVU_RETURN_IF_ERROR(workflow_store::DeleteRunState(ctx, tx, run_id));
    }
    if (also) ZEVU_RETURN_IF_ERROR(also(tx));
    return {};
  });
}

Result<std::optional<engine::RunRow>> HistoryRepository::Latest(const Context& ctx, std::int64_t scenario_id) const {
  if (!db_) return Fail(kErrHistoryNotConfigured);
  // One row through the index, however many runs the scenario has had.
  ZEVU_ASSIGN_OR_RETURN(std::optional<store::Row> row,
                        db_.QueryRow(ctx,
                                     "SELECT " + std::string(kColumns) +
                                         " FROM scenario_runs_history WHERE scenario_id = ? "
                                         "ORDER BY start_time DESC, id DESC LIMIT 1",
                                     {scenario_id}));
  // A scenario that has not run yet is an empty result, not an error.
  if (!row) return std::optional<engine::RunRow>();
  HistoryRow h = RowOf(*row);
  return std::optional<engine::RunRow>(
      engine::RunRow{.id = h.id, .scenario_id = h.scenario_id, .state = h.state, .start_time = h.start_time});
}

// Returns the changed ids next to the status, because each row is updated on its own. If the
// second of three updates fails, the caller gets the first id together with the error.
std::pair<std::vector<std::int64_t>, Status> HistoryRepository::MarkInterrupted(const Context& ctx) const {
  std::vector<std::int64_t> changed;
  if (!db_) return {changed, {}};
  // The state alone selects the rows, across all scenarios. A run that is really in progress would
  // be closed as well, so this must be called while none is.
  auto rows =
      db_.Query(ctx, "SELECT id, start_time FROM scenario_runs_history WHERE state = ?", {engine::RunState::kStarted});
  if (!rows) return {changed, Fail(rows.error())};
  json::Time now = json::Time::Now();
  std::string end = HistoryTime(now);
  for (const store::Row& r : *rows) {
    // Stays NULL when the start time does not parse; the row is still closed.
    store::Arg duration = nullptr;
    if (Result<json::Time> start = json::Time::Parse(r.Text(1))) duration = MillisBetween(*start, now);
    auto w = db_.Exec(ctx, "UPDATE scenario_runs_history SET state = ?, end_time = ?, duration_ms = ? WHERE id = ?",
                      {engine::RunState::kTerminated, end, std::move(duration), r.Int(0)});
    if (!w) return {changed, Fail(w.error())};
    // Reached after a successful update, so the list holds no row that failed.
    changed.push_back(r.Int(0));
  }
  return {changed, {}};
}

Result<std::optional<HistoryRow>> HistoryRepository::Get(const Context& ctx, std::int64_t run_id) const {
  if (!db_) return Fail(kErrHistoryNotConfigured);
  ZEVU_ASSIGN_OR_RETURN(
      std::optional<store::Row> row,
      db_.QueryRow(ctx, "SELECT " + std::string(kColumns) + " FROM scenario_runs_history WHERE id = ?", {run_id}));
  if (!row) return std::optional<HistoryRow>();
  return std::optional<HistoryRow>(RowOf(*row));
}

// Runs two queries, a count and a page, over one shared condition. The placeholders are
// positional, so each clause must be appended together with its argument.
Result<HistoryPage> HistoryRepository::List(const Context& ctx, std::int64_t scenario_id,
                                            const HistoryQuery& q) const {
  if (!db_) return Fail(kErrHistoryNotConfigured);
  std::string where = " FROM scenario_runs_history WHERE scenario_id = ?";
  std::vector<store::Arg> args{scenario_id};
  if (q.state) {
    where += " AND state = ?";
    args.emplace_back(*q.state);
  }
  if (q.launch_type) {
    where += " AND launch_type = ?";
    args.emplace_back(*q.launch_type);
  }
  if (q.start_date || q.end_date) {
    // A missing type means LAUNCH, which filters on the start time.
    std::string type = q.date_search_type.value_or("LAUNCH");
    std::optional<std::string> from, to;
    if (q.start_date) from = HistoryTime(*q.start_date);
    if (q.end_date) to = HistoryTime(*q.end_date);
    // Keeps the runs that overlap the period: started by its end and not finished before its
    // beginning. For 10:00 to 11:00 a run from 09:30 to 10:15 matches, one from 09:00 to 09:45
    // does not. A run without an end time counts as still going on.
    if (type == "PERIOD") {
      if (to) {
        where += " AND start_time <= ?";
        args.emplace_back(*to);
      }
      if (from) {
        where += " AND (end_time IS NULL OR end_time >= ?)";
        args.emplace_back(*from);
      }
    } else {
      // COMPLETION filters on the end time, which leaves out unfinished runs; any other type acts
      // as LAUNCH.
      std::string column = type == "COMPLETION" ? "end_time" : "start_time";
      std::string present = type == "COMPLETION" ? " AND end_time IS NOT NULL" : "";
      if (from) {
        where += present + " AND " + column + " >= ?";
        args.emplace_back(*from);
      }
      if (to) {
        where += present + " AND " + column + " <= ?";
        args.emplace_back(*to);
      }
    }
  }
  ZEVU_ASSIGN_OR_RETURN(std::optional<store::Row> count, db_.QueryRow(ctx, "SELECT COUNT(1)" + where, args));
  std::int64_t total = count ? count->Int(0) : 0;
  // Missing, zero and negative values get the defaults, 15 rows and page 1.
  std::int64_t size = q.per_page && *q.per_page > 0 ? *q.per_page : 15;
  std::int64_t page = q.page && *q.page > 0 ? *q.page : 1;
  HistoryPage out;
  const duration::PageRange window = duration::WindowOf(static_cast<std::size_t>(total), page, size);
  // An empty history still reports one page.
  out.page_count = std::max<std::int64_t>(1, window.pages);
  // With no rows in the window the second query is skipped.
  if (window.first == window.end) return out;

  std::string_view sort = q.sort_by.value_or("");
  // The client's value picks one of three fixed column names and does not enter the SQL itself.
  // Unknown values sort by start time.
  std::string column = sort == "DURATION" ? "duration_ms" : sort == "END_TIME" ? "end_time" : "start_time";
  std::string dir = q.sort_order.value_or("") == "ASC" ? "ASC" : "DESC";
  // Limit first, then offset, after the filter arguments, as in the statement below. A window from
  // 30 to 40 gives LIMIT 10 OFFSET 30. The id in the ordering keeps rows with equal sort values
  // from changing places between pages.
  args.emplace_back(static_cast<std::int64_t>(window.end - window.first));
  args.emplace_back(static_cast<std::int64_t>(window.first));
  ZEVU_ASSIGN_OR_RETURN(store::Rows rows,
                        db_.Query(ctx,
                                  "SELECT " + std::string(kColumns) + where + " ORDER BY " + column + " " + dir +
                                      ", id " + dir + " LIMIT ? OFFSET ?",
                                  std::move(args)));
  for (const store::Row& r : rows) out.rows.push_back(RowOf(r));
  return out;
}

// Scenarios without runs are missing from the result, and the outer query sets no order, so
// callers should match rows by scenario_id.
Result<std::vector<HistoryRow>> HistoryRepository::ListLatestRunPerScenario(
    const Context& ctx, const std::vector<std::int64_t>& scenario_ids) const {
  if (!db_) return Fail(kErrHistoryNotConfigured);
  std::vector<HistoryRow> out;
  // Without this return the VALUES list would be empty, which is not valid SQL.
  if (scenario_ids.empty()) return out;
  std::string marks;
  std::vector<store::Arg> args;
  for (std::int64_t id : scenario_ids) {
    // Three ids give "(?), (?), (?)". Each id takes one bound parameter, so SQLite's limit on
    // these also limits the length of the list.
    marks += marks.empty() ? "(?)" : ", (?)";
    args.emplace_back(id);
  }
  // Each scenario's candidate is found through the (scenario_id,
  // start_time, id) index, so the ranking reads one row per scenario
  // instead of every run of them (a scenario listed twice still gives one).
  std::string sql = "WITH ids(sid) AS (VALUES " + marks + "), ranked AS (SELECT " + std::string(kColumns) +
                    ", ROW_NUMBER() OVER (PARTITION BY scenario_id ORDER BY start_time DESC, id DESC) AS rn "
                    "FROM scenario_runs_history WHERE id IN (SELECT (SELECT r.id FROM scenario_runs_history r "
                    "WHERE r.scenario_id = ids.sid ORDER BY r.start_time DESC, r.id DESC LIMIT 1) FROM ids)) "
                    "SELECT " + std::string(kColumns) + " FROM ranked WHERE rn = 1";
  ZEVU_ASSIGN_OR_RETURN(store::Rows rows, db_.Query(ctx, sql, std::move(args)));
  for (const store::Row& r : rows) out.push_back(RowOf(r));
  return out;
}

}  // namespace zevu::workflow::scenarios

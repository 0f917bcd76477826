/*
 * Checks the workflow store against a real SQLite file: the schema's migration, run rows from
 * start to end, run snapshots and the chart counts. The fixture gives each test its own database
 * without tables, and each test calls Migrate itself, since the first one must put an older table
 * there beforehand. Rows are changed with plain SQL where a test needs something the repository
 * would not write, such as a start that is no time. The last test makes random runs and compares
 * the charts with a count made here over the same rows.
 */
#include "libs/workflow/scenarios/history.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <random>

#include "libs/store/errors.h"
#include "libs/store/sqlite.h"
#include "libs/workflow/engine/sqlite_state.h"
#include "libs/workflow/scenarios/monitoring.h"
#include "libs/workflow/store/schema.h"

namespace zevu::workflow::scenarios {
namespace {

// A fresh database file per test, in a directory named after the process id and a counter. The
// counter keeps the tests of one process apart, the process id keeps apart processes that run at
// the same time.
class WorkflowStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> n{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("zevu-history-" + std::to_string(getpid()) + "-" + std::to_string(n++));
    // An earlier process with the same id may have ended without TearDown, and the rows it left
    // would change the counts the tests expect.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto db = store::DB::Open("sqlite", (dir_ / "workflow.db").string());
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test works on a database
    // that did not open. TearDown still runs.
    ASSERT_TRUE(db) << db.error().message();
    db_ = *db;
    ASSERT_TRUE(store::ConfigureSQLite(db_));
  }
  // The database is closed before its directory goes, so no open connection still uses the files
  // being removed.
  void TearDown() override {
    (void)db_.Close();
    std::filesystem::remove_all(dir_);
  }
  // A failed ASSERT leaves only this helper: the test is marked as failed but goes on with its
  // next line, so later failures may simply follow from the first SQL error printed.
  void Exec(const std::string& sql) {
    auto r = db_.Exec(ctx_, sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  std::string Text(const std::string& sql) {
    auto r = db_.QueryRow(ctx_, sql);
    EXPECT_TRUE(r) << sql;
    return r && *r ? ((*r)->IsNull(0) ? "<null>" : (*r)->Text(0)) : "<none>";
  }

  Context ctx_ = Context::Background();
  std::filesystem::path dir_;
  store::DB db_;
};

TEST_F(WorkflowStoreTest, MigrateIsSafeAtEveryStartAndRenamesTheOlderTable) {
  Exec(
      "CREATE TABLE scenario_launch_history (id INTEGER PRIMARY KEY AUTOINCREMENT, scenario_id INTEGER NOT NULL, "
      "scenario_name TEXT, state TEXT NOT NULL, launch_type TEXT, start_time TEXT NOT NULL, end_time TEXT, "
      "duration_ms INTEGER, creation_time TEXT NOT NULL, initiator TEXT)");
  // SQLite keeps the names of a table's indexes when the table is renamed, so the migration has to
  // deal with this index separately; the check below wants the old name gone.
  Exec("CREATE INDEX idx_scenario_launch_history_start ON scenario_launch_history(start_time)");
  Exec(
      "INSERT INTO scenario_launch_history (scenario_id, state, start_time, creation_time) VALUES (3, 'DONE', 'a', "
      "'a')");
  ASSERT_TRUE(workflow_store::Migrate(db_));
  ASSERT_TRUE(workflow_store::Migrate(db_)) << "a second run changes nothing";
  EXPECT_EQ(Text("SELECT scenario_id FROM scenario_runs_history"), "3");
  EXPECT_EQ(Text("SELECT COUNT(*) FROM sqlite_master WHERE name = 'scenario_launch_history'"), "0");
  EXPECT_EQ(Text("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_scenario_launch_history_start'"), "0");
  for (const char* name :
       {"idx_scenario_runs_history_scenario_id", "idx_scenario_runs_history_start", "idx_scenario_runs_history_state",
        "idx_scenario_runs_history_latest", "uq_scenario_run_metadata_run", "idx_scenario_versions_scenario_id"}) {
    EXPECT_EQ(Text(std::string("SELECT COUNT(*) FROM sqlite_master WHERE name = '") + name + "'"), "1") << name;
  }
}

TEST_F(WorkflowStoreTest, RunRowsFromStartToEnd) {
  ASSERT_TRUE(workflow_store::Migrate(db_));
  HistoryRepository h(db_);
  // The last argument is the callback for a first snapshot; nullptr writes the row alone.
  auto user = h.InsertStart(ctx_, 7, "  ", false, nullptr);
  ASSERT_TRUE(user) << user.error().message();
  auto sched = h.InsertStart(ctx_, 7, " nightly ", true, nullptr);
  ASSERT_TRUE(sched);
  auto row = h.Get(ctx_, *user);
  ASSERT_TRUE(row && *row);
  EXPECT_FALSE((*row)->scenario_name) << "blank names are NULL";
  EXPECT_EQ((*row)->launch_type.value_or(""), "USER");
  EXPECT_EQ((*row)->state, "STARTED");
  EXPECT_EQ((*row)->start_time, (*row)->creation_time);
  EXPECT_TRUE((*row)->start_time.ends_with("Z")) << (*row)->start_time;
  EXPECT_EQ((*h.Get(ctx_, *sched))->scenario_name.value_or(""), "nightly");
  EXPECT_EQ((*h.Get(ctx_, *sched))->launch_type.value_or(""), "SCHEDULE");

  ASSERT_TRUE(h.Complete(ctx_, *user, engine::RunState::kDone));
  row = h.Get(ctx_, *user);
  EXPECT_EQ((*row)->state, "DONE");
  EXPECT_TRUE((*row)->end_time && (*row)->duration_ms);
  auto missing = h.Complete(ctx_, 999, engine::RunState::kDone);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(store::kErrNotFound));

  // Two runs with one start text: the greater id is the latest.
  Exec("UPDATE scenario_runs_history SET start_time = '2026-01-01T00:00:00Z'");
  auto latest = h.Latest(ctx_, 7);
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ((*latest)->id, *sched);
  // The later start wins over the greater id.
  Exec("UPDATE scenario_runs_history SET start_time = '2026-02-01T00:00:00Z' WHERE id = " + std::to_string(*user));
  EXPECT_EQ((*h.Latest(ctx_, 7))->id, *user);
  EXPECT_EQ((*h.Latest(ctx_, 7))->state, "DONE");
  // A scenario without runs is not an error: the result succeeds and holds an empty optional,
  // which is what is tested here.
  EXPECT_FALSE(*h.Latest(ctx_, 8));
}

TEST_F(WorkflowStoreTest, MarkInterruptedTerminatesStartedRunsOnly) {
  ASSERT_TRUE(workflow_store::Migrate(db_));
  HistoryRepository h(db_);
  std::int64_t a = *h.InsertStart(ctx_, 1, "a", false, nullptr);
  std::int64_t b = *h.InsertStart(ctx_, 2, "b", false, nullptr);
  std::int64_t done = *h.InsertStart(ctx_, 3, "c", false, nullptr);
  ASSERT_TRUE(h.Complete(ctx_, done, engine::RunState::kError));
  // Run b stays STARTED but its start can no longer be parsed. It must still be terminated, only
  // without a duration.
  Exec("UPDATE scenario_runs_history SET start_time = 'yesterday' WHERE id = " + std::to_string(b));
  auto [ids, st] = h.MarkInterrupted(ctx_);
  ASSERT_TRUE(st);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{a, b}));
  EXPECT_EQ((*h.Get(ctx_, a))->state, "TERMINATED");
  EXPECT_TRUE((*h.Get(ctx_, a))->duration_ms);
  EXPECT_FALSE((*h.Get(ctx_, b))->duration_ms) << "a start that is no time gives no duration";
  EXPECT_TRUE((*h.Get(ctx_, b))->end_time);
  EXPECT_EQ((*h.Get(ctx_, done))->state, "ERROR");
  // The first call left no STARTED row, so calling again changes nothing.
  EXPECT_TRUE(h.MarkInterrupted(ctx_).first.empty());
}

TEST_F(WorkflowStoreTest, TheFirstSnapshotIsSavedWithTheRow) {
  ASSERT_TRUE(workflow_store::Migrate(db_));
  HistoryRepository h(db_);
  std::int64_t seen = 0;
  // The callback receives the id of the new row, so the row has to be inserted before the snapshot
  // can be built. The snapshot leaves run_id unset, and the load below still finds it under the
  // row's id.
  auto id = h.InsertStart(ctx_, 5, "s", false, [&](std::int64_t run) {
    seen = run;
    engine::Snapshot s;
    s.scenario_id = 5;
    s.initial_graph = R"({"nodes":[]})";
    return std::optional<engine::Snapshot>(s);
  });
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_EQ(seen, *id);
  engine::SqliteStateStore states(db_);
  auto snap = states.Load(ctx_, *id);
  ASSERT_TRUE(snap && *snap);
  EXPECT_EQ((*snap)->scenario_id, 5);
  EXPECT_EQ((*snap)->initial_graph, R"({"nodes":[]})");
  // The state graph was never set and reads back as an empty JSON object, not as an empty text.
  EXPECT_EQ((*snap)->state_graph, "{}");
}

// A run's end can take its snapshot with it, in the same write; an end
// that fails leaves both the row and the snapshot as they were.
TEST_F(WorkflowStoreTest, TheEndOfARunCanDeleteItsSnapshotInTheSameWrite) {
  ASSERT_TRUE(workflow_store::Migrate(db_));
  HistoryRepository h(db_);
  engine::SqliteStateStore states(db_);
  // One way to end a run: what is asked for and what is broken beforehand, then what must be left
  // in the two tables.
  struct Case {
    const char* name;
    bool drop;
    bool bad_start;  // the row cannot be ended
    bool ended;
    bool snapshot_left;
  };
  const Case cases[] = {
      {"DONE with the snapshot dropped", true, false, true, false},
      {"an end that keeps the snapshot", false, false, true, true},
      {"a failed end drops nothing", true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto id = h.InsertStart(ctx_, 5, "s", false, [](std::int64_t) {
      return std::optional<engine::Snapshot>(engine::Snapshot{.initial_graph = R"({"nodes":[]})"});
    });
    ASSERT_TRUE(id) << id.error().message();
    // MarkInterrupted ends a run with such a start without a duration, but Complete refuses it.
    // The row must then stay STARTED and keep its snapshot even though dropping it was asked for,
    // which shows that both changes stand or fall together.
    if (c.bad_start) Exec("UPDATE scenario_runs_history SET start_time = 'not a time' WHERE id = " + std::to_string(*id));
    Status ended = h.Complete(ctx_, *id, engine::RunState::kDone, c.drop);
    EXPECT_EQ(static_cast<bool>(ended), c.ended) << (ended ? "" : ended.error().message());
    EXPECT_EQ(Text("SELECT state FROM scenario_runs_history WHERE id = " + std::to_string(*id)),
              c.ended ? "DONE" : "STARTED");
    auto snap = states.Load(ctx_, *id);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->has_value(), c.snapshot_left);
  }
}

// Works on the snapshot table alone: run 4 has no history row, and saving, loading and deleting
// must do without one.
TEST_F(WorkflowStoreTest, RunStateStoreKeepsOneSnapshotPerRun) {
  ASSERT_TRUE(workflow_store::Migrate(db_));
  engine::SqliteStateStore states(db_);
  engine::Snapshot s;
  s.run_id = 4;
  s.state_graph = R"({"nodes":[{"uuid":"a","state":"DONE"}]})";
  ASSERT_TRUE(states.Save(ctx_, s));
  EXPECT_EQ(Text("SELECT variables FROM scenario_run_metadata WHERE scenario_runs_history_id = 4"), "{}");
  s.variables = vars::Variables{{"n", vars::Value(std::int64_t{2})}};
  // A second save for the same run must reuse its row, hence the count of 1 below.
  ASSERT_TRUE(states.Save(ctx_, s));
  EXPECT_EQ(Text("SELECT COUNT(*) FROM scenario_run_metadata"), "1");
  // A save with another graph than the row's writes the whole row.
  s.initial_graph = R"({"nodes":[]})";
  ASSERT_TRUE(states.Save(ctx_, s));
  EXPECT_EQ(Text("SELECT initial_graph FROM scenario_run_metadata WHERE scenario_runs_history_id = 4"),
            s.initial_graph);
  EXPECT_EQ(Text("SELECT COUNT(*) FROM scenario_run_metadata"), "1");
  auto loaded = states.Load(ctx_, 4);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->scenario_id, 0) << "no history row";
  EXPECT_EQ(vars::ToJson(*(*loaded)->variables).value_or(""), R"({"n":2})");
  EXPECT_FALSE((*loaded)->updated_at.IsZero());
  Exec("UPDATE scenario_run_metadata SET updated_at = 'later'");
  EXPECT_TRUE((*states.Load(ctx_, 4))->updated_at.IsZero()) << "an unreadable time loads as zero";
  EXPECT_FALSE(*states.Load(ctx_, 9));
  EXPECT_TRUE(states.Delete(ctx_, 4));
  // Deleting a snapshot that is already gone succeeds, so a caller need not ask first whether
  // there is one.
  EXPECT_TRUE(states.Delete(ctx_, 4));
  EXPECT_FALSE(*states.Load(ctx_, 4));

  // An empty handle makes a store that is not configured. Save reports this, since the snapshot
  // would otherwise be lost silently, while Delete succeeds because there is nothing to delete.
  engine::SqliteStateStore none{store::DB()};
  auto failed = none.Save(ctx_, s);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "scenario run state store is not configured");
  EXPECT_TRUE(none.Delete(ctx_, 4));
}


// The charts read per-day counts that triggers keep; whatever happened to
// the runs (rows from before the counts existed, new runs, state changes, a
// moved start, deletions), every chart must equal a count over the runs
// themselves, for bounds at midnight, inside a day, on one day and none.
TEST_F(WorkflowStoreTest, ChartCountsEqualACountOverTheRuns) {
  ASSERT_TRUE(workflow_store::Migrate(db_));
  // An older store: runs but no daily counts yet.
  for (const char* t : {"scenario_runs_daily_insert", "scenario_runs_daily_update", "scenario_runs_daily_delete"}) {
    Exec(std::string("DROP TRIGGER ") + t);
  }
  // With the triggers and their table gone, the next 300 runs are counted nowhere. The Migrate
  // call after them must fill the counts from the runs and put the triggers back for all the
  // writes that follow.
  Exec("DROP TABLE scenario_runs_daily");
  // The fixed seed makes a failure repeatable: the same build inserts the same runs each time.
  std::mt19937 rng(7);
  // Inserts a run that starts `minute` minutes after 2026-03-01T00:00:00Z. The loops draw from 0
  // to 100,799 (60 * 24 * 70 - 1), so the starts reach to 2026-05-09 and cover two whole months
  // and a part of a third.
  auto insert = [&](int scenario, int minute, const char* state) {
    const auto at = json::Time::FromSys(std::chrono::sys_seconds{std::chrono::seconds{1772323200}} +  // 2026-03-01
                                        std::chrono::minutes(minute));
    auto r = db_.Exec(ctx_,
                      "INSERT INTO scenario_runs_history (scenario_id, state, start_time, creation_time) "
                      "VALUES (?, ?, ?, ?)",
                      {scenario, state, HistoryTime(at), HistoryTime(at)});
    ASSERT_TRUE(r) << r.error().message();
  };
  const char* states[] = {"STARTED", "DONE", "ERROR", "CANCELED", "TERMINATED"};
  for (int i = 0; i < 300; ++i) insert(1 + static_cast<int>(rng() % 3), static_cast<int>(rng() % (60 * 24 * 70)), states[rng() % 5]);
  ASSERT_TRUE(workflow_store::Migrate(db_)) << "fills the counts from the runs";
  for (int i = 0; i < 300; ++i) insert(1 + static_cast<int>(rng() % 3), static_cast<int>(rng() % (60 * 24 * 70)), "STARTED");
  // The remainders overlap, so some runs change more than once: id 21 becomes DONE and then ERROR,
  // and id 143 is moved to another day and then deleted. The counts must follow each step.
  Exec("UPDATE scenario_runs_history SET state = 'DONE' WHERE id % 3 = 0");
  Exec("UPDATE scenario_runs_history SET state = 'ERROR' WHERE id % 7 = 0");
  // Day and scenario change in one statement, so the run must leave the count of its old day and
  // scenario and enter that of the new.
  Exec("UPDATE scenario_runs_history SET start_time = '2026-03-05T10:00:00Z', scenario_id = 2 WHERE id % 11 = 0");
  Exec("DELETE FROM scenario_runs_history WHERE id % 13 = 0");

  struct Run {
    std::int64_t scenario;
    std::string start, state;
  };
  std::vector<Run> runs;
  auto rows = db_.Query(ctx_, "SELECT scenario_id, start_time, state FROM scenario_runs_history");
  ASSERT_TRUE(rows);
  for (const store::Row& r : *rows) runs.push_back({r.Int(0), r.Text(1), r.Text(2)});

  ChartAggregates charts(db_);
  // Scenario 3 has runs too; they must not show up in the charts.
  const std::vector<std::int64_t> ids = {1, 2};
  struct Case {
    std::optional<std::string> from, to, state;
  };
  // The bounds decide how days are counted. From 2026-03-10 to 2026-04-02, the days 03-11 to 04-01
  // come from the daily counts and the two outer days from their runs. The fourth case lies within
  // one day, so no whole day is left between its bounds; the last ends before it starts and must
  // give nothing.
  const Case cases[] = {
      {},
      {"2026-03-10T00:00:00Z", "2026-04-02T23:59:59Z", {}},
      {"2026-03-10T13:17:00Z", "2026-04-02T06:05:00Z", {}},
      {"2026-03-20T08:00:00Z", "2026-03-20T17:00:00Z", "DONE"},
      {{}, "2026-03-15T12:00:00Z", "ERROR"},
      {"2026-04-20T12:30:00Z", {}, "STARTED"},
      {"2026-04-02T00:00:00Z", "2026-03-10T00:00:00Z", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from.value_or("-") + " .. " + c.to.value_or("-") + " " + c.state.value_or("any"));
    std::optional<json::Time> from, to;
    if (c.from) from = *json::Time::Parse(*c.from);
    if (c.to) to = *json::Time::Parse(*c.to);
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> days;
    std::map<std::string, std::int64_t> months;
    for (const Run& r : runs) {
      if (r.scenario != 1 && r.scenario != 2) continue;
      // Compares the texts, as the SQL does, and inclusively: a run that starts exactly at a bound
      // counts.
      if (from && r.start < HistoryTime(*from)) continue;
      if (to && r.start > HistoryTime(*to)) continue;
      if (c.state && r.state != *c.state) continue;
      auto& d = days[r.start.substr(0, 10)];
      ++d.first;
      d.second += r.state == "ERROR";
      ++months[r.start.substr(0, 7)];
    }
    auto by_day = charts.ByDay(ctx_, ids, from, to, c.state);
    ASSERT_TRUE(by_day) << by_day.error().message();
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> got_days;
    for (const ChartDayBucket& b : *by_day) got_days[b.day] = {b.total, b.unsuccessful};
    // Comparing the maps compares their keys as well, so a day without a matching run must be
    // absent from the chart; a bucket with a count of 0 would fail.
    EXPECT_EQ(got_days, days);
    auto by_month = charts.ByMonth(ctx_, ids, from, to, c.state);
    ASSERT_TRUE(by_month) << by_month.error().message();
    std::map<std::string, std::int64_t> got_months;
    for (const ChartMonthBucket& b : *by_month) got_months[b.month] = b.total;
    EXPECT_EQ(got_months, months);
  }
  // Totals takes neither bounds nor a state, so all runs of the two scenarios count. Those that
  // are DONE, CANCELED or TERMINATED appear in the total only.
  Chart3Totals want;
  for (const Run& r : runs) {
    if (r.scenario != 1 && r.scenario != 2) continue;
    ++want.total;
    want.error += r.state == "ERROR";
    want.run += r.state == "STARTED";
  }
  auto totals = charts.Totals(ctx_, ids);
  ASSERT_TRUE(totals) << totals.error().message();
  EXPECT_EQ(totals->total, want.total);
  EXPECT_EQ(totals->error, want.error);
  EXPECT_EQ(totals->run, want.run);
}

}  // namespace
}  // namespace zevu::workflow::scenarios

/*
 * Brings the workflow store's tables, indexes and triggers to their current shape. Migrate walks
 * the step table in order and hands each step the same store handle; a step either issues
 * statements that do nothing when their object exists, or looks in SQLite's own catalogue first
 * and skips what is there. No progress is kept between calls, so a step has to be repeatable.
 * Where a half-done step could not be recognised later, its statements share one transaction.
 */
#include "libs/workflow/store/schema.h"

#include <optional>

#include "libs/store/migrate/evolution.h"

namespace zevu::workflow::workflow_store {
namespace {

using zevu::store::DB;

Context Bg() { return Context::Background(); }

// The count comes back as 0 for a missing table. Only type 'table' is matched, so an index or a
// view of that name does not count.
Result<bool> TableExists(const DB& db, std::string_view name) {
  ZEVU_ASSIGN_OR_RETURN(std::optional<zevu::store::Row> row,
                        db.QueryRow(Bg(), "SELECT COUNT(1) FROM sqlite_master WHERE type = 'table' AND name = ?", {name}));
  return row && row->Int(0) > 0;
}

// Runs the statements one by one without a transaction and stops at the first failure. The lists
// passed here use IF NOT EXISTS throughout, so a list cut short is completed by the next run.
Status ExecAll(const DB& db, std::span<const char* const> statements) {
  for (const char* stmt : statements) ZEVU_RETURN_IF_ERROR(db.Exec(Bg(), stmt));
  return {};
}

// ---- 1: the run history -----------------------------------------------------

constexpr const char* kHistory[] = {
    R"(CREATE TABLE IF NOT EXISTS scenario_runs_history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  scenario_id INTEGER NOT NULL,
  scenario_name TEXT,
  state TEXT NOT NULL,
  launch_type TEXT,
  start_time TEXT NOT NULL,
  end_time TEXT,
  duration_ms INTEGER,
  creation_time TEXT NOT NULL,
  initiator TEXT
))",
    "CREATE INDEX IF NOT EXISTS idx_scenario_runs_history_scenario_id ON scenario_runs_history(scenario_id)",
    "CREATE INDEX IF NOT EXISTS idx_scenario_runs_history_start ON scenario_runs_history(start_time)",
    "CREATE INDEX IF NOT EXISTS idx_scenario_runs_history_state ON scenario_runs_history(state)",
    // A scenario's latest run, read at every run's start.
    "CREATE INDEX IF NOT EXISTS idx_scenario_runs_history_latest ON scenario_runs_history(scenario_id, start_time, id)",
};

// The older name of the history table: renamed, its indexes dropped (the
// current ones are made after).
Status RenameLaunchHistory(const DB& db) {
  ZEVU_ASSIGN_OR_RETURN(bool legacy, TableExists(db, "scenario_launch_history"));
  ZEVU_ASSIGN_OR_RETURN(bool current, TableExists(db, "scenario_runs_history"));
  // With both tables present the older one is left as it is, since the rename would clash with the
  // existing name.
  if (!legacy || current) return {};
  // One transaction, because once the rename is committed the next start returns early above and
  // would never drop indexes left over.
  ZEVU_ASSIGN_OR_RETURN(zevu::store::Tx tx, db.Begin(Bg()));
  ZEVU_RETURN_IF_ERROR(tx.Exec(Bg(), "ALTER TABLE scenario_launch_history RENAME TO scenario_runs_history"));
  // SQLite keeps a table's indexes under their old names through a rename. Without the drops the
  // same columns would be indexed twice once History has made its own.
  ZEVU_RETURN_IF_ERROR(tx.Exec(Bg(), "DROP INDEX IF EXISTS idx_scenario_launch_history_scenario_id"));
  ZEVU_RETURN_IF_ERROR(tx.Exec(Bg(), "DROP INDEX IF EXISTS idx_scenario_launch_history_start"));
  return tx.Commit();
}

// The rename has to come first. If the CREATE TABLE ran before it, an empty scenario_runs_history
// would exist, the rename would be skipped and the older runs would stay behind in the other
// table.
Status History(const DB& db) {
  if (Status r = RenameLaunchHistory(db); !r) return Fail(Wrap("rename scenario_launch_history", r.error()));
  return ExecAll(db, kHistory);
}

// ---- 2: the runs' snapshots -------------------------------------------------

constexpr const char* kRunState[] = {
    R"(CREATE TABLE IF NOT EXISTS scenario_run_metadata (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  scenario_runs_history_id INTEGER NOT NULL REFERENCES scenario_runs_history(id) ON DELETE CASCADE,
  initial_graph TEXT NOT NULL DEFAULT '{}',
  state_graph TEXT NOT NULL DEFAULT '{}',
  variables TEXT NOT NULL DEFAULT '{}',
  updated_at TEXT NOT NULL
))",
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_scenario_run_metadata_run ON scenario_run_metadata(scenario_runs_history_id)",
};

// The unique index made here is what the ON CONFLICT clause of SaveRunState needs; SQLite rejects
// such a clause when no unique constraint matches it.
Status RunState(const DB& db) { return ExecAll(db, kRunState); }

// ---- 3: the daily run counts ------------------------------------------------

// Runs counted per scenario, start day (UTC, the first ten characters of
// start_time) and state, kept by triggers as runs are added, change state or
// go: the monitoring charts read these counts for whole days instead of
// every run.
constexpr const char* kDailyCounts[] = {
    R"(CREATE TABLE IF NOT EXISTS scenario_runs_daily (
  scenario_id INTEGER NOT NULL,
  day TEXT NOT NULL,
  state TEXT NOT NULL,
  runs INTEGER NOT NULL,
  PRIMARY KEY (scenario_id, day, state)
) WITHOUT ROWID)",
    R"(CREATE TRIGGER IF NOT EXISTS scenario_runs_daily_insert AFTER INSERT ON scenario_runs_history
BEGIN
  INSERT INTO scenario_runs_daily (scenario_id, day, state, runs)
    VALUES (NEW.scenario_id, substr(NEW.start_time, 1, 10), NEW.state, 1)
    ON CONFLICT (scenario_id, day, state) DO UPDATE SET runs = runs + 1;
END)",
    R"(CREATE TRIGGER IF NOT EXISTS scenario_runs_daily_update
AFTER UPDATE OF scenario_id, start_time, state ON scenario_runs_history
WHEN OLD.scenario_id IS NOT NEW.scenario_id OR OLD.start_time IS NOT NEW.start_time OR OLD.state IS NOT NEW.state
BEGIN
  UPDATE scenario_runs_daily SET runs = runs - 1
    WHERE scenario_id = OLD.scenario_id AND day = substr(OLD.start_time, 1, 10) AND state = OLD.state;
  INSERT INTO scenario_runs_daily (scenario_id, day, state, runs)
    VALUES (NEW.scenario_id, substr(NEW.start_time, 1, 10), NEW.state, 1)
    ON CONFLICT (scenario_id, day, state) DO UPDATE SET runs = runs + 1;
END)",
    R"(CREATE TRIGGER IF NOT EXISTS scenario_runs_daily_delete AFTER DELETE ON scenario_runs_history
BEGIN
  UPDATE scenario_runs_daily SET runs = runs - 1
    WHERE scenario_id = OLD.scenario_id AND day = substr(OLD.start_time, 1, 10) AND state = OLD.state;
END)",
};

// A store that had runs before the counts gets its counts from those runs,
// in the same transaction as the table.
Status DailyCounts(const DB& db) {
  // Read before the table is created, since afterwards it would be present in every case.
  ZEVU_ASSIGN_OR_RETURN(bool present, TableExists(db, "scenario_runs_daily"));
  ZEVU_ASSIGN_OR_RETURN(zevu::store::Tx tx, db.Begin(Bg()));
  for (const char* stmt : kDailyCounts) ZEVU_RETURN_IF_ERROR(tx.Exec(Bg(), stmt));
  // Only a newly made table is filled; a second fill would collide with the primary key of the
  // counts already there. The insert writes to the count table alone, so the triggers on the
  // history do not fire. Three runs of scenario 3 that started on 2026-03-01 and are in state
  // TERMINATED become one row with runs = 3.
  if (!present) {
    ZEVU_RETURN_IF_ERROR(tx.Exec(Bg(),
                                 "INSERT INTO scenario_runs_daily (scenario_id, day, state, runs) "
                                 "SELECT scenario_id, substr(start_time, 1, 10), state, COUNT(*) "
                                 "FROM scenario_runs_history GROUP BY 1, 2, 3"));
  }
  // Table, triggers and counts appear together. If the process ends before this point, the table
  // is absent at the next start and the fill runs again.
  return tx.Commit();
}

// ---- 4: the scenario versions -----------------------------------------------

Status Versions(const DB& db) {
  if (Status r = zevu::store::migrate::EnsureScenarioVersionsSchema(db); !r) {
    return Fail(Wrap("scenario_versions schema", r.error()));
  }
  return {};
}

// ---- 5: the durable layer ---------------------------------------------------

constexpr const char* kDurable[] = {
    R"(CREATE TABLE IF NOT EXISTS durable_instances (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  instance_id TEXT NOT NULL,
  workflow TEXT NOT NULL,
  queue TEXT NOT NULL,
  input TEXT NOT NULL,
  state TEXT NOT NULL,
  result TEXT,
  error TEXT,
  created_at TEXT NOT NULL,
  started_at TEXT,
  completed_at TEXT
))",
    // One active execution per id: the database refuses a second.
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_durable_instances_active ON durable_instances(instance_id) "
    "WHERE state IN ('PENDING', 'RUNNING')",
    "CREATE INDEX IF NOT EXISTS idx_durable_instances_pending ON durable_instances(queue, id) "
    "WHERE state = 'PENDING'",
    "CREATE INDEX IF NOT EXISTS idx_durable_instances_completed ON durable_instances(completed_at)",
    R"(CREATE TABLE IF NOT EXISTS durable_activities (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  instance INTEGER NOT NULL REFERENCES durable_instances(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL,
  name TEXT NOT NULL,
  queue TEXT NOT NULL,
  state TEXT NOT NULL,
  attempt INTEGER NOT NULL,
  max_attempts INTEGER NOT NULL,
  result TEXT,
  error TEXT,
  scheduled_at TEXT NOT NULL,
  completed_at TEXT
))",
    "CREATE INDEX IF NOT EXISTS idx_durable_activities_instance ON durable_activities(instance)",
};

Status Durable(const DB& db) {
  if (Status r = ExecAll(db, kDurable); !r) return Fail(Wrap("durable workflows schema", r.error()));
  return {};
}

// ---- 6: an instance's begin mark -------------------------------------------

Result<bool> ColumnExists(const DB& db, std::string_view table, std::string_view column) {
  ZEVU_ASSIGN_OR_RETURN(std::optional<zevu::store::Row> row,
                        db.QueryRow(Bg(), "SELECT COUNT(1) FROM pragma_table_info(?) WHERE name = ?", {table, column}));
  return row && row->Int(0) > 0;
}

// Whether an instance may run again after the process ended because its
// activity had not begun (libs/workflow/durable: restart_unbegun).
Status DurableRestart(const DB& db) {
  // SQLite has no IF NOT EXISTS for ADD COLUMN and fails on a duplicate name, so the column is
  // looked up first.
  ZEVU_ASSIGN_OR_RETURN(bool present, ColumnExists(db, "durable_instances", "restart_unbegun"));
  if (present) return {};
  // SQLite accepts a new NOT NULL column only with a default that is not null; the instances
  // already stored read 0.
  if (auto r = db.Exec(Bg(), "ALTER TABLE durable_instances ADD COLUMN restart_unbegun INTEGER NOT NULL DEFAULT 0");
      !r) {
    return Fail(Wrap("durable workflows schema", r.error()));
  }
  return {};
}

// ---- 7: what an instance was made for ----------------------------------------

// A start that may be asked for twice (libs/workflow/durable: origin).
Status DurableOrigin(const DB& db) {
  ZEVU_ASSIGN_OR_RETURN(bool present, ColumnExists(db, "durable_instances", "origin"));
  ZEVU_ASSIGN_OR_RETURN(zevu::store::Tx tx, db.Begin(Bg()));
  if (!present) ZEVU_RETURN_IF_ERROR(tx.Exec(Bg(), "ALTER TABLE durable_instances ADD COLUMN origin TEXT"));
  // Runs also when the column was already there, and after the column is added, as the index names
  // it. Rows without an origin are left out of the index, so there may be many of them, while a
  // second row with the same origin is refused.
  ZEVU_RETURN_IF_ERROR(tx.Exec(Bg(),
                               "CREATE UNIQUE INDEX IF NOT EXISTS uq_durable_instances_origin ON "
                               "durable_instances(origin) WHERE origin IS NOT NULL"));
  if (Status c = tx.Commit(); !c) return Fail(Wrap("durable workflows schema", c.error()));
  return {};
}

// The order matters: the triggers and the fill of step 3 need the table of step 1, and steps 6 and
// 7 alter a table that step 5 creates.
constexpr Step kSteps[] = {
    {1, "run history", &History},
    {2, "run snapshots", &RunState},
    {3, "daily run counts", &DailyCounts},
    {4, "scenario versions", &Versions},
    {5, "durable instances and activities", &Durable},
    {6, "durable instances' begin mark", &DurableRestart},
    {7, "durable instances' origin", &DurableOrigin},
};

}  // namespace

std::span<const Step> Steps() { return kSteps; }

Status Migrate(const DB& db) {
  if (!db) return {};
  // When a step fails, what the earlier ones did stays in place, and the next call finds it done.
  for (const Step& step : kSteps) ZEVU_RETURN_IF_ERROR(step.run(db));
  return {};
}

}  // namespace zevu::workflow::workflow_store

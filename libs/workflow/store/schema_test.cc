/*
 * Checks the schema steps and the snapshot functions against real SQLite files in a temporary
 * directory of each test's own. The upgrade test builds an older store by hand, migrates it and
 * compares its shape with that of a freshly migrated one; the shape is a list of text lines, so a
 * failure shows which object differs. The last test drives save, load and delete of a snapshot
 * through the store's write transactions.
 */
#include "libs/workflow/store/schema.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "libs/store/sqlite.h"
#include "libs/workflow/store/run_state.h"

namespace zevu::workflow::workflow_store {
namespace {

class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart, and the counter keeps apart
    // the tests within one process, which share the static.
    static std::atomic<int> n{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("zevu-workflow-schema-" + std::to_string(getpid()) + "-" + std::to_string(n++));
    // Process ids are reused, so a directory left by a run that was killed could carry the same
    // name and bring in old store files.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  zevu::store::DB Open(const std::string& name) {
    auto db = zevu::store::DB::Open("sqlite", (dir_ / name).string());
    EXPECT_TRUE(db) << db.error().message();
    EXPECT_TRUE(zevu::store::ConfigureSQLite(*db));
    return *db;
  }
  static void Exec(const zevu::store::DB& db, const std::string& sql) {
    // ASSERT_TRUE needs a function returning void. A failure leaves only this helper; the calling
    // test goes on with its next line.
    auto r = db.Exec(Context::Background(), sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  // Every table with its columns (name, type, not null, default, key),
  // every index and trigger with its statement, and user_version.
  static std::vector<std::string> Shape(const zevu::store::DB& db) {
    std::vector<std::string> out;
    auto rows = db.Query(Context::Background(),
                         "SELECT type, name, COALESCE(sql, '') FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                         "ORDER BY type, name");
    EXPECT_TRUE(rows);
    for (const zevu::store::Row& r : *rows) {
      std::string line = r.Text(0) + " " + r.Text(1) + ":";
      // For a table the columns are compared, not its CREATE text: a column added by ALTER TABLE
      // stands last and changes the stored text, so an upgraded store would differ from a fresh
      // one with the same columns. Sorting them by name removes the difference in position.
      if (r.Text(0) != "table") {
        line += " " + r.Text(2);
      } else {
        // In SQL, joining text with NULL gives NULL, so a column without a default would lose its
        // whole description without the COALESCE. notnull is quoted because it is also an SQLite
        // operator.
        auto cols = db.Query(Context::Background(),
                             "SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || COALESCE(dflt_value, '-') || "
                             "' ' || pk FROM pragma_table_info(?) ORDER BY name",
                             {r.Text(1)});
        EXPECT_TRUE(cols);
        for (const zevu::store::Row& c : *cols) line += " [" + c.Text(0) + "]";
      }
      out.push_back(line);
    }
    auto v = db.QueryRow(Context::Background(), "PRAGMA user_version");
    // Kept as the last line, which the fresh store test reads with back().
    out.push_back("user_version " + (v && *v ? (*v)->Text(0) : std::string("?")));
    return out;
  }

  std::filesystem::path dir_;
};

TEST_F(SchemaTest, StepsAreNumberedInOrder) {
  int expect = 1;
  for (const Step& s : Steps()) {
    // The expected number goes up by one per step, so a gap, a repeat or a swapped pair fails
    // here.
    EXPECT_EQ(s.number, expect++) << s.name;
    EXPECT_FALSE(s.name.empty());
  }
}

TEST_F(SchemaTest, AFreshStoreGetsEveryTableAndASecondRunChangesNothing) {
  zevu::store::DB db = Open("fresh.db");
  ASSERT_TRUE(Migrate(db));
  const std::vector<std::string> shape = Shape(db);
  for (const char* table : {"scenario_runs_history", "scenario_run_metadata", "scenario_runs_daily",
                            "scenario_versions", "durable_instances", "durable_activities"}) {
    bool found = false;
    // The colon ends the name, so a table whose name merely begins with the wanted one does not
    // match, and the leading word keeps indexes and triggers out.
    for (const std::string& line : shape) found = found || line.starts_with(std::string("table ") + table + ":");
    EXPECT_TRUE(found) << table;
  }
  EXPECT_EQ(shape.back(), "user_version 0") << "the stored version stays as users' stores have it";
  ASSERT_TRUE(Migrate(db));
  EXPECT_EQ(Shape(db), shape);
}

// A store as an earlier program left it (the history under its older name,
// no daily counts, no durable tables, versions without their hash) with a
// run and its snapshot: it opens, keeps its rows, and ends in the shape of
// a fresh one.
TEST_F(SchemaTest, AStoreOfAnEarlierShapeUpgradesAndKeepsItsRows) {
  zevu::store::DB fresh = Open("fresh.db");
  ASSERT_TRUE(Migrate(fresh));
  zevu::store::DB old = Open("old.db");
  Exec(old,
       "CREATE TABLE scenario_launch_history (id INTEGER PRIMARY KEY AUTOINCREMENT, scenario_id INTEGER NOT NULL, "
       "scenario_name TEXT, state TEXT NOT NULL, launch_type TEXT, start_time TEXT NOT NULL, end_time TEXT, "
       "duration_ms INTEGER, creation_time TEXT NOT NULL, initiator TEXT)");
  // Only one of the two indexes that the rename drops is made, so the upgrade also has to cope
  // with the other being absent.
  Exec(old, "CREATE INDEX idx_scenario_launch_history_start ON scenario_launch_history(start_time)");
  Exec(old,
       "CREATE TABLE scenario_run_metadata (id INTEGER PRIMARY KEY AUTOINCREMENT, scenario_runs_history_id INTEGER "
       "NOT NULL REFERENCES scenario_runs_history(id) ON DELETE CASCADE, initial_graph TEXT NOT NULL DEFAULT '{}', "
       "state_graph TEXT NOT NULL DEFAULT '{}', variables TEXT NOT NULL DEFAULT '{}', updated_at TEXT NOT NULL)");
  Exec(old,
       "CREATE TABLE scenario_versions (id INTEGER PRIMARY KEY AUTOINCREMENT, scenario_id INTEGER NOT NULL, "
       "scenario_name TEXT NOT NULL, version_name TEXT NOT NULL, creation_time TEXT NOT NULL, timeout TEXT, "
       "author_id INTEGER NOT NULL, user_id INTEGER NOT NULL, status TEXT NOT NULL, scenario_creation_time TEXT NOT "
       "NULL, bpmn_process TEXT)");
  Exec(old, "CREATE INDEX idx_scenario_versions_scenario_id ON scenario_versions(scenario_id)");
  // The first row of the new table gets id 1, which the snapshot below and the load after the
  // upgrade refer to.
  Exec(old,
       "INSERT INTO scenario_launch_history (scenario_id, state, start_time, creation_time) "
       "VALUES (3, 'TERMINATED', '2026-03-01T10:00:00Z', '2026-03-01T10:00:00Z')");
  Exec(old,
       "INSERT INTO scenario_run_metadata (scenario_runs_history_id, state_graph, updated_at) "
       "VALUES (1, '{\"nodes\":[]}', '2026-03-01T10:00:01Z')");

  ASSERT_TRUE(Migrate(old));
  // This covers the dropped index, the added columns and the new tables at once: anything left
  // over or missing gives an extra, absent or different line.
  EXPECT_EQ(Shape(old), Shape(fresh));
  auto loaded = LoadRunState(Context::Background(), old, 1);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->scenario_id, 3) << "the snapshot still finds its run";
  EXPECT_EQ((*loaded)->row.state_graph, "{\"nodes\":[]}");
  // The single run is one group of scenario, day and state, so the fill makes one row with a count
  // of 1.
  auto daily = old.QueryRow(Context::Background(), "SELECT runs FROM scenario_runs_daily WHERE scenario_id = 3");
  ASSERT_TRUE(daily && *daily);
  EXPECT_EQ((*daily)->Int(0), 1) << "the counts are filled from the runs the store had";
}

TEST_F(SchemaTest, ARunsSnapshotIsWrittenOverAndDeleted) {
  zevu::store::DB db = Open("w.db");
  ASSERT_TRUE(Migrate(db));
  const Context ctx = Context::Background();
  Exec(db, "INSERT INTO scenario_runs_history (scenario_id, state, start_time, creation_time) VALUES (5, 'STARTED', 'a', 'a')");
  // The two rounds take different paths. The first finds no row and inserts; the second finds the
  // stored graph {} equal to its own empty graph turned into {}, so the narrow update writes the
  // new state.
  for (const char* state : {"{\"a\":1}", "{\"a\":2}"}) {
    ASSERT_TRUE(db.Write(ctx, [&](zevu::store::Tx& tx) {
      return SaveRunState(ctx, tx, RunStateRow{.run_id = 1, .initial_graph = "", .state_graph = state,
                                               .variables = "", .updated_at = "2026-03-01T10:00:00Z"});
    }));
  }
  auto loaded = LoadRunState(ctx, db, 1);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->row.initial_graph, "{}");
  EXPECT_EQ((*loaded)->row.state_graph, "{\"a\":2}");
  EXPECT_EQ((*loaded)->row.variables, "{}");
  auto rows = db.QueryRow(ctx, "SELECT COUNT(*) FROM scenario_run_metadata");
  EXPECT_EQ((*rows)->Int(0), 1);
  // The second round finds no row to delete and must still succeed.
  for (int twice = 0; twice < 2; ++twice) {
    ASSERT_TRUE(db.Write(ctx, [&](zevu::store::Tx& tx) { return DeleteRunState(ctx, tx, 1); }));
  }
  loaded = LoadRunState(ctx, db, 1);
  // The load itself succeeds; the absence of a row shows only in the empty optional inside the
  // result.
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(*loaded);
}

}  // namespace
}  // namespace zevu::workflow::workflow_store

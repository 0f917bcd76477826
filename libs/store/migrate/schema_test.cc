/*
 * Runs the store's migration against real SQLite files and checks the schema and rows it leaves. A
 * test shapes an empty store with plain SQL, calls Start, then reads the result back through
 * SQLite's own catalogue, mostly as rows flattened to text. The order matters: tables made before
 * the first Start stand for an older store, while rows added after it are picked up by the next
 * one. Many tests call Start again, because the schema keeps no version number and a repeated run
 * must find nothing left to do. The remaining tests cover failures, which must roll back, and the
 * probe helpers that the steps rest on.
 */
#include "libs/store/migrate/schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/store/migrate/evolution.h"
#include "libs/store/migrate/migrate.h"
#include "libs/store/migrate/utils.h"

namespace zevu::store::migrate {
namespace {

namespace fs = std::filesystem;

// Gives each test a database file of its own in a fresh folder. SetUp leaves the store empty and
// does not migrate it, so a test can first create tables of an earlier shape and then call Start
// itself.
class TempStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parameterised test's name holds a '/', which would make the folder
    // a child of one that TearDown never removes.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // For example "OlderShapeComesOutCurrentWithRowsIntact/ScenarioVersionID" becomes one folder
    // name with '_' in place of the slash.
    std::replace(name.begin(), name.end(), '/', '_');
    // The process id keeps test programs running at the same time apart, and the test name keeps
    // the tests within one program apart.
    dir_ = fs::temp_directory_path() / ("zevu-schema-" + std::to_string(::getpid()) + "-" + name);
    // A run that died before TearDown can leave a folder behind, and process ids are reused.
    // Without this removal a test could start on an old database instead of an empty one.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The store is a file and not an in-memory database because a test opens the same path through
    // a second handle to imitate a later process start.
    db_ = *DB::Open("sqlite", (dir_ / "zevu.db").string());
    // Test stores need not survive a power cut.
    Exec("PRAGMA synchronous = OFF");
  }
  // The handle is closed before the folder goes, so that SQLite no longer holds the file when it
  // is deleted. The result of closing is ignored and does not decide the test.
  void TearDown() override {
    (void)db_.Close();
    fs::remove_all(dir_);
  }
  log::Logger logger_;
  // Runs one statement that has to succeed. ASSERT_TRUE returns from this helper and not from the
  // calling test: a failing statement marks the test as failed, but the lines after the call still
  // run.
  void Exec(const std::string& sql) {
    auto r = db_.Exec(Context::Background(), sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  // The rows of a query, each as its columns joined by "|".
  std::vector<std::string> Rows(const std::string& sql) {
    auto rows = db_.Query(Context::Background(), sql);
    // EXPECT is needed here because the ASSERT macros return without a value and so do not compile
    // in a function that returns rows. On failure the caller gets an empty list.
    EXPECT_TRUE(rows) << sql << ": " << (rows ? "" : rows.error().message());
    std::vector<std::string> out;
    if (!rows) return out;
    for (const Row& r : *rows) {
      std::string line;
      // No separator goes before the first column, and SQL NULL is written as the word NULL: the
      // row ('s', NULL) becomes "s|NULL". A text column that holds the word NULL would look the
      // same, so checks where that matters use IS NULL or IS NOT NULL in the query.
      for (size_t i = 0; i < r.size(); ++i) line += (i ? "|" : "") + (r.IsNull(i) ? std::string("NULL") : r.Text(i));
      out.push_back(line);
    }
    return out;
  }
  std::string One(const std::string& sql) {
    auto rows = Rows(sql);
    return rows.empty() ? "<none>" : rows[0];
  }
  // A snapshot of the schema for comparing two moments. It includes the text of each statement, so
  // an altered table shows up even when the set of names is the same, and the fixed order lets two
  // snapshots be compared with ==.
  std::vector<std::string> Master() {
    return Rows(
        "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY "
        "type, name");
  }
  std::vector<std::string> Columns(const std::string& table) {
    return Rows("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
  }
  // Goes through the full migrate::Run and not just the schema part, so a call also covers the
  // copying of legacy rows. The status is handed back because some tests expect a failure.
  Status Start() { return migrate::Run(&db_, logger_); }

  fs::path dir_;
  DB db_;
};

TEST_F(TempStore, NewStoreGetsEveryTableAndIndexAndASecondStartChangesNothing) {
  ASSERT_TRUE(Start());
  // legacy_copies is the legacy copy's own bookkeeping, not a table of the
  // schema.
  auto tables = Rows(
      "SELECT name FROM sqlite_master WHERE type='table' AND "
      "name NOT LIKE 'sqlite_%' AND name <> 'legacy_copies' ORDER BY name");
  // The names starting with sqlite_ are left out because SQLite adds tables of its own, such as
  // sqlite_sequence for AUTOINCREMENT. The number is written by hand and has to change when a
  // table is added to or dropped from the schema.
  EXPECT_EQ(tables.size(), 26u);
  EXPECT_EQ(One("SELECT COUNT(*) FROM sqlite_master WHERE name='scenario_versions'"), "1");
  // The expected names come from SchemaBlocks itself, so a new block or index is covered here
  // without editing the loop. An index left out with only a warning would not fail Start, but it
  // fails this check.
  for (const SchemaBlock& b : SchemaBlocks()) {
    EXPECT_EQ(One("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='" + std::string(b.table) + "'"),
              "1");
    for (const SchemaIndex& i : b.indexes) {
      EXPECT_EQ(One("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND "
                    "name='" +
                    std::string(i.name) + "'"),
                "1")
          << i.name;
    }
  }
  // Indexes with the ux_ prefix are what the evolution steps add to older link tables that lack a
  // unique pair, as the fixtures below show. A new store must come out without them.
  EXPECT_EQ(One("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'ux_%'"), "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM sqlite_master WHERE "
                "name='idx_scenario_versions_scenario_id'"),
            "1");

  // Taken after the first start and compared with both later ones, so a change made by either the
  // second or the third run is caught.
  auto first = Master();
  ASSERT_TRUE(Start());
  EXPECT_EQ(Master(), first);
  // A second handle on the same file (a later process start).
  DB again = *DB::Open("sqlite", (dir_ / "zevu.db").string());
  // The first handle is still open here, so two handles share the file while the migration runs
  // through the second.
  ASSERT_TRUE(migrate::Run(&again, logger_));
  EXPECT_EQ(Master(), first);
}

// A new store is made without its evolution steps: what they would change
// on it is already there.
TEST_F(TempStore, ANewStoreIsAlreadyWhatTheEvolutionStepsMakeOfIt) {
  ASSERT_TRUE(Start());
  auto shape = [&] {
    std::vector<std::string> out = Master();
    // The table name goes in front of each line so that equal columns of two tables, such as an id
    // in both, stay distinct in the sorted list.
    for (const std::string& table : Rows("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")) {
      for (const std::string& column : Rows("SELECT * FROM pragma_table_info('" + table + "') ORDER BY cid")) {
        out.push_back(table + ": " + column);
      }
      for (const std::string& index : Rows("SELECT * FROM pragma_index_list('" + table + "') ORDER BY name")) {
        out.push_back(table + " index: " + index);
      }
    }
    // std::set_difference below requires both lists to be sorted by the same order.
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> made = shape();
  // The bookkeeping table has to exist before the steps are run by hand; if it first appeared
  // during them, it would count as an addition.
  EXPECT_EQ(One("SELECT COUNT(*) FROM sqlite_master WHERE name='legacy_copies'"), "1");
  // Calls the steps directly, without the table statements, so that a difference found below can
  // come only from the steps.
  ASSERT_TRUE(RunEvolutionSteps(db_, logger_));
  const std::vector<std::string> evolved = shape();
  std::vector<std::string> added, lost;
  // Comparing in both directions tells what kind of change happened. A column whose default went
  // from 0 to 1 would put its new line in added and its old line in lost, while a purely new
  // column would appear in added alone.
  std::set_difference(evolved.begin(), evolved.end(), made.begin(), made.end(), std::back_inserter(added));
  std::set_difference(made.begin(), made.end(), evolved.begin(), evolved.end(), std::back_inserter(lost));
  EXPECT_TRUE(added.empty()) << ::testing::PrintToString(added);
  EXPECT_TRUE(lost.empty()) << ::testing::PrintToString(lost);
}

TEST_F(TempStore, ColumnDefaultsAndUnenforcedReferences) {
  ASSERT_TRUE(Start());
  Exec("INSERT INTO brokers (name, type) VALUES ('b', 'KAFKA')");
  // Only name and type were given, so the rest comes from the column defaults: enabled 1, verified
  // 0 and properties {}. The last 1 also proves that both times are set, since comparing with NULL
  // would give NULL and not 1.
  EXPECT_EQ(One("SELECT enabled, verified, properties, created_at IS NOT NULL, "
                "updated_at = created_at FROM brokers"),
            "1|0|{}|1|1");
  Exec("INSERT INTO http_collections (name, author_id) VALUES ('c', 1)");
  // The folder refers to collection 1, the id that the first insert into the empty table receives.
  Exec(
      "INSERT INTO http_folders (collection_id, path, name) VALUES (1, '/', "
      "'f')");
  Exec("DELETE FROM http_collections");
  // The folder outlives its collection. With references enforced, a declared one would have
  // refused the delete or acted on the folder, so code that deletes a collection cannot count on
  // the database to remove what belongs to it.
  EXPECT_EQ(One("SELECT COUNT(*) FROM http_folders"), "1");
  // The references are still declared even though they are not enforced, and the declaration keeps
  // its ON DELETE action. The column name is quoted because TABLE is a keyword in SQL.
  EXPECT_EQ(One("SELECT COUNT(*) FROM pragma_foreign_key_list('scenarios') "
                "WHERE \"table\"='scenario_groups' AND "
                "on_delete='SET NULL'"),
            "1");
}

// One fixture per evolution step: a table of earlier shape with rows, made
// before the first start; after it the table has its current shape and
// keeps its rows.
struct Fixture {
  // Becomes the last part of the test's name, so it must be unique among the fixtures and made of
  // characters that GoogleTest accepts there.
  const char* name;
  // Run one by one in this order on an empty store, so a CREATE TABLE has to come before the rows
  // that fill it.
  std::vector<const char*> setup;
  // Queries run after the first start. Only the first row is compared, which is why the fixtures
  // join several rows with group_concat.
  std::vector<std::pair<const char*, const char*>> checks;  // query, expected first row
};

// Each fixture is a test of its own with its own store, so tables of one never meet those of
// another.
class Evolution : public TempStore, public ::testing::WithParamInterface<Fixture> {};

TEST_P(Evolution, OlderShapeComesOutCurrentWithRowsIntact) {
  // This must come before Start. A store that already has a table is not treated as new, and that
  // is what sends it through the evolution steps.
  for (const char* sql : GetParam().setup) Exec(sql);
  auto st = Start();
  ASSERT_TRUE(st) << st.error().message();
  for (const auto& [sql, want] : GetParam().checks) EXPECT_EQ(One(sql), want) << sql;
  // Every further start leaves the store as the first left it.
  auto after = Master();
  // The steps decide by probing the store, so a step whose probe does not recognise its own result
  // would change the schema again here or fail.
  ASSERT_TRUE(Start());
  EXPECT_EQ(Master(), after);
}

// The expected values state the rules for merging data. In the timestamp fixture, broker a has no
// created_at and takes 2020-01-01 from created, while broker b keeps its own 2021-01-01. Duplicate
// pairs keep their lowest id: the user_templates rows 1 to 3 all hold (1, 7) and row 4 holds (1,
// 8), so "1:7,4:8" remains. In the reversed-pair fixture, an existing unique index over the same
// two columns in the other order is enough, and no second one is made. The function at the end
// supplies the test names.
INSTANTIATE_TEST_SUITE_P(Steps, Evolution,
                         ::testing::Values(Fixture{"ScenarioVersionID",
                                                   {"CREATE TABLE scenarios (id INTEGER PRIMARY KEY "
                                                    "AUTOINCREMENT, name TEXT NOT NULL, user_id INTEGER NOT "
                                                    "NULL, author_id INTEGER NOT NULL, group_id INTEGER, status "
                                                    "TEXT NOT NULL DEFAULT 'CREATED', validated "
                                                    "INTEGER NOT NULL DEFAULT 0, creation_date DATETIME NOT NULL, "
                                                    "bpmn_process TEXT, start_variables TEXT, "
                                                    "max_version INTEGER NOT NULL DEFAULT 10)",
                                                    "INSERT INTO scenarios (name, user_id, author_id, "
                                                    "creation_date) VALUES ('s', 1, 1, '2024-01-01')"},
                                                   {{"SELECT name, version_id FROM scenarios", "s|NULL"}}},
                                           Fixture{"ScenarioMaxVersion",
                                                   {"CREATE TABLE scenarios (id INTEGER PRIMARY KEY "
                                                    "AUTOINCREMENT, name TEXT NOT NULL, user_id INTEGER NOT "
                                                    "NULL, author_id INTEGER NOT NULL, group_id INTEGER, status "
                                                    "TEXT, validated INTEGER, creation_date "
                                                    "DATETIME NOT NULL, bpmn_process TEXT)",
                                                    "INSERT INTO scenarios (name, user_id, author_id, "
                                                    "creation_date) VALUES ('s', 1, 1, '2024-01-01')"},
                                                   {{"SELECT name, max_version, version_id, start_variables FROM "
                                                     "scenarios",
                                                     "s|10|NULL|NULL"}}},
                                           Fixture{"ScenarioScheduleColumns",
                                                   {"CREATE TABLE scenario_schedules (id INTEGER PRIMARY KEY "
                                                    "AUTOINCREMENT, scenario_id INTEGER NOT NULL, "
                                                    "user_id INTEGER NOT NULL, name TEXT, cron TEXT, enable "
                                                    "INTEGER DEFAULT 0)",
                                                    "INSERT INTO scenario_schedules (scenario_id, user_id, name, "
                                                    "enable) VALUES (1, 1, 'x', 1)"},
                                                   {{"SELECT name, kind, run_count, last_fire_at FROM "
                                                     "scenario_schedules",
                                                     "x|CRON|0|NULL"},
                                                    {"SELECT COUNT(*) FROM sqlite_master WHERE "
                                                     "name='idx_scenario_schedules_enabled'",
                                                     "1"}}},
                                           Fixture{"ScenarioVersionsHash",
                                                   {"CREATE TABLE scenario_versions (id INTEGER PRIMARY KEY "
                                                    "AUTOINCREMENT, scenario_id INTEGER NOT NULL, "
                                                    "scenario_name TEXT NOT NULL, version_name TEXT NOT NULL, "
                                                    "creation_time TEXT NOT NULL, timeout TEXT, "
                                                    "author_id INTEGER NOT NULL, user_id INTEGER NOT NULL, status "
                                                    "TEXT NOT NULL, scenario_creation_time "
                                                    "TEXT NOT NULL, bpmn_process TEXT)",
                                                    "INSERT INTO scenario_versions (scenario_id, scenario_name, "
                                                    "version_name, creation_time, author_id, "
                                                    "user_id, status, scenario_creation_time, bpmn_process) "
                                                    "VALUES (1, 's', 'v1', 't', 1, 1, 'OK', 't', NULL)",
                                                    "INSERT INTO scenario_versions (scenario_id, scenario_name, "
                                                    "version_name, creation_time, author_id, "
                                                    "user_id, status, scenario_creation_time, bpmn_process) "
                                                    "VALUES (1, 's', 'v2', 't', 1, 1, 'OK', 't', 'abc')"},
                                                   {{"SELECT group_concat(version_hash, ',') FROM (SELECT "
                                                     "version_hash FROM scenario_versions ORDER BY id)",
                                                     "d41d8cd98f00b204e9800998ecf8427e,"
                                                     "900150983cd24fb0d6963f7d28e17f72"}}},
                                           Fixture{"TimestampsMergeRenameAdd",
                                                   {"CREATE TABLE brokers (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                                    "name TEXT NOT NULL UNIQUE, type TEXT NOT "
                                                    "NULL, properties TEXT DEFAULT '{}', enabled INTEGER DEFAULT "
                                                    "1, verified INTEGER DEFAULT 0, last_error "
                                                    "TEXT, warnings TEXT, created DATETIME, created_at DATETIME, "
                                                    "updated DATETIME)",
                                                    "INSERT INTO brokers (name, type, created, created_at, "
                                                    "updated) VALUES ('a', 'KAFKA', '2020-01-01 "
                                                    "00:00:00', NULL, '2020-02-02 00:00:00')",
                                                    "INSERT INTO brokers (name, type, created, created_at, "
                                                    "updated) VALUES ('b', 'KAFKA', '2020-01-01 "
                                                    "00:00:00', '2021-01-01 00:00:00', NULL)",
                                                    "CREATE TABLE http_folders (id INTEGER PRIMARY KEY "
                                                    "AUTOINCREMENT, collection_id INTEGER NOT NULL, path "
                                                    "TEXT NOT NULL, name TEXT NOT NULL, description TEXT DEFAULT "
                                                    "'', created DATETIME)",
                                                    "INSERT INTO http_folders (collection_id, path, name, "
                                                    "created) VALUES (1, '/', 'f', '2019-05-05 "
                                                    "05:05:05')"},
                                                   {{"SELECT group_concat(name || '=' || created_at || '/' || "
                                                     "COALESCE(updated_at, 'NULL'), ',') FROM brokers",
                                                     "a=2020-01-01 00:00:00/2020-02-02 00:00:00,b=2021-01-01 "
                                                     "00:00:00/NULL"},
                                                    {"SELECT COUNT(*) FROM pragma_table_info('brokers') WHERE "
                                                     "name IN ('created', 'updated')",
                                                     "0"},
                                                    {"SELECT created_at, updated_at IS NOT NULL FROM http_folders",
                                                     "2019-05-05 05:05:05|1"},
                                                    {"SELECT COUNT(*) FROM sqlite_master WHERE "
                                                     "name='idx_http_folders_collection_context'",
                                                     "1"}}},
                                           Fixture{"RequestsParams",
                                                   {"CREATE TABLE requests (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                                    "collection_id INTEGER NOT NULL, "
                                                    "author_id INTEGER NOT NULL, internal INTEGER DEFAULT 0, path "
                                                    "TEXT NOT NULL DEFAULT '/', name TEXT NOT "
                                                    "NULL, updated DATETIME, created DATETIME, type TEXT NOT "
                                                    "NULL, request TEXT NOT NULL DEFAULT '{}')",
                                                    "INSERT INTO requests (collection_id, author_id, name, type) "
                                                    "VALUES (1, 1, 'r', 'GRPC')"},
                                                   {{"SELECT name, params FROM requests", "r|[]"}}},
                                           Fixture{"UserHttpCollectionsRenameAndPair",
                                                   {"CREATE TABLE user_http_collections (id INTEGER PRIMARY KEY "
                                                    "AUTOINCREMENT, user_id INTEGER NOT NULL, "
                                                    "collection_id INTEGER NOT NULL)",
                                                    "INSERT INTO user_http_collections (user_id, collection_id) "
                                                    "VALUES (1, 5), (1, 5), (2, 5)"},
                                                   {{"SELECT group_concat(id || ':' || user_id || ':' || "
                                                     "http_collection_id, ',') FROM "
                                                     "user_http_collections",
                                                     "1:1:5,3:2:5"},
                                                    {"SELECT COUNT(*) FROM sqlite_master WHERE "
                                                     "name='ux_user_http_collections_user_collection'",
                                                     "1"},
                                                    {"SELECT COUNT(*) FROM sqlite_master WHERE "
                                                     "name='idx_user_http_collections_collection'",
                                                     "1"}}},
                                           Fixture{"UserTemplatesRenameAndPair",
                                                   {"CREATE TABLE user_templates (id INTEGER PRIMARY KEY "
                                                    "AUTOINCREMENT, user_id INTEGER NOT NULL, "
                                                    "header_id INTEGER NOT NULL)",
                                                    "INSERT INTO user_templates (user_id, header_id) VALUES (1, "
                                                    "7), (1, 7), (1, 7), (1, 8)"},
                                                   {{"SELECT group_concat(id || ':' || template_header_id, ',') "
                                                     "FROM user_templates",
                                                     "1:7,4:8"},
                                                    {"SELECT COUNT(*) FROM sqlite_master WHERE "
                                                     "name='ux_user_templates_user_header'",
                                                     "1"}}},
                                           Fixture{"UserTemplatesReversedPairCounts",
                                                   {"CREATE TABLE user_templates (id INTEGER PRIMARY KEY "
                                                    "AUTOINCREMENT, user_id INTEGER NOT NULL, "
                                                    "template_header_id INTEGER NOT NULL)",
                                                    "CREATE UNIQUE INDEX own_pair ON "
                                                    "user_templates(template_header_id, user_id)",
                                                    "INSERT INTO user_templates (user_id, template_header_id) "
                                                    "VALUES (1, 7)"},
                                                   {{"SELECT COUNT(*) FROM sqlite_master WHERE "
                                                     "name='ux_user_templates_user_header'",
                                                     "0"},
                                                    {"SELECT COUNT(*) FROM user_templates", "1"}}},
                                           Fixture{"HttpFoldersContextPath",
                                                   {"CREATE TABLE http_folders (id INTEGER PRIMARY KEY "
                                                    "AUTOINCREMENT, collection_id INTEGER NOT NULL, "
                                                    "context_path TEXT NOT NULL, name TEXT NOT NULL, description "
                                                    "TEXT DEFAULT '', created_at DATETIME, "
                                                    "updated_at DATETIME)",
                                                    "INSERT INTO http_folders (collection_id, context_path, name) "
                                                    "VALUES (1, '/a', 'f')"},
                                                   {{"SELECT path, name FROM http_folders", "/a|f"},
                                                    {"SELECT COUNT(*) FROM sqlite_master WHERE "
                                                     "name='idx_http_folders_collection_context'",
                                                     "1"}}},
                                           Fixture{"HttpRequestsAuthorization",
                                                   {"CREATE TABLE http_requests (id INTEGER PRIMARY KEY "
                                                    "AUTOINCREMENT, name TEXT NOT NULL, author_id "
                                                    "INTEGER NOT NULL, user_id INTEGER NOT NULL, url TEXT NOT "
                                                    "NULL, method TEXT NOT NULL, http_params TEXT, "
                                                    "authorization TEXT, headers TEXT, body TEXT, collection_id "
                                                    "INTEGER NOT NULL, path TEXT NOT NULL "
                                                    "DEFAULT '/', settings TEXT, internal INTEGER DEFAULT 0, "
                                                    "params TEXT, created_at DATETIME, updated_at "
                                                    "DATETIME, scripts TEXT)",
                                                    "INSERT INTO http_requests (id, name, author_id, user_id, "
                                                    "url, method, authorization, collection_id) "
                                                    "VALUES (4, 'r', 1, 2, 'http://x', 'GET', "
                                                    "'{\"type\":\"basic\"}', 9)"},
                                                   {{"SELECT COUNT(*) FROM pragma_table_info('http_requests') "
                                                     "WHERE name='auth'",
                                                     "1"},
                                                    {"SELECT id, type, json_extract(request, '$.auth.type'), "
                                                     "json_extract(request, '$.userId') FROM requests",
                                                     "4|HTTP|basic|2"}}},
                                           Fixture{"HttpResponsesAuthorization",
                                                   {"CREATE TABLE http_responses_request (id INTEGER PRIMARY KEY "
                                                    "AUTOINCREMENT, request_id INTEGER NOT "
                                                    "NULL, name TEXT NOT NULL, network TEXT DEFAULT '{}', headers "
                                                    "TEXT DEFAULT '{}', body BLOB, duration "
                                                    "INTEGER DEFAULT 0, status INTEGER DEFAULT 0, size INTEGER "
                                                    "DEFAULT 0, url TEXT DEFAULT '', method TEXT "
                                                    "DEFAULT '', request_params TEXT DEFAULT '[]', "
                                                    "request_http_params TEXT DEFAULT '[]', request_headers "
                                                    "TEXT DEFAULT '[]', request_body TEXT DEFAULT '{}', authorization "
                                                    "TEXT DEFAULT '{}')",
                                                    "INSERT INTO http_responses_request (id, request_id, name) VALUES "
                                                    "(1, 1, 'resp')"},
                                                   {{"SELECT COUNT(*) FROM "
                                                     "pragma_table_info('http_responses_request') WHERE name='auth'",
                                                     "1"},
                                                    {"SELECT COUNT(*) FROM http_responses_request", "1"}}}),
                         [](const ::testing::TestParamInfo<Fixture>& info) { return std::string(info.param.name); });

TEST_F(TempStore, LegacyRowsAreCopiedOnceKeepingTheirIdsWhereFree) {
  ASSERT_TRUE(Start());
  // Occupies id 1 in the current table, so that the legacy request with the same id cannot keep
  // it.
  Exec(
      "INSERT INTO requests (id, collection_id, author_id, name, type) VALUES "
      "(1, 3, 1, 'grpc one', 'GRPC')");
  // These rows arrive after the first start, so the next start has to find and copy them. Settings
  // are NULL in one row and JSON in the other, to cover both the fallback and the plain copy.
  Exec(
      "INSERT INTO http_requests (id, name, author_id, user_id, url, method, "
      "collection_id, settings) VALUES "
      "(1, 'a', 1, 1, 'http://a', 'GET', 3, NULL), (2, 'b', 1, 1, 'http://b', "
      "'POST', 3, '{\"x\":1}')");
  // The blank values are deliberate: an empty text, a single space, a NULL and two spaces stand
  // for the ways a legacy column can be without content.
  Exec(
      "INSERT INTO http_responses_request (id, request_id, name, headers, "
      "network, body, request_headers, path) "
      "VALUES (10, 2, 'ok', '', ' ', NULL, '[{\"k\":\"v\"}]', '  ')");
  ASSERT_TRUE(Start());
  // Legacy 1 found its id taken and got a new one; legacy 2 kept its id.
  EXPECT_EQ(Rows("SELECT id, name, type, json_extract(request, '$.settings') "
                 "FROM requests ORDER BY id"),
            (std::vector<std::string>{"1|grpc one|GRPC|NULL", "2|b|HTTP|{\"x\":1}", "3|a|HTTP|{}"}));
  // Blank headers and network become {}, the blank path becomes "/", and the NULL body becomes
  // JSON null. In the request part the name b comes from the legacy request, but url and method
  // are empty although that request has both: they follow the response's own columns. The
  // comparison is on exact text, so the alphabetical order of the keys counts too.
  EXPECT_EQ(One("SELECT id, request_id, path, name, type, request, response "
                "FROM responses"),
            "10|2|/"
            "|ok|HTTP|{\"body\":{},\"headers\":[{\"k\":\"v\"}],\"httpParams\":["
            "],\"id\":2,\"method\":\"\","
            "\"name\":\"b\",\"params\":[],\"protocol\":\"HTTP\",\"url\":\"\"}|{"
            "\"body\":null,\"duration\":0,"
            "\"headers\":{},\"network\":{},\"protocol\":\"HTTP\",\"size\":0,"
            "\"status\":0}");
  ASSERT_TRUE(Start());
  // One GRPC row and two copies. Copying the legacy requests a second time would make it five.
  EXPECT_EQ(One("SELECT COUNT(*) FROM requests"), "3");
  EXPECT_EQ(One("SELECT COUNT(*) FROM responses"), "1");
}

TEST_F(TempStore, LegacyTextsThatAreNotJSONDoNotStopTheStart) {
  ASSERT_TRUE(Start());
  // Request 1 carries headers that cannot be parsed and request 2 an empty but valid list, so one
  // start meets both a row to leave out and a row to copy.
  Exec(
      "INSERT INTO http_requests (id, name, author_id, user_id, url, method, "
      "collection_id, headers) VALUES "
      "(1, 'a', 1, 1, 'http://a', 'GET', 3, 'not json'), (2, 'b', 1, 1, "
      "'http://b', 'GET', 3, '[]')");
  // Response 10 has broken text of its own and also belongs to the request that is left out;
  // response 11 is sound and belongs to the request that is copied.
  Exec(
      "INSERT INTO http_responses_request (id, request_id, name, "
      "request_headers) VALUES "
      "(10, 1, 'broken', '{oops'), (11, 2, 'fine', '[]')");
  // A single unreadable row must not keep the whole store from opening, so the start still reports
  // success.
  auto st = Start();
  ASSERT_TRUE(st) << st.error().message();
  // The request whose headers are not JSON is left out (and logged); the
  // others are copied.
  EXPECT_EQ(Rows("SELECT id, json_extract(request, '$.headers') FROM requests "
                 "ORDER BY id"),
            (std::vector<std::string>{"2|[]"}));
  EXPECT_EQ(Rows("SELECT id, name FROM responses"), (std::vector<std::string>{"11|fine"}));
  // The legacy row keeps its text unchanged, so leaving it out of the copy loses no data.
  EXPECT_EQ(One("SELECT request_headers FROM http_responses_request WHERE id = 10"), "{oops");
}

TEST_F(TempStore, AStepThatCannotRunOnThisStoreIsSkipped) {
  // A link table with neither the current nor the earlier link column.
  Exec(
      "CREATE TABLE user_templates (id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "user_id INTEGER NOT NULL, tmpl INTEGER)");
  Exec("INSERT INTO user_templates (user_id, tmpl) VALUES (1, 2)");
  auto st = Start();
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(One("SELECT user_id, tmpl FROM user_templates"), "1|2");
  // The index needs the missing column. It is left out with a warning, in contrast to a step that
  // starts its work and fails, which ends the start with an error as in the next test.
  EXPECT_EQ(One("SELECT COUNT(*) FROM sqlite_master WHERE "
                "name='idx_user_templates_header'"),
            "0");
}

TEST_F(TempStore, AFailedUniquePairLeavesItsDuplicatesForTheNextStart) {
  // The index cannot be made while a trigger refuses deletes: the removal
  // of duplicates is rolled back with it.
  Exec(
      "CREATE TABLE user_templates (id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "user_id INTEGER NOT NULL, "
      "template_header_id INTEGER NOT NULL)");
  // Two equal pairs, so the unique index cannot be made until one of the rows has been deleted.
  Exec(
      "INSERT INTO user_templates (user_id, template_header_id) VALUES (1, "
      "7), (1, 7)");
  // RAISE(ABORT) makes the delete fail with the message 'no', which is the text that reappears at
  // the end of the expected error.
  Exec(
      "CREATE TRIGGER no_delete BEFORE DELETE ON user_templates BEGIN SELECT "
      "RAISE(ABORT, 'no'); END");
  auto st = Start();
  ASSERT_FALSE(st);
  // The step puts its own description before SQLite's message, so the error tells which table and
  // which stage failed.
  EXPECT_EQ(st.error().message(), "user_templates dedupe before unique: no");
  EXPECT_EQ(One("SELECT COUNT(*) FROM user_templates"), "2");
  Exec("DROP TRIGGER no_delete");
  // The failed run left neither the index nor any sign of being done, so the probe finds the same
  // work again and this time completes it.
  ASSERT_TRUE(Start());
  EXPECT_EQ(One("SELECT COUNT(*) FROM user_templates"), "1");
}

TEST_F(TempStore, Probes) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(TableExists(nullptr, "x").error().message(), "db is nil");
  EXPECT_EQ(TableExists(db_, "a'b").error().message(), "invalid table name");
  // The probe compares names exactly, although SQLite itself would accept BROKERS for brokers in a
  // statement. Callers have to pass the name as the schema spells it.
  EXPECT_FALSE(*TableExists(db_, "BROKERS"));
  EXPECT_TRUE(*TableExists(db_, "brokers"));
  // A missing table is answered with false and not with an error, so a step can ask for a column
  // without first checking the table.
  EXPECT_FALSE(*ColumnExists(db_, "missing", "id"));
  EXPECT_TRUE(*ColumnExists(db_, "brokers", "created_at"));
  EXPECT_EQ(ColumnExists(db_, "brokers", "x;y").error().message(), "invalid table or column name");
  // For a table that does not exist the answer falls back to the current column names.
  auto pair = ResolveAuditPhysicalTimestampColumns(&db_, "nothing");
  EXPECT_EQ(pair->first, "created_at");
  EXPECT_EQ(pair->second, "updated_at");
  // Readers expect the names created and updated whatever the table calls its columns. When both
  // already have these names no alias is written; as soon as one differs both get one, which is
  // why the mixed case below yields "created AS created".
  EXPECT_EQ(AuditTimestampSelectListForPhysical("created", "updated"), "created, updated");
  EXPECT_EQ(AuditTimestampSelectListForPhysical("created_at", "updated_at"),
            "created_at AS created, updated_at AS updated");
  EXPECT_EQ(AuditTimestampSelectListForPhysical("created", "updated_at"), "created AS created, updated_at AS updated");
  // Spaces and the trailing dot of the qualifier are stripped, so " c. " and "c" both give the
  // prefix "c.".
  EXPECT_EQ(AuditTimestampSelectListQualifiedForPhysical(" c. ", "created_at", "updated_at"),
            "c.created_at AS created, c.updated_at AS updated");
  EXPECT_EQ(AuditTimestampSelectListQualifiedForPhysical("c", "created", "updated"), "c.created, c.updated");
  // A missing process and an empty one must hash alike, so a version does not seem changed when
  // NULL turns into an empty text. The next line shows that the text is not trimmed first: a
  // trailing space makes a different version.
  EXPECT_EQ(BpmnSchemaVersionHash(std::nullopt), BpmnSchemaVersionHash(std::string()));
  EXPECT_NE(BpmnSchemaVersionHash(std::string("a")), BpmnSchemaVersionHash(std::string("a ")));
}

TEST_F(TempStore, AFailedTableOrIndexLeavesNoneOfTheSchemaBehind) {
  // A view under a table's name passes "CREATE TABLE IF NOT EXISTS" but
  // cannot carry the table's index.
  Exec("CREATE VIEW favorites AS SELECT 1 AS user_id");
  Status s = Start();
  ASSERT_FALSE(s);
  // Only the beginning is compared, since what follows the colon is the database's own wording.
  EXPECT_EQ(s.error().message().rfind("failed to create favorites table: ", 0), 0u) << s.error().message();
  // The catalogue is read without a filter, so a table created before the failure, or a leftover
  // sqlite_sequence, would show up next to the view.
  EXPECT_EQ(Rows("SELECT type, name FROM sqlite_master ORDER BY name"),
            (std::vector<std::string>{"view|favorites"}));
  // The store takes statements again after the rollback.
  Exec("DROP VIEW favorites");
  // This would fail if the earlier transaction were still open on the handle.
  ASSERT_TRUE(Start());
  EXPECT_TRUE(*TableExists(db_, "favorites"));
}

TEST_F(TempStore, ProbesInsideATransactionSeeItsUncommittedTables) {
  auto tx = db_.Begin(Context::Background());
  ASSERT_TRUE(tx);
  ASSERT_TRUE(tx->Exec(Context::Background(), "CREATE TABLE t (a INTEGER)"));
  // The table is not committed yet, so the probe has to ask through the transaction. These
  // overloads let a step check its own work before it commits.
  EXPECT_TRUE(*TableExists(db_, *tx, "t"));
  EXPECT_TRUE(*ColumnExists(db_, *tx, "t", "a"));
  EXPECT_FALSE(*ColumnExists(db_, *tx, "t", "b"));
  // The forms that take a transaction refuse unsuitable names with the same messages as the plain
  // ones.
  EXPECT_EQ(TableExists(db_, *tx, "t'").error().message(), "invalid table name");
  EXPECT_EQ(ColumnExists(db_, *tx, "t", "a;").error().message(), "invalid table or column name");
  ASSERT_TRUE(tx->Rollback());
  // Asked without the transaction this time: the rollback has undone the CREATE TABLE as well,
  // since SQLite treats schema changes as part of a transaction.
  EXPECT_FALSE(*TableExists(db_, "t"));
}

}  // namespace
}  // namespace zevu::store::migrate

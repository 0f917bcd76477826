/*
 * Brings an SQLite store up to date by asking the schema itself what it still lacks; no version
 * number is kept, so a step decides from the tables, columns and indexes it finds. The exported
 * steps mostly name a table and its columns and hand the work to four shared helpers: add a
 * column, rename one, merge a legacy timestamp into its target, or enforce a unique pair.
 * RunEvolutionSteps chains them in an order that matters, because the legacy row copies read
 * columns that earlier steps rename or add. Errors travel up as Status, wrapped with the table and
 * column they concern.
 */
#include "libs/store/migrate/evolution.h"

#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/log/log.h"
#include "libs/store/migrate/utils.h"

namespace zevu::store::migrate {
namespace {

// Makes a string of a view, since a std::string and a string_view cannot be joined with + here.
std::string S(std::string_view v) { return std::string(v); }

// Probe `column`; when missing, run `statement`.
Status AddColumn(const DB& db, std::string_view table, std::string_view column, std::string_view statement,
                 std::string_view probe_text, std::string_view add_text) {
  // Two layers: `present` is false when the probe itself failed, `*present` is false when the
  // column is missing. Only the second case leads to the ALTER.
  auto present = ColumnExists(db, table, column);
  if (!present) return Fail(Wrap(probe_text, present.error()));
  if (*present) return {};
  if (auto r = db.Exec(Bg(), statement); !r) return Fail(Wrap(add_text, r.error()));
  return {};
}

// Rename `old_name` to `target` when the target is missing and the old
// column is there.
Status RenameColumn(const DB& db, std::string_view table, std::string_view target, std::string_view old_name) {
  const std::string t(table);
  auto has_target = ColumnExists(db, table, target);
  if (!has_target) return Fail(Wrap(t + "." + S(target), has_target.error()));
  // The target wins: if both columns are there, the old one stays untouched and its values are not
  // carried over. With neither there, the step also ends in success, so callers that need the
  // column must check for it afterwards.
  if (*has_target) return {};
  auto has_old = ColumnExists(db, table, old_name);
  if (!has_old) return Fail(Wrap(t + "." + S(old_name), has_old.error()));
  if (!*has_old) return {};
  std::string sql = "ALTER TABLE " + t + " RENAME COLUMN " + S(old_name) + " TO " + S(target);
  if (auto r = db.Exec(Bg(), sql); !r) return Fail(Wrap("rename " + t + "." + S(old_name), r.error()));
  return {};
}

// One legacy -> target pair of the audit timestamp columns.
Status ConvergeTimestamp(const DB& db, const log::Logger& logger, const std::string& table, std::string_view legacy,
                         std::string_view target) {
  // Legacy and target must be different names. With one name for both, the two probes would find
  // the same column and the merge branch would drop it.
  const std::string l(legacy), t(target);
  auto has_l = ColumnExists(db, table, legacy);
  if (!has_l) return Fail(Wrap(table + "." + l, has_l.error()));
  auto has_t = ColumnExists(db, table, target);
  if (!has_t) return Fail(Wrap(table + "." + t, has_t.error()));
  if (*has_l && *has_t) {
    // Merge and drop together, so a failed drop does not leave a merged
    // column behind that a later start would merge again.
    ZEVU_ASSIGN_OR_RETURN(Tx tx, db.Begin(Bg()));
    // A value already in the target is kept and the legacy one only fills gaps: target NULL and
    // legacy 'A' gives 'A', target 'B' and legacy 'A' stays 'B'.
    if (auto r = tx.Exec(Bg(), "UPDATE " + table + " SET " + t + " = COALESCE(" + t + ", " + l + ")"); !r) {
      (void)tx.Rollback();
      return Fail(Wrap("sqlite merge " + table + "." + t, r.error()));
    }
    if (auto r = tx.Exec(Bg(), "ALTER TABLE " + table + " DROP COLUMN " + l); !r) {
      (void)tx.Rollback();
      // Only primary code 1 counts as a refusal to drop. Other codes, such as SQLite's busy code
      // 5, go on to fail the step. The rollback above has undone the merge as well, so the target
      // holds what it held before and the next start tries again.
      if (const SqliteCode* code = r.error().Find<SqliteCode>(); code != nullptr && code->primary == 1) {
        // The store will not drop the column (an index or a constraint
        // names it): both stay, and readers use the target column.
        logger.Warn("store timestamp column kept: it cannot be dropped",
                    {log::F("table", table), log::F("column", l), log::Err(r.error())});
        return {};
      }
      return Fail(Wrap("sqlite drop " + table + "." + l, r.error()));
    }
    return tx.Commit();
  }
  // Only the legacy column is there, so a single rename moves name and values together and needs
  // no explicit transaction.
  if (*has_l) {
    if (auto r = db.Exec(Bg(), "ALTER TABLE " + table + " RENAME COLUMN " + l + " TO " + t); !r) {
      return Fail(Wrap("sqlite rename " + table + "." + l + "\u2192" + t, r.error()));
    }
    return {};
  }
  // Neither column is there. SQLite refuses a computed default such as datetime('now') in ADD
  // COLUMN on a table with rows, so the column is added nullable and then filled. Both run in one
  // transaction: a column left behind without its values would look finished to the next start,
  // which would skip the fill.
  if (!*has_t) {
    ZEVU_ASSIGN_OR_RETURN(Tx tx, db.Begin(Bg()));
    if (auto r = tx.Exec(Bg(), "ALTER TABLE " + table + " ADD COLUMN " + t + " DATETIME"); !r) {
      (void)tx.Rollback();
      return Fail(Wrap("sqlite add " + table + "." + t, r.error()));
    }
    if (auto r = tx.Exec(Bg(), "UPDATE " + table + " SET " + t + " = datetime('now') WHERE " + t + " IS NULL"); !r) {
      (void)tx.Rollback();
      return Fail(Wrap("sqlite backfill " + table + "." + t, r.error()));
    }
    return tx.Commit();
  }
  // Only the target is there, which is the current shape.
  return {};
}

// What EnsureUniquePair needs to make (user_id, link) unique in one table. The table must have the
// columns id and user_id, which the statements name directly. The views must outlive the call;
// both callers pass literals.
struct UniquePair {
  std::string_view table;
  std::string_view link;
  std::string_view index;
  // Run before anything else to give the link column its current name; it must succeed without
  // change when there is nothing to rename.
  Status (*column_step)(const DB&);
};

// Looks for a unique index on the pair under any name, and only when none is found removes
// duplicates and creates its own.
Status EnsureUniquePair(const DB& db, const log::Logger& logger, const UniquePair& p) {
  const std::string table(p.table), link(p.link);
  // Not lowered here, so UniquePair::link must already be in lower case. Otherwise the comparison
  // below would miss an existing index.
  const std::string_view lower_link = p.link;
  // Rename the link column first so the index check sees its current name.
  ZEVU_RETURN_IF_ERROR(p.column_step(db));
  auto has_link = ColumnExists(db, p.table, p.link);
  if (!has_link) return Fail(Wrap(table + "." + link, has_link.error()));
  // The rename step also succeeds when it finds neither name, so the column may still be absent.
  // That is logged and skipped, and the later steps still run.
  if (!*has_link) {
    logger.Warn("store unique pair left out: its table lacks the link column",
                {log::F("table", table), log::F("column", link)});
    return {};
  }
  auto indexes = db.Query(Bg(), "PRAGMA index_list('" + table + "')");
  if (!indexes) return Fail(Wrap(table + " index_list", indexes.error()));
  const int name_col = indexes->ColumnIndex("name");
  const int unique_col = indexes->ColumnIndex("unique");
  for (const Row& row : *indexes) {
    if (row.Int(unique_col < 0 ? 2 : unique_col) != 1) continue;
    const std::string name = row.Text(name_col < 0 ? 1 : name_col);
    std::string quoted;
    for (char c : name) {
      quoted.push_back(c);
      if (c == '\'') quoted.push_back('\'');
    }
    ZEVU_ASSIGN_OR_RETURN(Rows cols, db.Query(Bg(), "PRAGMA index_info('" + quoted + "')"));
    // A unique index over three columns would still allow the same pair twice, so only an index of
    // exactly two columns will do.
    if (cols.size() != 2) continue;
    const int col_name = cols.ColumnIndex("name");
    auto lower = [](std::string s) {
      for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return s;
    };
    std::string a = lower(cols[0].Text(col_name < 0 ? 2 : col_name));
    std::string b = lower(cols[1].Text(col_name < 0 ? 2 : col_name));
    // Column order does not matter for uniqueness: (user_id, link) and (link, user_id) forbid the
    // same pairs.
    if ((a == "user_id" && b == lower_link) || (a == lower_link && b == "user_id")) return {};
  }
  // Remove the duplicates and make the index in one transaction, so a
  // failure leaves neither half done.
  ZEVU_ASSIGN_OR_RETURN(Tx tx, db.Begin(Bg()));
  // The oldest row of each pair survives: with ids 3 and 7 both holding user 5 and link 9, MIN(id)
  // is 3 and row 7 is deleted. This must come before the index, which SQLite refuses to create
  // while duplicates exist.
  std::string dedupe =
      "DELETE FROM " + table + " WHERE id NOT IN (SELECT MIN(id) FROM " + table + " GROUP BY user_id, " + link + ")";
  if (auto r = tx.Exec(Bg(), dedupe); !r) {
    (void)tx.Rollback();
    return Fail(Wrap(table + " dedupe before unique", r.error()));
  }
  std::string create = "CREATE UNIQUE INDEX IF NOT EXISTS " + S(p.index) + " ON " + table + "(user_id, " + link + ")";
  if (auto r = tx.Exec(Bg(), create); !r) {
    (void)tx.Rollback();
    return Fail(Wrap(table + " unique index", r.error()));
  }
  return tx.Commit();
}

// The table scenario_versions and its index, in `tx`.
Status CreateScenarioVersions(Tx& tx) {
  // Shared by the evolution step and CreateEvolvedTables. Neither statement commits or rolls back;
  // that is left to the owner of `tx`.
  auto created = tx.Exec(Bg(), R"(CREATE TABLE IF NOT EXISTS scenario_versions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  scenario_id INTEGER NOT NULL,
  scenario_name TEXT NOT NULL,
  version_name TEXT NOT NULL,
  version_hash TEXT NOT NULL DEFAULT '',
  creation_time TEXT NOT NULL,
  timeout TEXT,
  author_id INTEGER NOT NULL,
  user_id INTEGER NOT NULL,
  status TEXT NOT NULL,
  scenario_creation_time TEXT NOT NULL,
  bpmn_process TEXT
))");
  if (!created) return Fail(Wrap("create scenario_versions", created.error()));
  auto indexed = tx.Exec(Bg(),
                         "CREATE INDEX IF NOT EXISTS idx_scenario_versions_scenario_id ON "
                         "scenario_versions(scenario_id)");
  if (!indexed) return Fail(Wrap("index scenario_versions.scenario_id", indexed.error()));
  return {};
}

}  // namespace

Status EnsureScenarioVersionIDColumn(const DB& db) {
  return AddColumn(db, "scenarios", "version_id", "ALTER TABLE scenarios ADD COLUMN version_id INTEGER",
                   "check scenarios.version_id column", "add scenarios.version_id");
}

Status EnsureScenarioMaxVersionColumn(const DB& db) {
  // SQLite accepts a NOT NULL column in ADD COLUMN only with a non-null default; existing
  // scenarios then read 10.
  return AddColumn(db, "scenarios", "max_version",
                   "ALTER TABLE scenarios ADD COLUMN max_version INTEGER NOT "
                   "NULL DEFAULT 10",
                   "check scenarios.max_version column", "add scenarios.max_version");
}

Status EnsureScenarioStartVariablesColumn(const DB& db) {
  return AddColumn(db, "scenarios", "start_variables", "ALTER TABLE scenarios ADD COLUMN start_variables TEXT",
                   "check scenarios.start_variables column", "add scenarios.start_variables");
}

Status EnsureScenarioScheduleColumns(const DB& db) {
  // A null store counts as nothing to do here, whereas EnsureScenarioVersionsSchema reports it as
  // an error.
  if (!db) return {};
  struct Column {
    std::string_view name, sql;
  };
  // Existing schedules become 'CRON' with a run count of 0, and both fire times start as NULL.
  static constexpr Column kColumns[] = {
      {"kind",
       "ALTER TABLE scenario_schedules ADD COLUMN kind TEXT NOT NULL "
       "DEFAULT 'CRON'"},
      {"run_count",
       "ALTER TABLE scenario_schedules ADD COLUMN run_count "
       "INTEGER NOT NULL DEFAULT 0"},
      {"last_fire_at", "ALTER TABLE scenario_schedules ADD COLUMN last_fire_at TEXT"},
      // A firing recorded whose run is not known to be started yet.
      {"pending_fire_at", "ALTER TABLE scenario_schedules ADD COLUMN pending_fire_at TEXT"},
  };
  for (const Column& c : kColumns) {
    // The joined strings are temporaries passed as views; they live until the call returns, which
    // is as long as AddColumn uses them.
    ZEVU_RETURN_IF_ERROR(AddColumn(db, "scenario_schedules", c.name, c.sql, "check scenario_schedules." + S(c.name),
                                   "add scenario_schedules." + S(c.name)));
  }
  (void)db.Exec(Bg(),
                "CREATE INDEX IF NOT EXISTS idx_scenario_schedules_enabled ON "
                "scenario_schedules(enable)");
  // The result of creating the index does not affect the outcome; the columns alone decide it.
  return {};
}

Status EnsureScenarioVersionsSchema(const DB& db) {
  if (!db) return Fail("db is nil");
  ZEVU_ASSIGN_OR_RETURN(bool exists, TableExists(db, "scenario_versions"));
  if (!exists) {
    ZEVU_ASSIGN_OR_RETURN(Tx tx, db.Begin(Bg()));
    if (Status made = CreateScenarioVersions(tx); !made) {
      (void)tx.Rollback();
      return made;
    }
    ZEVU_RETURN_IF_ERROR(tx.Commit());
  }
  // Changes nothing for a table just made above, which already has the column. An older table gets
  // '' in every row, which the query below then picks up.
  ZEVU_RETURN_IF_ERROR(AddColumn(db, "scenario_versions", "version_hash",
                                 "ALTER TABLE scenario_versions ADD COLUMN "
                                 "version_hash TEXT NOT NULL DEFAULT ''",
                                 "check scenario_versions.version_hash", "add scenario_versions.version_hash"));
  auto rows = db.Query(Bg(),
                       "SELECT id, bpmn_process, version_hash FROM scenario_versions "
                       "WHERE version_hash IS NULL OR version_hash = ''");
  if (!rows) return Fail(Wrap("list scenario_versions for backfill", rows.error()));
  for (const Row& row : *rows) {
    const int64_t id = row.Int(0);
    // Each row is updated on its own. If one fails, the hashes already written stay, and the next
    // start selects only the rows still blank.
    if (auto r = db.Exec(Bg(), "UPDATE scenario_versions SET version_hash = ? WHERE id = ?",
                         {BpmnSchemaVersionHash(row.NullableText(1)), id});
        !r) {
      return Fail(Wrap("backfill version_hash id=" + std::to_string(id), r.error()));
    }
  }
  return {};
}

Status EnsureCoreTimestampColumnsMigrated(const DB& db, const log::Logger& logger) {
  static constexpr std::string_view kTables[] = {
      "brokers",         "http_collections", "http_folders",          "http_requests",
      "scenario_groups", "groups",           "connection_credentials"};
  for (std::string_view name : kTables) {
    const std::string table(name);
    ZEVU_ASSIGN_OR_RETURN(bool exists, TableExists(db, table));
    if (!exists) continue;
    ZEVU_ASSIGN_OR_RETURN(auto physical, ResolveAuditPhysicalTimestampColumns(&db, table));
    // The pair holds the target for "created" first and for "updated" second. Each is converged
    // separately, so a failure on the second leaves the first done.
    ZEVU_RETURN_IF_ERROR(ConvergeTimestamp(db, logger, table, "created", physical.first));
    ZEVU_RETURN_IF_ERROR(ConvergeTimestamp(db, logger, table, "updated", physical.second));
  }
  return {};
}

Status EnsureRequestsParamsColumn(const DB& db) {
  auto exists = TableExists(db, "requests");
  if (!exists) return Fail(Wrap("requests table check", exists.error()));
  // Without the table there is nothing to extend, and the ALTER would fail.
  if (!*exists) return {};
  return AddColumn(db, "requests", "params", "ALTER TABLE requests ADD COLUMN params TEXT NOT NULL DEFAULT '[]'",
                   "requests.params", "requests add params");
}

Status EnsureUserHttpCollectionsColumnSQLite(const DB& db) {
  return RenameColumn(db, "user_http_collections", "http_collection_id", "collection_id");
}

Status EnsureUserHttpCollectionsUniquePair(const DB& db, const log::Logger& logger) {
  auto row = db.QueryRow(Bg(),
                         "SELECT COUNT(*) FROM sqlite_master WHERE "
                         "type='table' AND name='user_http_collections'");
  if (!row) return Fail(row.error());
  // The outer result carries a query error, the inner optional a missing row; a count of 0 means
  // the table is absent.
  if (!row->has_value() || (*row)->Int(0) == 0) return {};
  return EnsureUniquePair(db, logger, {"user_http_collections", "http_collection_id",
                               "ux_user_http_collections_user_collection", &EnsureUserHttpCollectionsColumnSQLite});
}

Status EnsureUserTemplatesColumnSQLite(const DB& db) {
  return RenameColumn(db, "user_templates", "template_header_id", "header_id");
}

Status EnsureUserTemplatesUniquePair(const DB& db, const log::Logger& logger) {
  auto exists = TableExists(db, "user_templates");
  if (!exists) return Fail(Wrap("user_templates table check", exists.error()));
  if (!*exists) return {};
  return EnsureUniquePair(
      db, logger, {"user_templates", "template_header_id", "ux_user_templates_user_header", &EnsureUserTemplatesColumnSQLite});
}

Status EnsureHttpFoldersPathColumnSQLite(const DB& db) {
  return RenameColumn(db, "http_folders", "path", "context_path");
}

Status EnsureHttpRequestsAuthColumnSQLite(const DB& db) {
  return RenameColumn(db, "http_requests", "auth", "authorization");
}

Status EnsureHttpResponsesRequestAuthColumnSQLite(const DB& db) {
  return RenameColumn(db, "http_responses_request", "auth", "authorization");
}

Status RunEvolutionSteps(const DB& db, const log::Logger& logger) {
  ZEVU_RETURN_IF_ERROR(EnsureScenarioVersionIDColumn(db));
  ZEVU_RETURN_IF_ERROR(EnsureScenarioMaxVersionColumn(db));
  ZEVU_RETURN_IF_ERROR(EnsureScenarioStartVariablesColumn(db));
  ZEVU_RETURN_IF_ERROR(EnsureScenarioScheduleColumns(db));
  if (auto st = EnsureScenarioVersionsSchema(db); !st) return Fail(Wrap("scenario_versions", st.error()));
  // Must precede the request copy, which reads created_at and updated_at from http_requests and
  // uses the current time where they are missing.
  ZEVU_RETURN_IF_ERROR(EnsureCoreTimestampColumnsMigrated(db, logger));
  // Also ahead of the request copy, whose INSERT names requests.params.
  ZEVU_RETURN_IF_ERROR(EnsureRequestsParamsColumn(db));
  // The legacy request table gets its current column names before its rows
  // are copied: the copy reads `auth`.
  ZEVU_RETURN_IF_ERROR(EnsureHttpRequestsAuthColumnSQLite(db));
  ZEVU_RETURN_IF_ERROR(EnsureHttpResponsesRequestAuthColumnSQLite(db));
  ZEVU_RETURN_IF_ERROR(EnsureHTTPRequestsMigrated(db, logger));
  // Must follow the request copy: a legacy response is joined through legacy_copies to the new id
  // of its request, and one whose request is not recorded there is not selected.
  ZEVU_RETURN_IF_ERROR(EnsureHTTPResponsesMigrated(db, logger));
  ZEVU_RETURN_IF_ERROR(EnsureUserHttpCollectionsColumnSQLite(db));
  // Runs the rename of the line before once more as its column step; by then it finds the target
  // and does nothing.
  ZEVU_RETURN_IF_ERROR(EnsureUserHttpCollectionsUniquePair(db, logger));
  ZEVU_RETURN_IF_ERROR(EnsureUserTemplatesColumnSQLite(db));
  ZEVU_RETURN_IF_ERROR(EnsureUserTemplatesUniquePair(db, logger));
  ZEVU_RETURN_IF_ERROR(EnsureHttpFoldersPathColumnSQLite(db));
  return {};
}

// Runs inside the caller's transaction, and on failure the caller must roll back.
Status CreateEvolvedTables(Tx& tx) {
  ZEVU_RETURN_IF_ERROR(CreateScenarioVersions(tx));
  if (auto r = tx.Exec(Bg(), LegacyCopiesTable()); !r) return Fail(Wrap("create legacy_copies", r.error()));
  return {};
}

}  // namespace zevu::store::migrate

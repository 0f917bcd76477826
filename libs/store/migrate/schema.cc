/*
 * Creates the tables and indexes of the main SQLite store and brings an older store up to the
 * current shape. A static list of blocks gives the statements; the migration function runs them in
 * one transaction and branches on whether the store was empty before. An empty store is finished
 * at that commit. An existing one goes on to the evolution steps, which run after the commit, and
 * then gets the indexes that had to wait for a column. Since a repeated start runs the same
 * statements again, each one uses IF NOT EXISTS.
 */
#include "libs/store/migrate/schema.h"

#include <string>

#include "libs/common/base/context.h"
#include "libs/common/log/log.h"
#include "libs/store/migrate/evolution.h"
#include "libs/store/migrate/utils.h"

namespace zevu::store::migrate {

// Lists each table with its indexes, in the order they are created; a table named in a foreign key
// stands before the one that refers to it. The column list beside an index repeats the columns of
// its SQL by hand, and the two must agree, because the probes on an existing store read the list
// and not the SQL. Changing a column in a CREATE TABLE here reaches new stores only: where the
// table exists the statement does nothing, so an evolution step has to make the same change.
const std::vector<SchemaBlock>& SchemaBlocks() {
  // Built once, at the first call, and kept until the program ends, so references and pointers
  // into it stay valid. The ON DELETE clauses in these tables take effect only on connections
  // where SQLite's foreign_keys setting is on; with it off, deleting a parent row leaves its
  // children in place.
  static const std::vector<SchemaBlock> kBlocks = {
      {"brokers",
       R"(CREATE TABLE IF NOT EXISTS brokers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE,
  type TEXT NOT NULL,
  properties TEXT DEFAULT '{}',
  enabled INTEGER DEFAULT 1,
  verified INTEGER DEFAULT 0,
  last_error TEXT,
  warnings TEXT,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
))",
       {{"idx_brokers_type", "CREATE INDEX IF NOT EXISTS idx_brokers_type ON brokers(type)", {"type"}},
        {"idx_brokers_enabled", "CREATE INDEX IF NOT EXISTS idx_brokers_enabled ON brokers(enabled)", {"enabled"}}}},
      {"favorites",
       R"(CREATE TABLE IF NOT EXISTS favorites (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL DEFAULT 1,
  favorites TEXT DEFAULT '[]'
))",
       {{"idx_favorites_user",
         "CREATE UNIQUE INDEX IF NOT EXISTS idx_favorites_user ON "
         "favorites(user_id)",
         {"user_id"}}}},
      {"users",
       R"(CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  login TEXT NOT NULL UNIQUE,
  last_login DATETIME DEFAULT CURRENT_TIMESTAMP,
  settings TEXT DEFAULT '{}'
))",
       {{"idx_users_login", "CREATE INDEX IF NOT EXISTS idx_users_login ON users(login)", {"login"}}}},
      {"template_headers",
       R"(CREATE TABLE IF NOT EXISTS template_headers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  author_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  creation_date DATETIME DEFAULT CURRENT_TIMESTAMP,
  queue TEXT DEFAULT '{}',
  internal INTEGER DEFAULT 0,
  FOREIGN KEY (author_id) REFERENCES users(id)
))",
       {{"idx_template_headers_author",
         "CREATE INDEX IF NOT EXISTS idx_template_headers_author ON "
         "template_headers(author_id)",
         {"author_id"}}}},
      {"templates",
       R"(CREATE TABLE IF NOT EXISTS templates (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  template_header_id INTEGER NOT NULL UNIQUE,
  template TEXT DEFAULT '{}',
  FOREIGN KEY (template_header_id) REFERENCES template_headers(id) ON DELETE CASCADE
))",
       {}},
      {"user_templates",
       R"(CREATE TABLE IF NOT EXISTS user_templates (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  template_header_id INTEGER NOT NULL,
  FOREIGN KEY (user_id) REFERENCES users(id),
  FOREIGN KEY (template_header_id) REFERENCES template_headers(id) ON DELETE CASCADE,
  UNIQUE (user_id, template_header_id)
))",
       {{"idx_user_templates_user",
         "CREATE INDEX IF NOT EXISTS idx_user_templates_user ON "
         "user_templates(user_id)",
         {"user_id"}},
        {"idx_user_templates_header",
         "CREATE INDEX IF NOT EXISTS idx_user_templates_header ON "
         "user_templates(template_header_id)",
         {"template_header_id"}}}},
      {"user_parameters",
       R"(CREATE TABLE IF NOT EXISTS user_parameters (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL UNIQUE,
  parameters TEXT DEFAULT '[]',
  FOREIGN KEY (user_id) REFERENCES users(id)
))",
       {}},
      {"http_collections",
       R"(CREATE TABLE IF NOT EXISTS http_collections (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  author_id INTEGER NOT NULL,
  description TEXT DEFAULT '',
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (author_id) REFERENCES users(id)
))",
       {{"idx_http_collections_author",
         "CREATE INDEX IF NOT EXISTS idx_http_collections_author ON "
         "http_collections(author_id)",
         {"author_id"}}}},
      {"user_http_collections",
       R"(CREATE TABLE IF NOT EXISTS user_http_collections (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  http_collection_id INTEGER NOT NULL,
  FOREIGN KEY (user_id) REFERENCES users(id),
  FOREIGN KEY (http_collection_id) REFERENCES http_collections(id) ON DELETE CASCADE,
  UNIQUE (user_id, http_collection_id)
))",
       {{"idx_user_http_collections_user",
         "CREATE INDEX IF NOT EXISTS idx_user_http_collections_user ON "
         "user_http_collections(user_id)",
         {"user_id"}},
        {"idx_user_http_collections_collection",
         "CREATE INDEX IF NOT EXISTS idx_user_http_collections_collection ON "
         "user_http_collections(http_collection_id)",
         {"http_collection_id"}}}},
      {"http_folders",
       R"(CREATE TABLE IF NOT EXISTS http_folders (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  collection_id INTEGER NOT NULL,
  path TEXT NOT NULL,
  name TEXT NOT NULL,
  description TEXT DEFAULT '',
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (collection_id) REFERENCES http_collections(id) ON DELETE CASCADE,
  UNIQUE (collection_id, path, name)
))",
       {{"idx_http_folders_collection",
         "CREATE INDEX IF NOT EXISTS idx_http_folders_collection ON "
         "http_folders(collection_id)",
         {"collection_id"}},
        {"idx_http_folders_collection_context",
         "CREATE INDEX IF NOT EXISTS idx_http_folders_collection_context ON "
         "http_folders(collection_id, path)",
         {"collection_id", "path"}}}},
      {"http_requests",
       R"(CREATE TABLE IF NOT EXISTS http_requests (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  author_id INTEGER NOT NULL,
  user_id INTEGER NOT NULL,
  url TEXT NOT NULL,
  method TEXT NOT NULL,
  http_params TEXT DEFAULT '[]',
  auth TEXT DEFAULT '{}',
  headers TEXT DEFAULT '[]',
  body TEXT DEFAULT '{}',
  collection_id INTEGER NOT NULL,
  path TEXT NOT NULL DEFAULT '/',
  settings TEXT DEFAULT '{}',
  internal INTEGER DEFAULT 0,
  params TEXT DEFAULT '[]',
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  scripts TEXT DEFAULT '{}',
  FOREIGN KEY (author_id) REFERENCES users(id),
  FOREIGN KEY (user_id) REFERENCES users(id),
  FOREIGN KEY (collection_id) REFERENCES http_collections(id) ON DELETE CASCADE
))",
       {{"idx_http_requests_collection",
         "CREATE INDEX IF NOT EXISTS idx_http_requests_collection ON "
         "http_requests(collection_id)",
         {"collection_id"}},
        {"idx_http_requests_collection_path",
         "CREATE INDEX IF NOT EXISTS idx_http_requests_collection_path ON "
         "http_requests(collection_id, path)",
         {"collection_id", "path"}},
        {"idx_http_requests_user",
         "CREATE INDEX IF NOT EXISTS idx_http_requests_user ON "
         "http_requests(user_id)",
         {"user_id"}}}},
      {"http_responses_request",
       R"(CREATE TABLE IF NOT EXISTS http_responses_request (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  request_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  network TEXT DEFAULT '{}',
  headers TEXT DEFAULT '{}',
  body BLOB,
  duration INTEGER DEFAULT 0,
  status INTEGER DEFAULT 0,
  size INTEGER DEFAULT 0,
  url TEXT DEFAULT '',
  method TEXT DEFAULT '',
  request_params TEXT DEFAULT '[]',
  request_http_params TEXT DEFAULT '[]',
  request_headers TEXT DEFAULT '[]',
  request_body TEXT DEFAULT '{}',
  auth TEXT DEFAULT '{}',
  path TEXT,
  FOREIGN KEY (request_id) REFERENCES http_requests(id) ON DELETE CASCADE
))",
       {{"idx_http_responses_request_id",
         "CREATE INDEX IF NOT EXISTS idx_http_responses_request_id ON "
         "http_responses_request(request_id)",
         {"request_id"}}}},
      {"notifications",
       R"(CREATE TABLE IF NOT EXISTS notifications (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  sender TEXT NOT NULL,
  sent_date DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  unread INTEGER NOT NULL,
  type TEXT NOT NULL,
  sub_type TEXT NOT NULL,
  message_args TEXT NOT NULL DEFAULT '{}',
  FOREIGN KEY (user_id) REFERENCES users(id)
))",
       {}},
      {"reviews",
       R"(CREATE TABLE IF NOT EXISTS reviews (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company TEXT,
  author TEXT,
  creation_date DATETIME NOT NULL,
  rate TEXT NOT NULL,
  comment TEXT NOT NULL
))",
       {}},
      {"scenario_groups",
       R"(CREATE TABLE IF NOT EXISTS scenario_groups (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (user_id) REFERENCES users(id),
  UNIQUE (user_id, name)
))",
       {{"idx_scenario_groups_user",
         "CREATE INDEX IF NOT EXISTS idx_scenario_groups_user ON "
         "scenario_groups(user_id)",
         {"user_id"}}}},
      {"scenarios",
       R"(CREATE TABLE IF NOT EXISTS scenarios (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  user_id INTEGER NOT NULL,
  author_id INTEGER NOT NULL,
  group_id INTEGER,
  timeout TEXT,
  status TEXT NOT NULL DEFAULT 'CREATED',
  validated INTEGER NOT NULL DEFAULT 0,
  creation_date DATETIME NOT NULL,
  bpmn_process TEXT,
  start_variables TEXT,
  version_id INTEGER,
  max_version INTEGER NOT NULL DEFAULT 10,
  FOREIGN KEY (user_id) REFERENCES users(id),
  FOREIGN KEY (author_id) REFERENCES users(id),
  FOREIGN KEY (group_id) REFERENCES scenario_groups(id) ON DELETE SET NULL,
  UNIQUE (user_id, name)
))",
       {{"idx_scenarios_user", "CREATE INDEX IF NOT EXISTS idx_scenarios_user ON scenarios(user_id)", {"user_id"}},
        {"idx_scenarios_group",
         "CREATE INDEX IF NOT EXISTS idx_scenarios_group ON "
         "scenarios(group_id)",
         {"group_id"}}}},
      {"scenario_schedules",
       R"(CREATE TABLE IF NOT EXISTS scenario_schedules (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  scenario_id INTEGER NOT NULL,
  user_id INTEGER NOT NULL,
  name TEXT,
  cron TEXT,
  fire_time TEXT,
  iterations INTEGER DEFAULT 0,
  creation_date DATETIME,
  enable INTEGER DEFAULT 0,
  kind TEXT NOT NULL DEFAULT 'CRON',
  run_count INTEGER NOT NULL DEFAULT 0,
  last_fire_at TEXT,
  pending_fire_at TEXT,
  FOREIGN KEY (scenario_id) REFERENCES scenarios(id) ON DELETE CASCADE,
  FOREIGN KEY (user_id) REFERENCES users(id)
))",
       {{"idx_scenario_schedules_scenario",
         "CREATE INDEX IF NOT EXISTS idx_scenario_schedules_scenario ON "
         "scenario_schedules(scenario_id)",
         {"scenario_id"}},
        {"idx_scenario_schedules_enabled",
         "CREATE INDEX IF NOT EXISTS idx_scenario_schedules_enabled ON "
         "scenario_schedules(enable)",
         {"enable"}}}},
      {"connection_credentials",
       R"(CREATE TABLE IF NOT EXISTS connection_credentials (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  user_id INTEGER NOT NULL,
  author_id INTEGER NOT NULL,
  properties TEXT NOT NULL DEFAULT '{}',
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (user_id) REFERENCES users(id),
  FOREIGN KEY (author_id) REFERENCES users(id),
  UNIQUE (user_id, name)
))",
       {{"idx_conn_cred_user",
         "CREATE INDEX IF NOT EXISTS idx_conn_cred_user ON "
         "connection_credentials(user_id)",
         {"user_id"}}}},
      {"connection_credentials_shares",
       R"(CREATE TABLE IF NOT EXISTS connection_credentials_shares (
  credentials_id INTEGER NOT NULL,
  user_id INTEGER NOT NULL,
  PRIMARY KEY (credentials_id, user_id),
  FOREIGN KEY (credentials_id) REFERENCES connection_credentials(id) ON DELETE CASCADE,
  FOREIGN KEY (user_id) REFERENCES users(id)
))",
       {{"idx_conn_cred_shares_user",
         "CREATE INDEX IF NOT EXISTS idx_conn_cred_shares_user ON "
         "connection_credentials_shares(user_id)",
         {"user_id"}}}},
      {"database_connections",
       R"(CREATE TABLE IF NOT EXISTS database_connections (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  database_type TEXT NOT NULL,
  driver_key TEXT NOT NULL,
  properties TEXT NOT NULL DEFAULT '{}',
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (name)
))",
       {{"idx_database_connections_driver",
         "CREATE INDEX IF NOT EXISTS idx_database_connections_driver ON "
         "database_connections(driver_key)",
         {"driver_key"}}}},
      {"actions",
       R"(CREATE TABLE IF NOT EXISTS actions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  creation_date DATETIME NOT NULL,
  sub_type TEXT NOT NULL,
  type TEXT NOT NULL,
  message_args TEXT NOT NULL DEFAULT '{}',
  FOREIGN KEY (user_id) REFERENCES users(id)
))",
       {}},
      {"user_onboarding_state",
       R"(CREATE TABLE IF NOT EXISTS user_onboarding_state (
  user_id TEXT NOT NULL PRIMARY KEY,
  tours TEXT DEFAULT '{}'
))",
       {}},
      {"requests",
       R"(CREATE TABLE IF NOT EXISTS requests (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  collection_id INTEGER NOT NULL,
  author_id INTEGER NOT NULL,
  internal INTEGER DEFAULT 0,
  path TEXT NOT NULL DEFAULT '/',
  name TEXT NOT NULL,
  updated DATETIME DEFAULT CURRENT_TIMESTAMP,
  created DATETIME DEFAULT CURRENT_TIMESTAMP,
  type TEXT NOT NULL,
  params TEXT NOT NULL DEFAULT '[]',
  request TEXT NOT NULL DEFAULT '{}',
  FOREIGN KEY (collection_id) REFERENCES http_collections(id) ON DELETE CASCADE,
  FOREIGN KEY (author_id) REFERENCES users(id)
))",
       {{"idx_requests_collection",
         "CREATE INDEX IF NOT EXISTS idx_requests_collection ON "
         "requests(collection_id)",
         {"collection_id"}},
        {"idx_requests_collection_type",
         "CREATE INDEX IF NOT EXISTS idx_requests_collection_type ON "
         "requests(collection_id, type)",
         {"collection_id", "type"}}}},
      {"responses",
       R"(CREATE TABLE IF NOT EXISTS responses (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  request_id INTEGER NOT NULL,
  path TEXT NOT NULL DEFAULT '/',
  name TEXT NOT NULL,
  updated DATETIME DEFAULT CURRENT_TIMESTAMP,
  created DATETIME DEFAULT CURRENT_TIMESTAMP,
  type TEXT NOT NULL,
  request TEXT NOT NULL DEFAULT '{}',
  response TEXT NOT NULL DEFAULT '{}',
  FOREIGN KEY (request_id) REFERENCES requests(id) ON DELETE CASCADE
))",
       {{"idx_responses_request",
         "CREATE INDEX IF NOT EXISTS idx_responses_request ON "
         "responses(request_id)",
         {"request_id"}},
        {"idx_responses_request_type",
         "CREATE INDEX IF NOT EXISTS idx_responses_request_type ON "
         "responses(request_id, type)",
         {"request_id", "type"}}}},
      {"grpc_proto",
       R"(CREATE TABLE IF NOT EXISTS grpc_proto (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  created DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated DATETIME DEFAULT CURRENT_TIMESTAMP,
  name TEXT NOT NULL,
  file BLOB NOT NULL
))",
       {}},
  };
  return kBlocks;
}

namespace {

// An index put off until the evolution steps have run. Both members borrow from the static block
// list and own nothing, so copying an entry is cheap and there is nothing to free.
struct Deferred {
  std::string_view table;
  const SchemaIndex* index;
};

// Whether every column the index covers is in the table as it stands; the
// probes go through `tx` when the caller holds a transaction on `db`.
Result<bool> IndexColumnsPresent(const DB& db, Tx* tx, std::string_view table, const SchemaIndex& index) {
  // Asks for one column at a time and stops at the first that is missing. For
  // idx_requests_collection_type that means collection_id, then type; a table without type gives
  // false, while idx_requests_collection on the same table still gives true. A failed probe comes
  // back as an error and is not taken for a missing column.
  for (std::string_view column : index.columns) {
    // Probing through the transaction lets it see tables that the same transaction has just
    // created and not yet committed.
    ZEVU_ASSIGN_OR_RETURN(bool present,
                          tx != nullptr ? ColumnExists(db, *tx, table, column) : ColumnExists(db, table, column));
    if (!present) return false;
  }
  // An index with an empty column list also ends here and counts as ready.
  return true;
}

}  // namespace

// Works in two phases. The first creates what is missing inside one transaction and notes the
// indexes whose columns are not there yet. The second, for existing stores only, runs the
// evolution steps and then tries the noted indexes again. A failure in the first phase leaves the
// store as it was; one in the second leaves the first phase committed, and the next start
// continues from there, since what exists is passed over.
Status applySQLiteMigrations(const DB& db, const log::Logger& logger) {
  if (!db) return Fail("db is nil");
  const Context ctx = Context::Background();
  std::vector<Deferred> deferred;
  // The tables and indexes are made in one transaction: one commit (and one
  // sync of the write-ahead log) instead of one per statement. A failure
  // rolls all of them back.
  const std::vector<SchemaBlock>& blocks = SchemaBlocks();
  // Index failures go through the same wording, so a problem with idx_brokers_type is reported as
  // a failure to create the brokers table, with the SQLite cause wrapped inside.
  auto failed_at = [](std::string_view table, Error cause) {
    return Fail(Wrap("failed to create " + std::string(table) + " table", std::move(cause)));
  };
  // Beginning the transaction and counting the objects belong to no single block, so their errors
  // are reported under the first table, brokers, and a commit error under the last, grpc_proto.
  // The empty check is needed because front() and back() on an empty vector are undefined.
  std::string_view first_table = blocks.empty() ? std::string_view() : blocks.front().table;
  std::string_view last_table = blocks.empty() ? std::string_view() : blocks.back().table;
  auto tx = db.Begin(ctx);
  if (!tx) return failed_at(first_table, tx.error());
  // A store without a single table or index is new: the tables made here
  // have their current shape, so their columns need no probes, the tables
  // the evolution steps would add are made in the same transaction, and
  // there is nothing left to evolve.
  auto objects = tx->QueryRow(ctx, "SELECT COUNT(*) FROM sqlite_master");
  // The rollback result is dropped on this and the other error paths, so that the caller gets the
  // error that caused it.
  if (!objects) {
    (void)tx->Rollback();
    return failed_at(first_table, objects.error());
  }
  // The count has to be taken before the loop, because the first CREATE TABLE already makes it
  // non-zero. A single existing object of any kind, even a lone view, makes the store count as
  // existing, and so does a query that gives no row; both take the longer path with probes.
  const bool fresh = *objects && (*objects)->Int(0) == 0;
  for (const SchemaBlock& block : blocks) {
    // Ends the transaction before the error is built, so each early return from the loop leaves
    // nothing half made.
    auto failed = [&](Error cause) {
      (void)tx->Rollback();
      return failed_at(block.table, std::move(cause));
    };
    // On an existing store this adds missing tables but leaves a present one in its old shape,
    // without new columns. That is why the indexes below need a look at the real columns first.
    if (auto r = tx->Exec(ctx, block.sql); !r) return failed(r.error());
    for (const SchemaIndex& index : block.indexes) {
      // A table of earlier shape may still carry the column under its old
      // name; the evolution steps rename it, and the index follows them.
      if (!fresh) {
        auto present = IndexColumnsPresent(db, &*tx, block.table, index);
        if (!present) return failed(present.error());
        if (!*present) {
          // The loop variable is a reference, so this is the address of the element in the static
          // list and outlives the loop.
          deferred.push_back({block.table, &index});
          // Running the statement anyway would fail on the unknown column and roll back the tables
          // made so far, and the store would never reach the step that renames the column.
          continue;
        }
      }
      // A unique index can fail on data as well: two favorites rows with the same user_id stop
      // idx_favorites_user, and with it the whole transaction.
      if (auto r = tx->Exec(ctx, index.sql); !r) return failed(r.error());
    }
  }
  if (fresh) {
    // Takes the open transaction, so a new store gets these tables together with the ones above or
    // gets none. Its error is passed on without a table name added here.
    if (Status made = CreateEvolvedTables(*tx); !made) {
      (void)tx->Rollback();
      return made;
    }
  }
  // The commit comes before the evolution steps because they are given the handle and not this
  // transaction.
  if (Status s = tx->Commit(); !s) return failed_at(last_table, s.error());
  // A new store never runs the evolution steps. Whatever a step adds must therefore also be in the
  // block list or in CreateEvolvedTables, or new stores will lack it while upgraded ones have it.
  if (fresh) return {};
  // If a step fails, the waiting indexes are not tried in this run. The next start probes again:
  // an index whose column has arrived by then is made in the first loop, and the others are put
  // off once more.
  ZEVU_RETURN_IF_ERROR(RunEvolutionSteps(db, logger));
  for (const Deferred& d : deferred) {
    // No transaction is held any more, so the probe goes through the handle and sees the columns
    // as the steps left them.
    auto present = IndexColumnsPresent(db, nullptr, d.table, *d.index);
    if (!present) return Fail(Wrap("failed to create " + std::string(d.table) + " table", present.error()));
    // A column still missing now costs only the index. The store stays usable with slower lookups,
    // and each later start tries again and warns again until the column is there.
    if (!*present) {
      logger.Warn("store index left out: its table lacks a column",
                  {log::F("table", d.table), log::F("index", d.index->name)});
      continue;
    }
    // Runs outside a transaction, so each index commits by itself and those made before a failure
    // remain.
    if (auto r = db.Exec(ctx, d.index->sql); !r) {
      return Fail(Wrap("failed to create " + std::string(d.table) + " table", r.error()));
    }
  }
  // Success is also the answer when indexes were left out; only the log tells of them.
  return {};
}

}  // namespace zevu::store::migrate

// Copies of the earlier HTTP-only request and response rows into the tables
// of every protocol, run at every start.
//
// The table legacy_copies remembers which legacy row became which current
// row. A legacy row is copied at most once: a copy the user later deletes is
// not brought back, and a legacy response follows its own request to the id
// that request's copy got (a copy may get a new id when its legacy id is
// taken). Stores copied before the bookkeeping existed are recognised by
// keys: a legacy request whose collection, name and path match an HTTP
// request, or a legacy response whose request copy has a response of the
// same name, is recorded as copied without a second copy.
//
// A legacy row holding a text that is not valid JSON is left out and logged;
// the other rows are copied. Each step runs in one transaction.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/json/writer.h"
#include "libs/common/log/log.h"
#include "libs/store/migrate/evolution.h"
#include "libs/store/migrate/utils.h"
#include "libs/store/security/base64.h"

namespace zevu::store::migrate {
namespace {

constexpr std::string_view kLegacyRequests = "http_requests";
constexpr std::string_view kLegacyResponses = "http_responses_request";

Status EnsureBookkeeping(const DB& db) {
  auto r = db.Exec(Bg(), LegacyCopiesTable());
  if (!r) return Fail(r.error());
  return {};
}

Status Record(Tx& tx, std::string_view table, int64_t legacy_id, int64_t copy_id) {
  auto r = tx.Exec(Bg(), "INSERT OR REPLACE INTO legacy_copies (legacy_table, legacy_id, copy_id) VALUES (?, ?, ?)",
                   {table, legacy_id, copy_id});
  if (!r) return Fail(Wrap("record copy", r.error()));
  return {};
}

// The column as a select expression, or `fallback` when an older table does
// not have it.
Result<std::string> ColumnOr(const DB& db, std::string_view table, std::string_view column, std::string_view fallback) {
  ZEVU_ASSIGN_OR_RETURN(bool present, ColumnExists(db, table, column));
  return present ? "h." + std::string(column) : std::string(fallback);
}

// The current table has rows and the legacy one none: nothing to look at.
Result<bool> SkipTest(const DB& db, std::string_view current, std::string_view legacy) {
  ZEVU_ASSIGN_OR_RETURN(auto cur, db.QueryRow(Bg(), "SELECT COUNT(*) FROM " + std::string(current)));
  if (cur && cur->Int(0) > 0) {
    ZEVU_ASSIGN_OR_RETURN(auto old, db.QueryRow(Bg(), "SELECT COUNT(*) FROM " + std::string(legacy)));
    if (old && old->Int(0) == 0) return true;
  }
  return false;
}

// Columns the copy cannot do without; a table that lacks one is left alone.
Result<bool> HasColumns(const DB& db, const log::Logger& logger, std::string_view table,
                        std::initializer_list<std::string_view> columns) {
  for (std::string_view c : columns) {
    ZEVU_ASSIGN_OR_RETURN(bool present, ColumnExists(db, table, c));
    if (!present) {
      logger.Warn("legacy rows not copied: their table lacks a column",
                  {log::F("table", table), log::F("column", c)});
      return false;
    }
  }
  return true;
}

void LogSkipped(const log::Logger& logger, std::string_view table, int64_t id, std::string_view why) {
  logger.Warn("legacy row not copied", {log::F("table", table), log::F("id", id), log::F("reason", why)});
}

// Rows of `legacy` that legacy_copies does not name yet.
std::string NotRecorded(std::string_view legacy) {
  return " NOT EXISTS (SELECT 1 FROM legacy_copies k WHERE k.legacy_table = '" + std::string(legacy) +
         "' AND k.legacy_id = h.id)";
}

// Current rows that are the copy of some legacy row of `legacy`.
std::string IsACopy(std::string_view legacy, std::string_view id_expr) {
  return "EXISTS (SELECT 1 FROM legacy_copies k2 WHERE k2.legacy_table = '" + std::string(legacy) +
         "' AND k2.copy_id = " + std::string(id_expr) + ")";
}

struct Candidate {
  int64_t id = 0;
  bool valid = true;
  std::optional<int64_t> counterpart;  // an earlier copy found by keys
  bool id_taken = false;
};

Status CopyRequests(const DB& db, const log::Logger& logger) {
  ZEVU_ASSIGN_OR_RETURN(bool exists, TableExists(db, kLegacyRequests));
  if (!exists) return {};
  ZEVU_RETURN_IF_ERROR(EnsureBookkeeping(db));
  ZEVU_ASSIGN_OR_RETURN(bool skip, SkipTest(db, "requests", kLegacyRequests));
  if (skip) return {};
  ZEVU_ASSIGN_OR_RETURN(bool usable,
                        HasColumns(db, logger, kLegacyRequests, {"id", "collection_id", "author_id", "name", "url", "method"}));
  if (!usable) return {};

  struct Col {
    std::string_view name, fallback;
  };
  static constexpr Col kOptional[] = {{"internal", "0"},      {"path", "'/'"},     {"updated_at", "NULL"},
                                      {"created_at", "NULL"}, {"params", "NULL"},  {"http_params", "NULL"},
                                      {"auth", "NULL"},       {"headers", "NULL"}, {"body", "NULL"},
                                      {"settings", "NULL"},   {"scripts", "NULL"}, {"user_id", "0"}};
  std::map<std::string_view, std::string> e;
  for (const Col& c : kOptional) {
    ZEVU_ASSIGN_OR_RETURN(e[c.name], ColumnOr(db, kLegacyRequests, c.name, c.fallback));
  }
  // A JSON text the request object embeds must be valid; NULL takes the
  // default.
  std::string valid = "1";
  for (std::string_view c : {"http_params", "auth", "headers", "body", "settings", "scripts"}) {
    if (e[c] != "NULL") valid += " AND (" + e[c] + " IS NULL OR json_valid(" + e[c] + "))";
  }

  ZEVU_ASSIGN_OR_RETURN(
      Rows rows,
      db.Query(Bg(),
               "SELECT h.id, " + valid +
                   ", (SELECT r.id FROM requests r WHERE r.collection_id = h.collection_id AND r.name = h.name AND "
                   "r.path = " +
                   e["path"] + " AND r.type = 'HTTP' AND NOT " + IsACopy(kLegacyRequests, "r.id") +
                   " ORDER BY r.id LIMIT 1), EXISTS (SELECT 1 FROM requests r WHERE r.id = h.id)"
                   " FROM http_requests h WHERE" +
                   NotRecorded(kLegacyRequests) + " ORDER BY h.id"));
  if (rows.empty()) return {};

  const std::string values =
      "h.collection_id, h.author_id, " + e["internal"] + ", " + e["path"] + ", h.name, COALESCE(" + e["updated_at"] +
      ", datetime('now')), COALESCE(" + e["created_at"] + ", datetime('now')), 'HTTP', COALESCE(" + e["params"] +
      ", '[]'), json_object('url', CAST(h.url AS TEXT), 'method', CAST(h.method AS TEXT), 'http_params', "
      "json(COALESCE(" +
      e["http_params"] + ", '[]')), 'auth', json(COALESCE(" + e["auth"] + ", '{}')), 'headers', json(COALESCE(" +
      e["headers"] + ", '[]')), 'body', json(COALESCE(" + e["body"] + ", '{}')), 'settings', json(COALESCE(" +
      e["settings"] + ", '{}')), 'scripts', json(COALESCE(" + e["scripts"] + ", '{}')), 'userId', " + e["user_id"] +
      ")";
  const std::string insert =
      "INSERT INTO requests (id, collection_id, author_id, internal, path, name, updated, created, type, params, "
      "request) SELECT ?, " +
      values + " FROM http_requests h WHERE h.id = ?";

  std::vector<Candidate> todo;
  for (const Row& row : rows) {
    Candidate c{row.Int(0), row.Bool(1), row.NullableInt(2), row.Bool(3)};
    if (!c.valid) {
      LogSkipped(logger, kLegacyRequests, c.id, "a JSON column holds text that is not valid JSON");
      continue;
    }
    todo.push_back(c);
  }
  ZEVU_ASSIGN_OR_RETURN(Tx tx, db.Begin(Bg()));
  auto run = [&]() -> Status {
    // Rows whose id is free keep it; the others get new ids afterwards, so a
    // new id never takes one that a later legacy row keeps.
    for (bool taken_pass : {false, true}) {
      for (const Candidate& c : todo) {
        if (c.id_taken != taken_pass) continue;
        if (c.counterpart) {
          ZEVU_RETURN_IF_ERROR(Record(tx, kLegacyRequests, c.id, *c.counterpart));
          continue;
        }
        auto r = tx.Exec(Bg(), insert, {taken_pass ? Arg(nullptr) : Arg(c.id), c.id});
        if (!r) return Fail(r.error());
        ZEVU_RETURN_IF_ERROR(Record(tx, kLegacyRequests, c.id, r->last_insert_id));
      }
    }
    return {};
  };
  if (auto st = run(); !st) {
    (void)tx.Rollback();
    return st;
  }
  return tx.Commit();
}

bool Blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

// `text` as embedded JSON (compacted), `fallback` when blank.
void Embed(json::Writer& w, std::string_view text, std::string_view fallback) { w.Raw(Blank(text) ? fallback : text); }

// The legacy response row as read by the copy, in this column order.
enum ResponseCol : size_t {
  kId,
  kRequestId,
  kName,
  kNetwork,
  kHeaders,
  kBody,
  kDuration,
  kStatus,
  kSize,
  kUrl,
  kMethod,
  kRequestParams,
  kRequestHttpParams,
  kRequestHeaders,
  kRequestBody,
  kPath,
  kRequestName,
  kCopyRequestId,
  kCounterpart,
  kIdTaken
};

struct ResponseSnapshots {
  std::string request, response;
};

// The request and response snapshots of one legacy response; fails when a
// legacy text is not valid JSON.
Result<ResponseSnapshots> legacyHTTPResponseToEntity(const Row& row) {
  ResponseSnapshots s;
  {
    json::Writer w(s.request);
    w.BeginObject();
    w.Key("body");
    Embed(w, row.Text(kRequestBody), "{}");
    w.Key("headers");
    Embed(w, row.Text(kRequestHeaders), "[]");
    w.Key("httpParams");
    Embed(w, row.Text(kRequestHttpParams), "[]");
    w.Key("id");
    w.Int(row.Int(kCopyRequestId));
    w.Key("method");
    w.String(row.Text(kMethod));
    w.Key("name");
    w.String(row.Text(kRequestName));
    w.Key("params");
    Embed(w, row.Text(kRequestParams), "[]");
    w.Key("protocol");
    w.String("HTTP");
    w.Key("url");
    w.String(row.Text(kUrl));
    w.EndObject();
    if (!w.ok()) return Fail(*w.error());
  }
  {
    json::Writer w(s.response);
    w.BeginObject();
    w.Key("body");
    std::string body = row.Text(kBody);
    if (body.empty()) {
      w.Null();
    } else {
      w.String(security::Base64Std(body));
    }
    w.Key("duration");
    w.Int(row.Int(kDuration));
    w.Key("headers");
    Embed(w, row.Text(kHeaders), "{}");
    w.Key("network");
    Embed(w, row.Text(kNetwork), "{}");
    w.Key("protocol");
    w.String("HTTP");
    w.Key("size");
    w.Int(row.Int(kSize));
    w.Key("status");
    w.Int(row.Int(kStatus));
    w.EndObject();
    if (!w.ok()) return Fail(*w.error());
  }
  return s;
}

Status CopyResponses(const DB& db, const log::Logger& logger) {
  ZEVU_ASSIGN_OR_RETURN(bool exists, TableExists(db, kLegacyResponses));
  if (!exists) return {};
  ZEVU_RETURN_IF_ERROR(EnsureBookkeeping(db));
  ZEVU_ASSIGN_OR_RETURN(bool skip, SkipTest(db, "responses", kLegacyResponses));
  if (skip) return {};
  ZEVU_ASSIGN_OR_RETURN(bool usable, HasColumns(db, logger, kLegacyResponses, {"id", "request_id", "name"}));
  if (!usable) return {};

  struct Col {
    std::string_view name, fallback;
  };
  static constexpr Col kCols[] = {{"network", "''"},
                                  {"headers", "''"},
                                  {"body", "NULL"},
                                  {"duration", "0"},
                                  {"status", "0"},
                                  {"size", "0"},
                                  {"url", "''"},
                                  {"method", "''"},
                                  {"request_params", "''"},
                                  {"request_http_params", "''"},
                                  {"request_headers", "''"},
                                  {"request_body", "''"},
                                  {"path", "NULL"}};
  std::string select = "SELECT h.id, h.request_id, h.name";
  for (const Col& c : kCols) {
    ZEVU_ASSIGN_OR_RETURN(std::string expr, ColumnOr(db, kLegacyResponses, c.name, c.fallback));
    select += ", " + expr;
  }
  // A legacy response goes to the copy of its own legacy request, and only
  // while that copy exists.
  select +=
      ", q.name AS request_name, q.id AS copy_request_id"
      ", (SELECT r.id FROM responses r WHERE r.request_id = q.id AND r.name = h.name AND NOT " +
      IsACopy(kLegacyResponses, "r.id") +
      " ORDER BY r.id LIMIT 1), EXISTS (SELECT 1 FROM responses r WHERE r.id = h.id)"
      " FROM http_responses_request h"
      " JOIN legacy_copies k ON k.legacy_table = 'http_requests' AND k.legacy_id = h.request_id"
      " JOIN requests q ON q.id = k.copy_id WHERE" +
      NotRecorded(kLegacyResponses) + " ORDER BY h.id";
  auto rows = db.Query(Bg(), select);
  if (!rows) return Fail(Wrap("http_responses_request migrate select", rows.error()));
  if (rows->empty()) return {};

  struct Pending {
    const Row* row;
    ResponseSnapshots snapshots;
  };
  std::vector<Pending> todo;
  for (const Row& row : *rows) {
    if (row.IsNull(kCounterpart)) {
      auto s = legacyHTTPResponseToEntity(row);
      if (!s) {
        LogSkipped(logger, kLegacyResponses, row.Int(kId), s.error().message());
        continue;
      }
      todo.push_back({&row, std::move(*s)});
    } else {
      todo.push_back({&row, {}});
    }
  }
  ZEVU_ASSIGN_OR_RETURN(Tx tx, db.Begin(Bg()));
  auto run = [&]() -> Status {
    for (bool taken_pass : {false, true}) {
      for (const Pending& p : todo) {
        const Row& row = *p.row;
        const int64_t id = row.Int(kId);
        if (row.Bool(kIdTaken) != taken_pass) continue;
        if (!row.IsNull(kCounterpart)) {
          ZEVU_RETURN_IF_ERROR(Record(tx, kLegacyResponses, id, row.Int(kCounterpart)));
          continue;
        }
        std::optional<std::string> path = row.NullableText(kPath);
        std::string stored_path = path && !Blank(*path) ? *path : "/";
        auto r = tx.Exec(
            Bg(),
            "INSERT INTO responses (id, request_id, path, name, updated, created, type, request, "
            "response) SELECT CASE WHEN EXISTS(SELECT 1 FROM responses r WHERE r.id = ?) THEN NULL "
            "ELSE ? END, ?, ?, ?, datetime('now'), datetime('now'), 'HTTP', ?, ?",
            {id, id, row.Int(kCopyRequestId), stored_path, row.Text(kName), p.snapshots.request, p.snapshots.response});
        if (!r) return Fail(Wrap("http_responses_request migrate insert", r.error()));
        ZEVU_RETURN_IF_ERROR(Record(tx, kLegacyResponses, id, r->last_insert_id));
      }
    }
    return {};
  };
  if (auto st = run(); !st) {
    (void)tx.Rollback();
    return st;
  }
  return tx.Commit();
}

}  // namespace

std::string_view LegacyCopiesTable() {
  return "CREATE TABLE IF NOT EXISTS legacy_copies (\n"
         "  legacy_table TEXT NOT NULL,\n"
         "  legacy_id INTEGER NOT NULL,\n"
         "  copy_id INTEGER NOT NULL,\n"
         "  PRIMARY KEY (legacy_table, legacy_id)\n"
         ")";
}

Status EnsureHTTPRequestsMigrated(const DB& db, const log::Logger& logger) {
  if (auto st = CopyRequests(db, logger); !st) return Fail(Wrap("http_requests migrate", st.error()));
  return {};
}

Status EnsureHTTPResponsesMigrated(const DB& db, const log::Logger& logger) {
  if (auto st = CopyResponses(db, logger); !st) {
    const std::string& m = st.error().message();
    if (m.starts_with("http_responses_request migrate")) return st;
    return Fail(Wrap("http_responses_request migrate", st.error()));
  }
  return {};
}

}  // namespace zevu::store::migrate

// Copies of the earlier HTTP-only request and response rows into the tables
// of every protocol. Both run at every start; a legacy row counts as copied
// while its counterpart exists (same collection, name and path of type HTTP
// for a request; same request and name for a response).
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/json/raw.h"
#include "libs/common/json/writer.h"
#include "libs/common/log/log.h"
#include "libs/store/migrate/evolution.h"
#include "libs/store/migrate/utils.h"
#include "libs/store/security/base64.h"

namespace zevu::store::migrate {
namespace {

Context Bg() { return Context::Background(); }

// The column as a select expression, or `fallback` when an older table does
// not have it.
Result<std::string> ColumnOr(const DB& db, std::string_view table, std::string_view column,
                             std::string_view fallback) {
  ZEVU_ASSIGN_OR_RETURN(bool present, ColumnExists(db, table, column));
  return present ? "h." + std::string(column) : std::string(fallback);
}

Result<bool> SkipTest(const DB& db, std::string_view current, std::string_view legacy) {
  ZEVU_ASSIGN_OR_RETURN(auto cur, db.QueryRow(Bg(), "SELECT COUNT(*) FROM " + std::string(current)));
  if (cur && cur->Int(0) > 0) {
    ZEVU_ASSIGN_OR_RETURN(auto old, db.QueryRow(Bg(), "SELECT COUNT(*) FROM " + std::string(legacy)));
    if (old && old->Int(0) == 0) return true;
  }
  return false;
}

// Columns the copy cannot do without; a table that lacks one is left alone.
Result<bool> HasColumns(const DB& db, std::string_view table, std::initializer_list<std::string_view> columns) {
  for (std::string_view c : columns) {
    ZEVU_ASSIGN_OR_RETURN(bool present, ColumnExists(db, table, c));
    if (!present) {
      log::Default().Warn("legacy rows not copied: their table lacks a column",
                          {log::F("table", table), log::F("column", c)});
      return false;
    }
  }
  return true;
}

Status CopyRequests(const DB& db) {
  ZEVU_ASSIGN_OR_RETURN(bool exists, TableExists(db, "http_requests"));
  if (!exists) return {};
  ZEVU_ASSIGN_OR_RETURN(bool skip, SkipTest(db, "requests", "http_requests"));
  if (skip) return {};
  ZEVU_ASSIGN_OR_RETURN(bool usable, HasColumns(db, "http_requests",
                                                {"id", "collection_id", "author_id", "name", "url", "method"}));
  if (!usable) return {};
  const std::string not_copied =
      " FROM http_requests h WHERE NOT EXISTS (SELECT 1 FROM requests r WHERE r.collection_id = h.collection_id"
      " AND r.name = h.name AND r.path = h.path AND r.type = 'HTTP')";
  ZEVU_ASSIGN_OR_RETURN(auto count, db.QueryRow(Bg(), "SELECT COUNT(*)" + not_copied));
  if (!count || count->Int(0) == 0) return {};

  struct Col {
    std::string_view name, fallback;
  };
  static constexpr Col kOptional[] = {{"internal", "0"},        {"path", "'/'"},         {"updated_at", "NULL"},
                                      {"created_at", "NULL"},   {"params", "NULL"},      {"http_params", "NULL"},
                                      {"auth", "NULL"},         {"headers", "NULL"},     {"body", "NULL"},
                                      {"settings", "NULL"},     {"scripts", "NULL"},     {"user_id", "0"}};
  std::map<std::string_view, std::string> e;
  for (const Col& c : kOptional) {
    ZEVU_ASSIGN_OR_RETURN(e[c.name], ColumnOr(db, "http_requests", c.name, c.fallback));
  }
  std::string values =
      "h.collection_id, h.author_id, " + e["internal"] + ", " + e["path"] + ", h.name, COALESCE(" + e["updated_at"] +
      ", datetime('now')), COALESCE(" + e["created_at"] + ", datetime('now')), 'HTTP', COALESCE(" + e["params"] +
      ", '[]'), json_object('url', CAST(h.url AS TEXT), 'method', CAST(h.method AS TEXT), 'http_params', json(COALESCE(" +
      e["http_params"] + ", '[]')), 'auth', json(COALESCE(" + e["auth"] + ", '{}')), 'headers', json(COALESCE(" +
      e["headers"] + ", '[]')), 'body', json(COALESCE(" + e["body"] + ", '{}')), 'settings', json(COALESCE(" +
      e["settings"] + ", '{}')), 'scripts', json(COALESCE(" + e["scripts"] + ", '{}')), 'userId', " + e["user_id"] +
      ")";
  const std::string insert =
      "INSERT INTO requests (id, collection_id, author_id, internal, path, name, updated, created, type, params, "
      "request) SELECT ";
  // Rows whose id is free keep it; the others are inserted afterwards under
  // new ids, so a new id can never take one that a later legacy row keeps.
  // Both statements run in one transaction: all rows are copied or none.
  ZEVU_ASSIGN_OR_RETURN(Tx tx, db.Begin(Bg()));
  auto free_ids = tx.Exec(Bg(), insert + "h.id, " + values + not_copied +
                                    " AND NOT EXISTS (SELECT 1 FROM requests r2 WHERE r2.id = h.id)");
  if (!free_ids) {
    (void)tx.Rollback();
    return Fail(free_ids.error());
  }
  auto taken_ids = tx.Exec(Bg(), insert + "NULL, " + values + not_copied);
  if (!taken_ids) {
    (void)tx.Rollback();
    return Fail(taken_ids.error());
  }
  return tx.Commit();
}

bool Blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

// `text` as embedded JSON (compacted), `fallback` when blank.
void Embed(json::Writer& w, std::string_view text, std::string_view fallback) {
  w.Raw(Blank(text) ? fallback : text);
}

Status CopyResponses(const DB& db) {
  ZEVU_ASSIGN_OR_RETURN(bool exists, TableExists(db, "http_responses_request"));
  if (!exists) return {};
  ZEVU_ASSIGN_OR_RETURN(bool skip, SkipTest(db, "responses", "http_responses_request"));
  if (skip) return {};
  ZEVU_ASSIGN_OR_RETURN(bool usable, HasColumns(db, "http_responses_request", {"id", "request_id", "name"}));
  if (!usable) return {};
  const std::string filter =
      " FROM http_responses_request h JOIN requests q ON q.id = h.request_id WHERE NOT EXISTS "
      "(SELECT 1 FROM responses r WHERE r.request_id = h.request_id AND r.name = h.name)";
  ZEVU_ASSIGN_OR_RETURN(auto count, db.QueryRow(Bg(), "SELECT COUNT(*)" + filter));
  if (!count || count->Int(0) == 0) return {};
  struct Col {
    std::string_view name, fallback;
  };
  static constexpr Col kCols[] = {{"network", "'{}'"},         {"headers", "'{}'"},           {"body", "NULL"},
                                  {"duration", "0"},           {"status", "0"},               {"size", "0"},
                                  {"url", "''"},               {"method", "''"},              {"request_params", "'[]'"},
                                  {"request_http_params", "'[]'"}, {"request_headers", "'[]'"}, {"request_body", "'{}'"},
                                  {"path", "NULL"}};
  std::string select = "SELECT h.id, h.request_id, h.name";
  for (const Col& c : kCols) {
    ZEVU_ASSIGN_OR_RETURN(std::string expr, ColumnOr(db, "http_responses_request", c.name, c.fallback));
    select += ", " + expr;
  }
  select += ", q.name AS request_name" + filter;
  auto rows = db.Query(Bg(), select);
  if (!rows) return Fail(Wrap("http_responses_request migrate select", rows.error()));
  for (const Row& row : *rows) {
    const int64_t id = row.Int(0);
    std::string request, response;
    {
      json::Writer w(request);
      w.BeginObject();
      w.Key("body");
      Embed(w, row.Text(14), "{}");
      w.Key("headers");
      Embed(w, row.Text(13), "[]");
      w.Key("httpParams");
      Embed(w, row.Text(12), "[]");
      w.Key("id");
      w.Int(row.Int(1));
      w.Key("method");
      w.String(row.Text(10));
      w.Key("name");
      w.String(row.Text(16));
      w.Key("params");
      Embed(w, row.Text(11), "[]");
      w.Key("protocol");
      w.String("HTTP");
      w.Key("url");
      w.String(row.Text(9));
      w.EndObject();
      if (!w.ok()) return Fail(Wrap("http_responses_request migrate row " + std::to_string(id), *w.error()));
    }
    {
      json::Writer w(response);
      w.BeginObject();
      w.Key("body");
      std::string body = row.Text(5);
      if (body.empty()) {
        w.Null();
      } else {
        w.String(security::Base64Std(body));
      }
      w.Key("duration");
      w.Int(row.Int(6));
      w.Key("headers");
      Embed(w, row.Text(4), "{}");
      w.Key("network");
      Embed(w, row.Text(3), "{}");
      w.Key("protocol");
      w.String("HTTP");
      w.Key("size");
      w.Int(row.Int(8));
      w.Key("status");
      w.Int(row.Int(7));
      w.EndObject();
      if (!w.ok()) return Fail(Wrap("http_responses_request migrate row " + std::to_string(id), *w.error()));
    }
    std::optional<std::string> path = row.NullableText(15);
    std::string stored_path = path && !Blank(*path) ? *path : "/";
    auto r = db.Exec(Bg(),
                     "INSERT INTO responses (id, request_id, path, name, updated, created, type, request, response) "
                     "SELECT CASE WHEN EXISTS(SELECT 1 FROM responses r WHERE r.id = ?) THEN NULL ELSE ? END, ?, ?, ?, "
                     "datetime('now'), datetime('now'), 'HTTP', ?, ?",
                     {id, id, row.Int(1), stored_path, row.Text(2), request, response});
    if (!r) return Fail(Wrap("http_responses_request migrate insert", r.error()));
  }
  return {};
}

}  // namespace

Status EnsureHTTPRequestsMigrated(const DB& db) {
  if (auto st = CopyRequests(db); !st) return Fail(Wrap("http_requests migrate", st.error()));
  return {};
}

Status EnsureHTTPResponsesMigrated(const DB& db) {
  if (auto st = CopyResponses(db); !st) {
    const std::string& m = st.error().message();
    if (m.starts_with("http_responses_request migrate")) return st;
    return Fail(Wrap("http_responses_request migrate", st.error()));
  }
  return {};
}

}  // namespace zevu::store::migrate

// The SQL clients built into the backend, for stored database credentials:
// one for PostgreSQL (libpq) and one for SQLite (sqlite3), with no driver
// plug-in between. A caller turns the stored address into a target
// (NormalizeDSN), opens a fresh client for one operation, and closes it (by
// destroying it) before it answers.
//
//   auto target = sqlclient::NormalizeDSN(url, login, password);
//   auto client = sqlclient::Open(ctx, *target);
//   ZEVU_RETURN_IF_ERROR((*client)->Ping(ctx.WithTimeout(5s)));
//   auto table = sqlclient::ReadAll(ctx, **client, "select id, name from t");
//
// Rows are handed over as they are read (RowSink), so a caller that keeps
// only a page holds only that page. Every call is bounded by its Context:
// when it ends, the statement is cancelled on the server (PostgreSQL) or
// interrupted (SQLite) and the call fails with the context's error.
//
// Failures of opening, pinging or running answer IsDatabaseFailure (and,
// for a context that ended, carry the context's own sentinel); their texts
// are the database's own and never hold the password. A Client belongs to one
// thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/json/types.h"

namespace zevu::sqlclient {

// Which built-in client serves an address.
enum class Engine { kPostgres, kSqlite };

// The address could not be turned into a target.
inline constexpr Sentinel kErrUrlEmpty{"url is empty"};
inline constexpr Sentinel kErrUnsupportedUrl{
    "unsupported database URL (use postgres://, jdbc:postgresql://…, sqlite:, jdbc:sqlite:…, or path)"};
inline constexpr Sentinel kErrParsePostgresUrl{"parse postgres url"};
// Whether `err` (or an error it wraps) is a failure of opening, pinging or
// running: in the database or on the way to it, or a context that ended
// meanwhile (then the context's sentinel is in the chain too).
bool IsDatabaseFailure(const Error& err);

// A client and its connection string (a libpq URI, or the SQLite file).
// `dsn` may hold the password: it is never logged or answered.
struct Target {
  Engine engine = Engine::kPostgres;
  std::string dsn;
};

// The stored address as the user typed it, with the stored login and
// password:
//   jdbc:postgresql://…, jdbc:postgres://…, postgresql://…, postgres://…
//     -> PostgreSQL, "postgres://" with the login and password as the URL's
//        user information when the URL has none (a user name written in the
//        URL stays, and so does a password written there);
//   jdbc:sqlite:PATH, sqlite:PATH, sqlite://PATH, ":memory:", ./…, /…,
//   c:…, d:… -> SQLite.
// Prefixes ignore letter case. Fails with kErrUrlEmpty, kErrUnsupportedUrl
// or "parse postgres url: …" (kErrParsePostgresUrl; the text names no
// password).
Result<Target> NormalizeDSN(std::string_view url, std::string_view login, std::string_view password);

// What a statement is, read from its words outside literals, quoted names
// and comments.
struct StatementKind {
  // It answers rows: its first keyword is SELECT, WITH, VALUES, TABLE,
  // SHOW, EXPLAIN, PRAGMA, DESCRIBE or DESC, or it has a RETURNING clause.
  bool gives_rows = false;
  // Running it again could change data or the schema: every statement but
  // one that gives rows by its first keyword and names no writing word
  // (INSERT, UPDATE, DELETE, MERGE, INTO, CREATE, DROP, ALTER, RETURNING,
  // CALL, nextval …). Errs towards true.
  bool changes_data = true;
};
StatementKind Classify(std::string_view sql);
// Classify(sql).gives_rows.
bool IsQuerySQL(std::string_view sql);

// One piece of a statement text as the engine's SQL reader sees it, in
// order; the pieces' texts, put together, are the text again.
struct SqlPiece {
  enum class Kind {
    kCode,          // anything outside the others
    kString,        // '…' ('' inside stands for ')
    kEscapeString,  // E'…' (PostgreSQL; backslash escapes), its E included
    kDollarString,  // $$…$$ or $tag$…$tag$ (PostgreSQL)
    kQuotedName,    // "…" ("" inside stands for "); SQLite also `…` and […]
    kComment,       // -- to the end of the line, or /* … */ (nested)
    kSemicolon,     // ; between statements
  };
  Kind kind = Kind::kCode;
  std::string_view text;
};
// An unclosed literal, name or comment runs to the end of the text.
std::vector<SqlPiece> SqlPieces(std::string_view sql, Engine engine);

// A statement's parameter, sent apart from the statement's text and never
// read as SQL: its value alone. PostgreSQL takes every parameter as text
// of the type the statement gives its place; SQLite binds integers, reals
// and booleans (as 1 and 0) as numbers and the rest as text.
struct Param {
  enum class Kind { kNull, kText, kInteger, kReal, kBool };
  Kind kind = Kind::kNull;
  std::string text;  // the value's text: digits, a real as written, "true"/"false"

  static Param Null() { return {}; }
  static Param Text(std::string v) { return {Kind::kText, std::move(v)}; }
  static Param Integer(int64_t v) { return {Kind::kInteger, std::to_string(v)}; }
  static Param Real(std::string v) { return {Kind::kReal, std::move(v)}; }
  static Param Bool(bool v) { return {Kind::kBool, v ? "true" : "false"}; }
};
// Where a statement takes its parameter `n` (from 1): "$n" on PostgreSQL,
// "?n" on SQLite.
std::string ParamMarker(Engine engine, size_t n);

// A value as the client yields it: null, a boolean, a number (integers
// beyond ±2^53 travel as their digits, non-finite reals as "NaN", "+Inf",
// "-Inf"), text (PostgreSQL numerics as their digits), a time as RFC 3339
// text, a byte string as standard Base64.
using Value = json::Any;

struct Column {
  std::string name;
  std::string type;  // the database's type name, upper case; may be empty
};

// Receives a query's rows as they are read. A statement text with several
// statements gives one Begin per statement that answers rows.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // The columns of a result, before its rows. A failure ends the query.
  virtual Status Begin(std::vector<Column> columns) = 0;
  // One row, its values in column order. A failure ends the query.
  virtual Status Row(std::vector<Value> values) = 0;
};

class Client {
 public:
  virtual ~Client() = default;
  // Checks that the database answers.
  virtual Status Ping(const Context& ctx) = 0;
  // Runs a statement that answers rows, handing them to `sink`.
  Status Query(const Context& ctx, std::string_view sql, RowSink& sink) { return Query(ctx, sql, {}, sink); }
  // With parameters (ParamMarker), the text must be one statement on
  // PostgreSQL; SQLite binds them in each statement of the text that names
  // them.
  virtual Status Query(const Context& ctx, std::string_view sql, std::span<const Param> params, RowSink& sink) = 0;
  // Runs a statement for its count of changed rows (of the last statement
  // of the text).
  Result<int64_t> Exec(const Context& ctx, std::string_view sql) { return Exec(ctx, sql, {}); }
  virtual Result<int64_t> Exec(const Context& ctx, std::string_view sql, std::span<const Param> params) = 0;
};

// A fresh client connected to `target`. A SQLite file must exist: it is
// opened for reading and writing, never made.
Result<std::unique_ptr<Client>> Open(const Context& ctx, const Target& target);

// Every row of a query (of its last statement that answers rows).
struct Table {
  std::vector<Column> columns;
  std::vector<std::vector<Value>> rows;
};
Result<Table> ReadAll(const Context& ctx, Client& client, std::string_view sql);

// A row as an object from column name to value; of two columns with one
// name, the later one's value stays.
std::map<std::string, Value> RowObject(const std::vector<Column>& columns, const std::vector<Value>& row);

}  // namespace zevu::sqlclient

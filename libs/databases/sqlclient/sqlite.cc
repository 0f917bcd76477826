// The SQLite client: the file opened for reading and writing (never made),
// statements stepped one row at a time; an ended Context interrupts the
// running statement and ends a wait for another process's lock.
#include <sqlite3.h>

#include <charconv>
#include <cstdlib>
#include <span>
#include <thread>

#include "libs/common/base/text.h"
#include "libs/databases/sqlclient/sqlclient.h"
#include "libs/databases/sqlclient/values.h"

namespace zevu::sqlclient::internal {
namespace {

std::string Upper(const char* s) {
  std::string out = s != nullptr ? s : "";
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

Value Cell(sqlite3_stmt* st, int c) {
  switch (sqlite3_column_type(st, c)) {
    case SQLITE_INTEGER:
      return IntegerValue(sqlite3_column_int64(st, c));
    case SQLITE_FLOAT:
      return RealValue(sqlite3_column_double(st, c));
    case SQLITE_TEXT: {
      // The pointer is fetched before the length: sqlite3_column_text may convert the cell, and
      // sqlite3_column_bytes then gives the size of the converted text. Using that size also keeps
      // text with zero bytes inside whole.
      const unsigned char* p = sqlite3_column_text(st, c);
      if (p == nullptr) return std::string();
      return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st, c)));
    }
    case SQLITE_BLOB: {
      // SQLite gives a null pointer for a blob of length zero; the view is then empty and no byte
      // is read through it.
      const void* p = sqlite3_column_blob(st, c);
      return BytesValue(
          std::string_view(static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st, c))));
    }
    default:
      return nullptr;
  }
}

class SqliteClient final : public Client {
 public:
  explicit SqliteClient(sqlite3* db) : db_(db) {
    // SQLite calls this handler when another connection's lock blocks it. It sleeps 10 ms and
    // returns 1 to try again, with no limit on the tries, until the running call's context ends; 0
    // then makes SQLite give up with a busy error. The handler keeps `this`, so the client must
    // stay at one address while the connection is open.
    sqlite3_busy_handler(
        db_,
        [](void* self, int) -> int {
          const Context* ctx = static_cast<SqliteClient*>(self)->ctx_;
          if (ctx != nullptr && ctx->Done()) return 0;
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          return 1;
        },
        this);
  }
  ~SqliteClient() override { sqlite3_close_v2(db_); }

  Status Ping(const Context& ctx) override {
    // Reads the file's header: a file that is no database fails here.
    return Run(ctx, "PRAGMA schema_version", {}, nullptr, nullptr);
  }

  Status Query(const Context& ctx, std::string_view sql, std::span<const Param> params, RowSink& sink) override {
    return Run(ctx, sql, params, &sink, nullptr);
  }

  // The count is that of the last INSERT, UPDATE or DELETE, not a sum: "BEGIN; UPDATE …; COMMIT"
  // with 3 rows updated gives 3, as COMMIT leaves SQLite's counter alone.
  Result<int64_t> Exec(const Context& ctx, std::string_view sql, std::span<const Param> params) override {
    int64_t count = 0;
    ZEVU_RETURN_IF_ERROR(Run(ctx, sql, params, nullptr, &count));
    return count;
  }

 private:
  // Reads the connection's latest message, so it has to run before another SQLite call replaces
  // it.
  Error Failure(const Context& ctx) { return DatabaseError(ctx, sqlite3_errmsg(db_)); }

  // Runs every statement of `sql` in turn.
  Status Run(const Context& ctx, std::string_view sql, std::span<const Param> params, RowSink* sink, int64_t* count) {
    // The busy handler finds the context through this member. Calls on one client must not
    // overlap, as a second would overwrite the pointer.
    ctx_ = &ctx;
    sqlite3* db = db_;
    Context::Registration interrupt = ctx.OnDone([db] { sqlite3_interrupt(db); });
    Status out = RunAll(ctx, sql, params, sink, count);
    // Left registered, a context that ends later would interrupt whatever statement the connection
    // is running by then.
    interrupt.Reset();
    ctx_ = nullptr;
    return out;
  }

  // Binds the parameters a statement names by their place (?n is place
  // n); places beyond `params` stay null.
  Status Bind(const Context& ctx, sqlite3_stmt* st, std::span<const Param> params) {
    const int places = sqlite3_bind_parameter_count(st);
    for (int i = 1; i <= places && static_cast<size_t>(i) <= params.size(); ++i) {
      const Param& p = params[static_cast<size_t>(i) - 1];
      int rc = SQLITE_OK;
      switch (p.kind) {
        case Param::Kind::kNull:
          rc = sqlite3_bind_null(st, i);
          break;
        case Param::Kind::kBool:
          rc = sqlite3_bind_int64(st, i, p.text == "true" ? 1 : 0);
          break;
        case Param::Kind::kInteger: {
          int64_t v = 0;
          auto [end, ec] = std::from_chars(p.text.data(), p.text.data() + p.text.size(), v);
          // The whole text must be a number that fits 64 bits: "42" is bound as 42, while "42x"
          // and "9223372036854775808" are bound as text.
          rc = ec == std::errc() && end == p.text.data() + p.text.size()
                   ? sqlite3_bind_int64(st, i, v)
                   : sqlite3_bind_text(st, i, p.text.data(), static_cast<int>(p.text.size()), SQLITE_TRANSIENT);
          break;
        }
        case Param::Kind::kReal: {
          char* end = nullptr;
          double v = std::strtod(p.text.c_str(), &end);
          rc = end != p.text.c_str() && *end == '\0'
                   ? sqlite3_bind_double(st, i, v)
                   : sqlite3_bind_text(st, i, p.text.data(), static_cast<int>(p.text.size()), SQLITE_TRANSIENT);
          break;
        }
        case Param::Kind::kText:
          rc = sqlite3_bind_text(st, i, p.text.data(), static_cast<int>(p.text.size()), SQLITE_TRANSIENT);
          break;
      }
      if (rc != SQLITE_OK) return Fail(Failure(ctx));
    }
    return {};
  }

  Status RunAll(const Context& ctx, std::string_view sql, std::span<const Param> params, RowSink* sink,
                int64_t* count) {
    const char* next = sql.data();
    const char* end = sql.data() + sql.size();
    while (next < end) {
      // sqlite3_interrupt does nothing while no statement runs, so a context that ended between
      // two statements is noticed here.
      if (ctx.Done()) return Fail(DatabaseError(ctx, ""));
      sqlite3_stmt* st = nullptr;
      const char* tail = nullptr;
      // Compiles the first statement of the remaining text and sets `tail` just behind it. The
      // length is passed because a string_view need not end in a zero byte.
      if (sqlite3_prepare_v2(db_, next, static_cast<int>(end - next), &st, &tail) != SQLITE_OK) {
        sqlite3_finalize(st);
        return Fail(Failure(ctx));
      }
      next = tail;
      if (st == nullptr) continue;  // white space or a comment
      Status s = Bind(ctx, st, params);
      if (s) s = Step(ctx, st, sink);
      // Reached whether binding and stepping worked or not, so an error from the sink does not
      // leave the statement open either.
      sqlite3_finalize(st);
      ZEVU_RETURN_IF_ERROR(s);
      if (count != nullptr) *count = sqlite3_changes64(db_);
    }
    return {};
  }

  Status Step(const Context& ctx, sqlite3_stmt* st, RowSink* sink) {
    int n = sqlite3_column_count(st);
    bool begun = false;
    for (;;) {
      int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return Fail(Failure(ctx));
      // Without a sink the rows are dropped, but stepping goes on: the statement has finished only
      // at SQLITE_DONE.
      if (sink == nullptr) continue;
      if (!begun) {
        ZEVU_RETURN_IF_ERROR(sink->Begin(Describe(st)));
        begun = true;
      }
      std::vector<Value> row;
      row.reserve(static_cast<size_t>(n));
      for (int c = 0; c < n; ++c) row.push_back(Cell(st, c));
      ZEVU_RETURN_IF_ERROR(sink->Row(std::move(row)));
    }
    // A query without rows still announces its columns. A statement with no columns, such as a
    // plain INSERT, never reaches the sink.
    if (sink != nullptr && !begun && n > 0) ZEVU_RETURN_IF_ERROR(sink->Begin(Describe(st)));
    return {};
  }

  static std::vector<Column> Describe(sqlite3_stmt* st) {
    std::vector<Column> out;
    int n = sqlite3_column_count(st);
    for (int c = 0; c < n; ++c) {
      const char* name = sqlite3_column_name(st, c);
      // The declared type is null for an expression, so count(*) gets an empty type, while a
      // column declared varchar(20) gives "VARCHAR(20)".
      out.push_back({name != nullptr ? name : "", Upper(sqlite3_column_decltype(st, c))});
    }
    return out;
  }

  sqlite3* db_;
  const Context* ctx_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<Client>> OpenSqlite(const Context& ctx, const std::string& path) {
  if (ctx.Done()) return Fail(DatabaseError(ctx, ""));
  // SQLite would take an empty name as a request for a new temporary database, so it is refused
  // first.
  if (path.empty()) return Fail(DatabaseError(ctx, "unable to open database file: the path is empty"));
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  bool memory = ToLower(path) == ":memory:";
  // An in-memory database has no file to find and must be created; for any other path a missing
  // file stays an error.
  if (memory) flags |= SQLITE_OPEN_CREATE;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(memory ? ":memory:" : path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The message belongs to the handle, which SQLite may hand out even when opening fails, so it
    // is copied before the close.
    std::string why = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close_v2(db);
    return Fail(DatabaseError(ctx, why + ": " + path));
  }
  sqlite3_extended_result_codes(db, 1);
  return std::unique_ptr<Client>(std::make_unique<SqliteClient>(db));
}

}  // namespace zevu::sqlclient::internal

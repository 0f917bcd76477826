// The SQLite driver plug-in (moderncsqlite): the DSN is a database file
// path or an SQLite "file:" URI.
#include <sqlite3.h>

#include "drivers/common/driver_program.h"

namespace zevu::driverkit {
namespace {

Failure DbFailure(sqlite3* db, const char* code) { return {code, sqlite3_errmsg(db)}; }

// Declared ahead because SqliteCursor::Next calls it before its definition further down.
void Cell(sqlite3_stmt* st, int i, pb::Value* v);

// A prepared statement stepped as rows are asked for; one row is read
// ahead to know whether more remain.
class SqliteCursor : public Cursor {
 public:
  // Takes over the statement; the column list is fixed here, before the first step. SQLite gives
  // no declared type for an expression such as count(*), so that column's type name is left empty.
  SqliteCursor(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {
    int n = sqlite3_column_count(st);
    for (int i = 0; i < n; ++i) {
      pb::Column& c = columns_.emplace_back();
      c.set_name(sqlite3_column_name(st, i));
      const char* decl = sqlite3_column_decltype(st, i);
      c.set_database_type_name(decl != nullptr ? decl : "");
    }
  }
  ~SqliteCursor() override { sqlite3_finalize(st_); }

  // The first step, which runs the statement.
  Outcome<void> Start() { return Step(); }

  const std::vector<pb::Column>& Columns() const override { return columns_; }

  // Appends up to n rows and tells whether more remain. With three rows and n = 2, Start has
  // already read row 1; this call writes rows 1 and 2, steps onto row 3 and returns true. The next
  // call writes row 3, steps to the end and returns false. With n = 0 nothing is stepped.
  Outcome<bool> Next(uint32_t n, Rows* out) override {
    for (uint32_t k = 0; k < n && has_row_; ++k) {
      pb::Row* row = out->Add();
      // The cells must be copied before Step, which replaces the statement's current row.
      for (int i = 0; i < static_cast<int>(columns_.size()); ++i) Cell(st_, i, row->add_values());
      if (auto s = Step(); !s) return std::unexpected(s.error());
    }
    return has_row_;
  }

 private:
  Outcome<void> Step() {
    int rc = sqlite3_step(st_);
    // Set before the error test, so after a failed step has_row_ is false and a further Next adds
    // nothing.
    has_row_ = rc == SQLITE_ROW;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return std::unexpected(Failure{kQueryError, sqlite3_errmsg(db_)});
    return {};
  }

  // Borrowed for its error messages; the connection closes it.
  sqlite3* db_;
  // Owned, and finalized by the destructor.
  sqlite3_stmt* st_;
  std::vector<pb::Column> columns_;
  bool has_row_ = false;
};

class SqliteConnection : public Connection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  // With statements still open, sqlite3_close_v2 puts off the release until the last one is
  // finalized, so a cursor may still hold its statement at this point.
  ~SqliteConnection() override { sqlite3_close_v2(db_); }

  Outcome<std::unique_ptr<Cursor>> Query(const std::string& sql, const std::vector<pb::Value>& args) override {
    sqlite3_stmt* st = nullptr;
    auto prepared = Prepare(sql, args, &st);
    if (!prepared) return std::unexpected(prepared.error());
    auto cursor = std::make_unique<SqliteCursor>(db_, st);
    // Stepping here makes a failure of the first step come out of Query rather than the first
    // Next. The cursor already owns the statement, so this early return finalizes it too.
    if (auto s = cursor->Start(); !s) return std::unexpected(s.error());
    return cursor;
  }

  Outcome<int64_t> Exec(const std::string& sql, const std::vector<pb::Value>& args) override {
    sqlite3_stmt* st = nullptr;
    auto prepared = Prepare(sql, args, &st);
    if (!prepared) return std::unexpected(prepared.error());
    int rc;
    // Rows are stepped over and dropped, since a statement such as INSERT ... RETURNING yields
    // some before it is done.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    // Finalized before rc is tested, so both outcomes release it; after a failed step the
    // connection still reports that step's error.
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return std::unexpected(DbFailure(db_, kQueryError));
    return static_cast<int64_t>(sqlite3_changes64(db_));
  }

  Outcome<void> Ping() override {
    char* err = nullptr;
    if (sqlite3_exec(db_, "SELECT 1", nullptr, nullptr, &err) != SQLITE_OK) {
      // The text belongs to SQLite, so it is read into the failure before sqlite3_free.
      Failure f{kConnectionError, err != nullptr ? err : "ping failed"};
      sqlite3_free(err);
      return std::unexpected(f);
    }
    return {};
  }

 private:
  // Compiles one statement and binds args in order. On success the caller owns *st; on failure
  // nothing is left for the caller to finalize.
  Outcome<void> Prepare(const std::string& sql, const std::vector<pb::Value>& args, sqlite3_stmt** st) {
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), st, &tail) != SQLITE_OK) {
      return std::unexpected(DbFailure(db_, kQueryError));
    }
    // SQL made only of blanks or comments compiles without an error but gives no statement.
    if (*st == nullptr) return std::unexpected(Failure{kValidationError, "empty statement"});
    // The tail starts after the first statement. "SELECT 1; " passes, as only blanks and
    // semicolons may follow; "SELECT 1; SELECT 2" is refused, and so is a comment after the
    // semicolon.
    if (tail != nullptr && std::string_view(tail).find_first_not_of(" \t\r\n;") != std::string_view::npos) {
      sqlite3_finalize(*st);
      return std::unexpected(Failure{kValidationError, "only one statement is allowed"});
    }
    for (size_t i = 0; i < args.size(); ++i) {
      // SQLite numbers parameters from 1, so args[0] binds to parameter 1. An argument too many
      // fails with a range error below; parameters left without one stay NULL.
      int at = static_cast<int>(i + 1);
      const pb::Value& v = args[i];
      int rc;
      switch (v.kind_case()) {
        case pb::Value::kNullValue:
          rc = sqlite3_bind_null(*st, at);
          break;
        case pb::Value::kInt64Value:
          rc = sqlite3_bind_int64(*st, at, v.int64_value());
          break;
        case pb::Value::kDoubleValue:
          rc = sqlite3_bind_double(*st, at, v.double_value());
          break;
        case pb::Value::kBoolValue:
          rc = sqlite3_bind_int(*st, at, v.bool_value() ? 1 : 0);
          break;
        case pb::Value::kBytesValue:
          // SQLITE_TRANSIENT makes SQLite take its own copy, so args need not outlive this call.
          // The text below depends on it even more: that string ends with its block.
          rc = sqlite3_bind_blob64(*st, at, v.bytes_value().data(), v.bytes_value().size(), SQLITE_TRANSIENT);
          break;
        default: {
          std::string text = *ArgText(v);
          rc = sqlite3_bind_text64(*st, at, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
      }
      if (rc != SQLITE_OK) {
        // Read before sqlite3_finalize, which can replace the connection's last error.
        Failure f = DbFailure(db_, kValidationError);
        sqlite3_finalize(*st);
        return std::unexpected(f);
      }
    }
    return {};
  }

  sqlite3* db_;
};

// Goes by the storage class of this one value, as SQLite lets rows of the same column differ. The
// declared type only supplies the type name, with the storage class as fallback.
void Cell(sqlite3_stmt* st, int i, pb::Value* v) {
  const char* decl = sqlite3_column_decltype(st, i);
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL:
      v->set_null_value(true);
      v->set_display_value("NULL");
      v->set_database_type_name("NULL");
      return;
    case SQLITE_INTEGER:
      v->set_int64_value(sqlite3_column_int64(st, i));
      v->set_display_value(std::to_string(v->int64_value()));
      v->set_database_type_name(decl != nullptr ? decl : "INTEGER");
      return;
    case SQLITE_FLOAT:
      v->set_double_value(sqlite3_column_double(st, i));
      // SQLite's own text form of the number, so 1.0 shows as "1.0". It is asked for after the
      // double, because the call may convert the value.
      v->set_display_value(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
      v->set_database_type_name(decl != nullptr ? decl : "REAL");
      return;
    case SQLITE_BLOB: {
      const void* b = sqlite3_column_blob(st, i);
      int n = sqlite3_column_bytes(st, i);
      // A zero-length blob comes back as a null pointer, and becomes empty bytes with the display
      // value "0x".
      v->set_bytes_value(b != nullptr ? std::string(static_cast<const char*>(b), n) : std::string());
      static const char kHex[] = "0123456789abcdef";
      std::string hex = "0x";
      // Unsigned, so that the shift gives an index from 0 to 15: byte 175 gives 10 and 15, shown
      // as "af".
      for (unsigned char c : v->bytes_value()) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
      }
      v->set_display_value(hex);
      v->set_database_type_name(decl != nullptr ? decl : "BLOB");
      return;
    }
    default: {
      const unsigned char* t = sqlite3_column_text(st, i);
      // The length is asked for after the text, whose conversion can change it; using it also
      // keeps NUL bytes inside the value.
      std::string text(reinterpret_cast<const char*>(t), sqlite3_column_bytes(st, i));
      v->set_string_value(text);
      v->set_display_value(text);
      v->set_database_type_name(decl != nullptr ? decl : "TEXT");
    }
  }
}

class SqliteDatabase : public Database {
 public:
  Outcome<std::unique_ptr<Connection>> Open(const std::string& dsn) override {
    // SQLite would take an empty name as a request for a temporary database that vanishes on
    // close.
    if (dsn.empty()) return std::unexpected(Failure{kValidationError, "database file is required"});
    sqlite3* db = nullptr;
    // A missing file is created, unless a "file:" URI asks for another mode.
    int rc = sqlite3_open_v2(dsn.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK) {
      // A failed open usually still yields a handle that holds the message and must be closed; it
      // is null when SQLite could not allocate one, and closing null does nothing.
      Failure f{kConnectionError, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
      sqlite3_close_v2(db);
      return std::unexpected(f);
    }
    // A statement that meets another connection's lock retries for up to 5000 ms before it fails
    // as busy.
    sqlite3_busy_timeout(db, 5000);
    return std::make_unique<SqliteConnection>(db);
  }
};

}  // namespace
}  // namespace zevu::driverkit

int main() {
  using namespace zevu::driverkit;
  return RunDriver({.database_type = "sqlite",
                    .driver_name = "moderncsqlite",
                    .driver_module = "sqlite3",
                    .aliases = {"moderncsqlite", "sqlite"},
                    .features = {{"transactions", true}, {"query_stream", true}, {"cancel", false}}},
                   std::make_unique<SqliteDatabase>());
}

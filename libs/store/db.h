// The SQL access layer: a handle on one store with exactly one connection
// that writes (and, once asked, connections of its own for reads:
// UseReaders).
//
// Every statement of the process on a store runs after the one before it: a
// caller waits until the connection is free, for as long as its own Context
// allows (a waiter whose context ends gets the context's error). A
// transaction holds the connection from Begin until Commit or Rollback, so
// no other statement of the process runs meanwhile.
//
// Statements carry "?" placeholders bound in order; ":name", "@name" and
// "$name" placeholders bind the argument made with Named("name", v). Caller
// values are never spliced into statement text.
//
//   store::DB db = *store::DB::Open("sqlite", "data/zevu.db");
//   auto rows = db.Query(ctx, "SELECT id, name FROM brokers WHERE type = ?", {"KAFKA"});
//   for (const store::Row& r : *rows) use(r.Int(0), r.Text(1));
//
// A DB is a cheap handle; copies share the connection. Safe from any thread.
// A Tx belongs to the thread that began it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"

namespace zevu::store {

using Bytes = std::vector<uint8_t>;
// A column or argument value: NULL, integer, real, text or blob.
using Value = std::variant<std::monostate, int64_t, double, std::string, Bytes>;

// One statement argument; positional unless it has a name.
struct Arg {
  Arg(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  Arg(bool v) : value(int64_t{v ? 1 : 0}) {}  // NOLINT
  Arg(int v) : value(int64_t{v}) {}  // NOLINT
  Arg(long v) : value(int64_t{v}) {}  // NOLINT
  Arg(long long v) : value(int64_t{v}) {}  // NOLINT
  Arg(unsigned v) : value(int64_t{v}) {}  // NOLINT
  Arg(double v) : value(v) {}  // NOLINT
  Arg(std::string v) : value(std::move(v)) {}  // NOLINT
  Arg(std::string_view v) : value(std::string(v)) {}  // NOLINT
  Arg(const char* v) : value(std::string(v)) {}  // NOLINT
  Arg(Bytes v) : value(std::move(v)) {}  // NOLINT
  template <class T>
  Arg(const std::optional<T>& v) {  // NOLINT
    if (v) *this = Arg(*v);
  }

  std::string name;  // without its ":", "@" or "$"; empty when positional
  Value value;
};

// An argument bound to the placeholder ":name" (or "@name", "$name").
Arg Named(std::string_view name, Arg value);

// One result row, read by column index.
class Row {
 public:
  explicit Row(std::vector<Value> values) : values_(std::move(values)) {}
  size_t size() const { return values_.size(); }
  const Value& at(size_t i) const { return values_.at(i); }
  bool IsNull(size_t i) const { return std::holds_alternative<std::monostate>(values_.at(i)); }
  // Integer value (a real is truncated, a text parsed); 0 for NULL.
  int64_t Int(size_t i) const;
  double Double(size_t i) const;
  // Text value (numbers in their text form, a blob's bytes); "" for NULL.
  std::string Text(size_t i) const;
  Bytes Blob(size_t i) const;
  bool Bool(size_t i) const { return Int(i) != 0; }
  std::optional<std::string> NullableText(size_t i) const;
  std::optional<int64_t> NullableInt(size_t i) const;

 private:
  std::vector<Value> values_;
};

// Every row of a query, read in full before the connection is given back.
class Rows {
 public:
  Rows() = default;
  Rows(std::vector<std::string> columns, std::vector<Row> rows)
      : columns_(std::move(columns)), rows_(std::move(rows)) {}
  const std::vector<std::string>& Columns() const { return columns_; }
  // Index of the named column (exact name), or -1.
  int ColumnIndex(std::string_view name) const;
  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const Row& operator[](size_t i) const { return rows_[i]; }
  std::vector<Row>::const_iterator begin() const { return rows_.begin(); }
  std::vector<Row>::const_iterator end() const { return rows_.end(); }

 private:
  std::vector<std::string> columns_;
  std::vector<Row> rows_;
};

struct ExecResult {
  int64_t last_insert_id = 0;
  int64_t rows_affected = 0;
};

// The SQLite result code behind a failed statement (attached to its Error).
struct SqliteCode {
  int primary = 0;   // SQLITE_CONSTRAINT, SQLITE_BUSY, ...
  int extended = 0;  // SQLITE_CONSTRAINT_UNIQUE, ...
};

inline constexpr Sentinel kErrClosed{"sql: database is closed"};
inline constexpr Sentinel kErrTxDone{"sql: transaction has already been committed or rolled back"};

class Tx;

class DB {
 public:
  // An empty handle (no store).
  DB() = default;

  // Opens the store `dsn` with the driver named `driver` ("sqlite" or
  // "sqlite3"; the name is kept as given). A plain path may carry SQLite
  // URI options after "?" ("data/zevu.db?mode=ro"); a "file:" URI is taken
  // as SQLite reads it. A store file that does not exist yet is made with
  // permission 0600 (unless opened read-only).
  static Result<DB> Open(std::string_view driver, std::string_view dsn);

  explicit operator bool() const { return impl_ != nullptr; }
  const std::string& DriverName() const;

  // Checks that the store answers: its connection is open and can be had
  // within `ctx` (what "SELECT 1" tells, without compiling a statement:
  // "/health" asks on every call).
  Status Ping(const Context& ctx) const;
  // Ping without waiting: its outcome when the connection is free now,
  // nothing while a statement or transaction holds it.
  std::optional<Status> TryPing() const;
  // The callers waiting for the connection now (statements, transactions,
  // leaders of write groups). The connection goes to them in the order
  // they asked.
  std::size_t ConnectionWaiters() const;
  Result<ExecResult> Exec(const Context& ctx, std::string_view sql, std::vector<Arg> args = {}) const;
  Result<Rows> Query(const Context& ctx, std::string_view sql, std::vector<Arg> args = {}) const;
  // The first row, or nothing when the query has none.
  Result<std::optional<Row>> QueryRow(const Context& ctx, std::string_view sql,
                                      std::vector<Arg> args = {}) const;
  // Begins a transaction; waits for the connection like a statement.
  Result<Tx> Begin(const Context& ctx) const;

  // A write that shares its transaction and its commit with the writes
  // other threads ask for meanwhile (group commit): one commit for many
  // writes instead of one each, and the connection changes hands once.
  //
  //   Status s = db.Write(ctx, [&](store::Tx& tx) -> Status {
  //     ZEVU_ASSIGN_OR_RETURN(store::ExecResult r, tx.Exec(ctx, "INSERT ...", {...}));
  //     id = r.last_insert_id;
  //     return {};
  //   });
  //
  // `fn` runs inside the shared transaction under a savepoint of its own:
  // when it fails, what it wrote is rolled back and the other writes go
  // on. Write returns once the transaction that holds the write has
  // committed (what it wrote is then in the store, as after a commit of
  // its own), with fn's error, or the error of the commit or of the store.
  // Writes are applied in the order they were asked for. When the shared
  // commit fails, the writes that had not failed themselves are run again,
  // each in a transaction of its own, so one write's failure never fails
  // another: `fn` may thus run twice, each time from a rolled back state.
  //
  // While the write waits for its turn, the end of `ctx` ends the wait
  // with the context's error and nothing written; once its transaction has
  // begun it runs to its end. `fn` may run on the thread of another caller
  // of Write: it must only use the transaction given (never Commit or
  // Rollback it, never the DB itself) and take no lock that a writer may
  // hold while it waits. Never call Write while holding a transaction of
  // the same store.
  using WriteFn = std::function<Status(Tx& tx)>;
  Status Write(const Context& ctx, const WriteFn& fn) const;
  // The writes Write has written so far and the groups they made (each
  // one transaction; a write run again alone after a failed commit counts
  // in its group), and the writes waiting now.
  struct WriteCounts {
    int64_t writes = 0;
    int64_t groups = 0;
    std::chrono::nanoseconds writing{0};  // with the connection held, in all
    size_t waiting = 0;
  };
  WriteCounts Writes() const;

  // Takes the write-ahead log's checkpoints (copying the log back into the
  // store file, with its syncs) off the commits: from now on the
  // connection's commits do not checkpoint; a task of the store, with a
  // connection of its own, checkpoints once the log has grown past `pages`
  // pages, without blocking the writers. Should the task fall behind, a
  // commit that finds the log past `limit` pages checkpoints itself, as
  // commits did before. What a commit makes durable is as before. Stopped
  // and joined by Close. Fails when the store is not in write-ahead mode or
  // its file cannot be opened a second time.
  Status CheckpointInBackground(int pages = 1000, int limit = 10000) const;

  // Gives reads connections of their own: from now on Query and QueryRow
  // run a statement that only reads (one statement, not a PRAGMA) on one
  // of `connections` reader connections, beside the connection that
  // writes, so a read never waits behind a write or its commit's sync. A
  // read sees what was committed when it began (every write that has
  // returned); a reader serves one read at a time, and a read that finds
  // none free waits for one within its context. Everything else (Exec,
  // transactions, writes, PRAGMA, a query that writes) stays on the one
  // connection. Fails when the store is not in write-ahead mode or its
  // file cannot be opened again; closed by Close.
  Status UseReaders(int connections = 4) const;

  // Closes the connection once the current statement or transaction ends.
  // Later calls fail with kErrClosed.
  Status Close() const;

  // Pool settings. This layer always holds a single connection; the values
  // are kept so the tuning step and the health view can state them.
  struct PoolSettings {
    int max_open = 0;
    int max_idle = 2;
    std::chrono::nanoseconds max_lifetime{0};  // zero: never retired
  };
  void SetMaxOpenConns(int n) const;
  void SetMaxIdleConns(int n) const;
  void SetConnMaxLifetime(std::chrono::nanoseconds d) const;
  PoolSettings Pool() const;

  struct Impl;

 private:
  struct PendingWrite;
  explicit DB(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  // Query on a reader connection: no rows when none is set up or `sql` is
  // not a read (it then runs on the connection that writes).
  Result<std::optional<Rows>> ReadAlongside(const Context& ctx, std::string_view sql,
                                            const std::vector<Arg>& args) const;
  // Writes the writes that wait, as one group (Write).
  static void LeadWrites(const std::shared_ptr<Impl>& impl, const Context& ctx);
  static void RunWriteGroup(const std::shared_ptr<Impl>& impl,
                            const std::vector<std::shared_ptr<PendingWrite>>& group);
  static Status RunWriteAlone(const std::shared_ptr<Impl>& impl, PendingWrite& w);
  static Status CallWrite(const std::shared_ptr<Impl>& impl, PendingWrite& w);
  std::shared_ptr<Impl> impl_;
};

class Tx {
 public:
  Tx(Tx&& other) noexcept;
  Tx& operator=(Tx&& other) noexcept;
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;
  // Rolls back when neither Commit nor Rollback ran.
  ~Tx();

  Result<ExecResult> Exec(const Context& ctx, std::string_view sql, std::vector<Arg> args = {});
  Result<Rows> Query(const Context& ctx, std::string_view sql, std::vector<Arg> args = {});
  Result<std::optional<Row>> QueryRow(const Context& ctx, std::string_view sql, std::vector<Arg> args = {});
  // Both end the transaction and give the connection back, also on failure.
  // Inside DB::Write both fail: the group's transaction ends with the group.
  Status Commit();
  Status Rollback();

 private:
  friend class DB;
  explicit Tx(std::shared_ptr<DB::Impl> impl, bool grouped = false) : impl_(std::move(impl)), grouped_(grouped) {}
  Status Finish(const char* sql);
  std::shared_ptr<DB::Impl> impl_;  // null once finished
  bool grouped_ = false;            // a write of DB::Write: its group ends it
};

}  // namespace zevu::store

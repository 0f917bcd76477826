#include "libs/store/db.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <exception>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <string>
#include <unordered_map>

#include "libs/common/base/quote.h"
#include "libs/common/base/threads.h"
#include "libs/common/base/text.h"
#include "libs/store/sqlite.h"

namespace zevu::store {

namespace {

// The prepared statements of one connection, kept by their text so that a
// statement run again is bound and stepped without being compiled again
// (compiling is most of what a small statement costs). Only texts that hold
// a single statement are kept, at most kCapacity of them; the least
// recently used goes first. Used only by whoever holds the connection.
class StatementCache {
 public:
  static constexpr std::size_t kCapacity = 128;

  ~StatementCache() { Clear(); }

  // The statement kept for `sql`, or null.
  sqlite3_stmt* Find(std::string_view sql) {
    auto it = entries_.find(sql);
    if (it == entries_.end()) return nullptr;
    it->second.used = ++tick_;
    return it->second.stmt;
  }
  // Keeps `stmt` (prepared from `sql`); a full cache lets its least
  // recently used statement go.
  void Keep(std::string_view sql, sqlite3_stmt* stmt) {
    if (entries_.size() >= kCapacity) {
      auto oldest = entries_.begin();
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->second.used < oldest->second.used) oldest = it;
      }
      sqlite3_finalize(oldest->second.stmt);
      entries_.erase(oldest);
    }
    entries_.emplace(std::string(sql), Entry{stmt, ++tick_});
  }
  // Finalises every statement (before the connection closes).
  void Clear() {
    for (auto& [sql, e] : entries_) sqlite3_finalize(e.stmt);
    entries_.clear();
  }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Hash {
    using is_transparent = void;  // NOLINT(readability-identifier-naming): the standard's name
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Entry {
    sqlite3_stmt* stmt;
    std::uint64_t used;
  };
  std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries_;
  std::uint64_t tick_ = 0;
};

}  // namespace

struct DB::PendingWrite {
  const WriteFn* fn = nullptr;
  enum class State { kQueued, kTaken, kDone } state = State::kQueued;
  bool ran_in_group = false;  // fn ran in the group's transaction
  Status result;
  // Its caller waits here: woken when the write is done, or when it is to
  // lead the next group; only its own caller is woken.
  std::condition_variable cv;
};

struct DB::Impl {
  std::string driver;
  sqlite3* conn = nullptr;
  StatementCache statements;  // only with the connection held

  std::mutex mu;
  std::condition_variable cv;
  bool busy = false;
  bool closed = false;
  PoolSettings pool;

  // The writes that wait for a group (DB::Write), in the order asked, and
  // whether a caller is writing a group now; under mu.
  std::deque<std::shared_ptr<PendingWrite>> writes;
  bool leading = false;
  WriteCounts counts;

  // Connections of their own for reads (UseReaders): each serves one
  // query at a time; `idle` holds those free, under mu.
  struct Reader {
    sqlite3* conn = nullptr;
    StatementCache statements;
    ~Reader() {
      statements.Clear();
      if (conn != nullptr) sqlite3_close_v2(conn);
    }
  };
  std::vector<std::unique_ptr<Reader>> readers;
  std::vector<Reader*> idle;
  std::condition_variable reader_cv;

  // The checkpoint task (CheckpointInBackground), if any.
  struct Checkpointer {
    sqlite3* conn = nullptr;  // its own connection to the store file
    int pages = 0, limit = 0;
    std::mutex mu;
    std::condition_variable cv;
    bool due = false, stop = false;
    std::thread task;
  };
  std::unique_ptr<Checkpointer> checkpointer;
  void StopCheckpointer();

  ~Impl() {
    StopCheckpointer();
    idle.clear();
    readers.clear();
    statements.Clear();
    if (conn != nullptr) sqlite3_close_v2(conn);
  }

  // Callers waiting for the connection, in the order they asked: a release
  // hands it to the first of them, so that a caller arriving meanwhile
  // (the releasing thread itself, asking again) cannot take it first and a
  // short statement does not wait behind any number of later ones.
  struct Waiter {
    bool given = false;
    std::condition_variable cv;
  };
  std::deque<Waiter*> waiters;

  // Takes the connection, waiting while another statement or transaction
  // holds it, for as long as `ctx` runs.
  Status Acquire(const Context& ctx) {
    if (auto err = ctx.Err()) return Fail(*err);
    std::unique_lock<std::mutex> lock(mu);
    if (closed) return Fail(kErrClosed);
    if (!busy && waiters.empty()) {
      busy = true;
      return {};
    }
    Waiter me;
    waiters.push_back(&me);
    (void)ctx.Wait(lock, me.cv, [&] { return me.given || closed; });
    // Given the connection, the caller holds it even when its context
    // ended meanwhile (it lets go of it as after any statement).
    if (me.given) return {};
    std::erase(waiters, &me);
    if (closed) return Fail(kErrClosed);
    if (auto err = ctx.Err()) return Fail(*err);
    return Fail(kErrCanceled);
  }

  // Whether the connection could be taken now, without taking it (Ping's
  // answer without its wait): nothing while it is held.
  std::optional<Status> TryFree() {
    std::lock_guard<std::mutex> g(mu);
    if (closed || conn == nullptr) return Status(Fail(kErrClosed));
    if (busy) return std::nullopt;
    return Status();
  }

  // Hands the connection to the caller that has waited longest (only that
  // one is woken), or leaves it free.
  void Release() {
    std::lock_guard<std::mutex> g(mu);
    if (!waiters.empty()) {
      Waiter* next = waiters.front();
      waiters.pop_front();
      next->given = true;
      // Under the lock: the waiter's state lives on its stack.
      next->cv.notify_one();
      return;
    }
    busy = false;
    cv.notify_all();  // Close waits for a free connection
  }
};

namespace {

Error SqliteError(sqlite3* conn, int rc) {
  std::string text = conn != nullptr ? sqlite3_errmsg(conn) : sqlite3_errstr(rc);
  int extended = conn != nullptr ? sqlite3_extended_errcode(conn) : rc;
  return Error(std::move(text)).WithPayload(SqliteCode{rc & 0xff, extended});
}

struct Lease {
  DB::Impl* impl;
  ~Lease() { impl->Release(); }
};

// Interrupts the running statement when the caller's context ends.
class Interrupter {
 public:
  Interrupter(const Context& ctx, sqlite3* conn)
      : reg_(ctx.OnDone([conn] { sqlite3_interrupt(conn); })) {}

 private:
  Context::Registration reg_;
};

Status Bind(sqlite3* conn, sqlite3_stmt* stmt, const std::vector<Arg>& args, size_t& next_positional,
            std::vector<bool>& used) {
  int count = sqlite3_bind_parameter_count(stmt);
  for (int i = 1; i <= count; ++i) {
    const char* raw = sqlite3_bind_parameter_name(stmt, i);
    const Arg* arg = nullptr;
    std::string_view name = raw != nullptr ? raw : "";
    if (!name.empty() && name[0] != '?') {
      std::string_view bare = name.substr(1);
      for (size_t k = 0; k < args.size(); ++k) {
        if (!args[k].name.empty() && args[k].name == bare) {
          arg = &args[k];
          used[k] = true;
          break;
        }
      }
      if (arg == nullptr) return Fail("sql: no argument named " + Quote(bare));
    } else {
      if (name.size() > 1) {
        // "?NNN": the NNN-th positional argument.
        size_t n = 0;
        std::from_chars(name.data() + 1, name.data() + name.size(), n);
        size_t seen = 0;
        for (size_t k = 0; k < args.size(); ++k) {
          if (args[k].name.empty() && ++seen == n) {
            arg = &args[k];
            used[k] = true;
            break;
          }
        }
      } else {
        while (next_positional < args.size() && !args[next_positional].name.empty()) ++next_positional;
        if (next_positional < args.size()) {
          arg = &args[next_positional];
          used[next_positional] = true;
          ++next_positional;
        }
      }
      if (arg == nullptr) return Fail("sql: missing argument for placeholder " + std::to_string(i));
    }
    // Texts and blobs are bound in place: the arguments outlive the
    // statement's run, and StatementLease clears the bindings at its end.
    int rc = std::visit(
        [&](const auto& v) -> int {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            return sqlite3_bind_null(stmt, i);
          } else if constexpr (std::is_same_v<T, int64_t>) {
            return sqlite3_bind_int64(stmt, i, v);
          } else if constexpr (std::is_same_v<T, double>) {
            return sqlite3_bind_double(stmt, i, v);
          } else if constexpr (std::is_same_v<T, std::string>) {
            return sqlite3_bind_text64(stmt, i, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
          } else {
            return sqlite3_bind_blob64(stmt, i, v.data(), v.size(), SQLITE_STATIC);
          }
        },
        arg->value);
    if (rc != SQLITE_OK) return Fail(SqliteError(conn, rc));
  }
  return {};
}

Value ColumnValue(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      return int64_t{sqlite3_column_int64(stmt, i)};
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, i);
    case SQLITE_TEXT: {
      auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
    }
    case SQLITE_BLOB: {
      auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, i));
      return Bytes(p, p + sqlite3_column_bytes(stmt, i));
    }
    default:
      return std::monostate{};
  }
}

Status CheckAllUsed(const std::vector<Arg>& args, const std::vector<bool>& used) {
  size_t unused = static_cast<size_t>(std::count(used.begin(), used.end(), false));
  if (unused == 0) return {};
  return Fail("sql: expected " + std::to_string(args.size() - unused) + " arguments, got " +
              std::to_string(args.size()));
}

// Gives a statement back when its run ends: a kept one is reset and its
// bindings cleared (the arguments it points at are the caller's), any other
// is finalised.
class StatementLease {
 public:
  StatementLease(sqlite3_stmt* stmt, bool kept) : stmt_(stmt), kept_(kept) {}
  ~StatementLease() {
    if (kept_) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    } else {
      sqlite3_finalize(stmt_);
    }
  }
  StatementLease(const StatementLease&) = delete;
  StatementLease& operator=(const StatementLease&) = delete;

 private:
  sqlite3_stmt* stmt_;
  bool kept_;
};

bool OnlySpace(const char* p, const char* end) {
  return std::all_of(p, end, [](char c) { return std::isspace(static_cast<unsigned char>(c)) || c == ';'; });
}

// Runs every statement of `sql` in turn on `conn`; the rows of the last
// statement that returns columns are kept when `rows` is given. A text
// that holds one statement is compiled once and kept in `cache`.
//
// With `not_read` given, only a text of one statement that reads and
// writes nothing runs: any other is not run, and *not_read says so.
Result<ExecResult> Run(const Context& ctx, sqlite3* conn, StatementCache& cache, std::string_view sql,
                       const std::vector<Arg>& args, Rows* rows, bool* not_read = nullptr) {
  if (auto err = ctx.Err()) return Fail(*err);
  Interrupter interrupter(ctx, conn);
  ExecResult result;
  size_t next_positional = 0;
  std::vector<bool> used(args.size(), false);
  const char* p = sql.data();
  const char* end = sql.data() + sql.size();
  bool any = false;
  while (p < end) {
    sqlite3_stmt* stmt = p == sql.data() ? cache.Find(sql) : nullptr;
    bool kept = stmt != nullptr;
    if (kept) {
      p = end;
    } else {
      const char* tail = nullptr;
      int rc = sqlite3_prepare_v2(conn, p, static_cast<int>(end - p), &stmt, &tail);
      if (rc != SQLITE_OK) {
        if (rc == SQLITE_INTERRUPT && ctx.Err()) return Fail(*ctx.Err());
        return Fail(SqliteError(conn, rc));
      }
      const bool single = stmt != nullptr && p == sql.data() && OnlySpace(tail, end);
      if (not_read != nullptr && (!single || sqlite3_stmt_readonly(stmt) == 0)) {
        sqlite3_finalize(stmt);
        *not_read = true;
        return Fail("sql: not a read");
      }
      if (single) {
        cache.Keep(sql, stmt);
        kept = true;
      }
      p = tail;
    }
    if (stmt == nullptr) continue;  // white space or a comment
    any = true;
    StatementLease lease(stmt, kept);
    ZEVU_RETURN_IF_ERROR(Bind(conn, stmt, args, next_positional, used));
    // Check the argument count before the last statement runs, so a
    // mismatched call changes nothing.
    if (OnlySpace(p, end)) ZEVU_RETURN_IF_ERROR(CheckAllUsed(args, used));
    // The columns are read after the first step: a kept statement that the
    // step compiled again for a changed schema may have others.
    int rc = sqlite3_step(stmt);
    int columns = sqlite3_column_count(stmt);
    std::vector<Row> collected;
    for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt)) {
      if (rows != nullptr) {
        std::vector<Value> values;
        values.reserve(static_cast<size_t>(columns));
        for (int i = 0; i < columns; ++i) values.push_back(ColumnValue(stmt, i));
        collected.emplace_back(std::move(values));
      }
    }
    if (rc != SQLITE_DONE) {
      if (rc == SQLITE_INTERRUPT && ctx.Err()) return Fail(*ctx.Err());
      return Fail(SqliteError(conn, rc));
    }
    if (rows != nullptr && columns > 0) {
      std::vector<std::string> names;
      for (int i = 0; i < columns; ++i) names.emplace_back(sqlite3_column_name(stmt, i));
      *rows = Rows(std::move(names), std::move(collected));
    }
    result.rows_affected = sqlite3_changes64(conn);
    result.last_insert_id = sqlite3_last_insert_rowid(conn);
  }
  if (!any) return Fail("sql: empty statement");
  ZEVU_RETURN_IF_ERROR(CheckAllUsed(args, used));
  return result;
}

// Turns "path?opts" into the SQLite URI "file:path?opts"; other texts stay.
std::string OpenName(std::string_view dsn, bool& uri) {
  std::string lower(dsn.substr(0, 5));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  uri = false;
  if (lower == "file:") {
    uri = true;
    return std::string(dsn);
  }
  size_t q = dsn.find('?');
  if (q == std::string_view::npos) return std::string(dsn);
  uri = true;
  std::string out = "file:";
  for (unsigned char c : dsn.substr(0, q)) {
    if (c == '%' || c == '?' || c == '#') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += dsn.substr(q);
  return out;
}

}  // namespace

Arg Named(std::string_view name, Arg value) {
  value.name = std::string(name);
  return value;
}

int64_t Row::Int(size_t i) const {
  const Value& v = values_.at(i);
  if (auto* n = std::get_if<int64_t>(&v)) return *n;
  if (auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
  if (auto* s = std::get_if<std::string>(&v)) {
    int64_t out = 0;
    std::from_chars(s->data(), s->data() + s->size(), out);
    return out;
  }
  return 0;
}

double Row::Double(size_t i) const {
  const Value& v = values_.at(i);
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* n = std::get_if<int64_t>(&v)) return static_cast<double>(*n);
  if (auto* s = std::get_if<std::string>(&v)) return std::strtod(s->c_str(), nullptr);
  return 0;
}

std::string Row::Text(size_t i) const {
  const Value& v = values_.at(i);
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* n = std::get_if<int64_t>(&v)) return std::to_string(*n);
  if (auto* d = std::get_if<double>(&v)) {
    char buf[32];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, *d);
    return std::string(buf, p);
  }
  if (auto* b = std::get_if<Bytes>(&v)) return std::string(b->begin(), b->end());
  return {};
}

Bytes Row::Blob(size_t i) const {
  const Value& v = values_.at(i);
  if (auto* b = std::get_if<Bytes>(&v)) return *b;
  if (auto* s = std::get_if<std::string>(&v)) return Bytes(s->begin(), s->end());
  if (IsNull(i)) return {};
  std::string t = Text(i);
  return Bytes(t.begin(), t.end());
}

std::optional<std::string> Row::NullableText(size_t i) const {
  if (IsNull(i)) return std::nullopt;
  return Text(i);
}

std::optional<int64_t> Row::NullableInt(size_t i) const {
  if (IsNull(i)) return std::nullopt;
  return Int(i);
}

int Rows::ColumnIndex(std::string_view name) const {
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i] == name) return static_cast<int>(i);
  }
  return -1;
}

Result<DB> DB::Open(std::string_view driver, std::string_view dsn) {
  std::string name(driver);
  if (name != "sqlite" && name != "sqlite3") {
    return Fail("sql: unknown driver " + Quote(name) + " (forgotten import?)");
  }
  auto impl = std::make_shared<Impl>();
  impl->driver = name;
  // A new store file is the owner's alone (SQLite gives its journal and
  // shared-memory files the same permission).
  if (ToLower(dsn).find("mode=ro") == std::string::npos) ZEVU_RETURN_IF_ERROR(CreatePrivateStoreFile(dsn));
  bool uri = false;
  std::string file = OpenName(dsn, uri);
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (uri) flags |= SQLITE_OPEN_URI;
  int rc = sqlite3_open_v2(file.c_str(), &impl->conn, flags, nullptr);
  if (rc != SQLITE_OK) {
    Error err = SqliteError(impl->conn, rc);
    return Fail(std::move(err));
  }
  sqlite3_extended_result_codes(impl->conn, 1);
  return DB(std::move(impl));
}

const std::string& DB::DriverName() const {
  static const std::string kEmpty;
  return impl_ ? impl_->driver : kEmpty;
}

Status DB::Ping(const Context& ctx) const {
  if (!impl_) return Fail(kErrClosed);
  ZEVU_RETURN_IF_ERROR(impl_->Acquire(ctx));
  Lease lease{impl_.get()};
  if (impl_->conn == nullptr) return Fail(kErrClosed);
  return {};
}

std::optional<Status> DB::TryPing() const {
  if (!impl_) return Status(Fail(kErrClosed));
  return impl_->TryFree();
}

std::size_t DB::ConnectionWaiters() const {
  if (!impl_) return 0;
  std::lock_guard<std::mutex> g(impl_->mu);
  return impl_->waiters.size();
}

Result<ExecResult> DB::Exec(const Context& ctx, std::string_view sql, std::vector<Arg> args) const {
  if (!impl_) return Fail(kErrClosed);
  ZEVU_RETURN_IF_ERROR(impl_->Acquire(ctx));
  Lease lease{impl_.get()};
  return Run(ctx, impl_->conn, impl_->statements, sql, args, nullptr);
}

namespace {
// Whether `sql` begins with PRAGMA: a connection's own settings, asked of
// the connection that writes.
bool IsPragma(std::string_view sql) {
  size_t i = 0;
  while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  return ToLower(sql.substr(i, 6)) == "pragma";
}
}  // namespace

Result<std::optional<Rows>> DB::ReadAlongside(const Context& ctx, std::string_view sql,
                                              const std::vector<Arg>& args) const {
  Impl::Reader* reader = nullptr;
  {
    std::unique_lock<std::mutex> lock(impl_->mu);
    if (impl_->readers.empty() || IsPragma(sql)) return std::optional<Rows>();
    if (!ctx.Wait(lock, impl_->reader_cv, [this] { return !impl_->idle.empty() || impl_->closed; })) {
      if (!impl_->idle.empty()) impl_->reader_cv.notify_one();
      return Fail(ctx.Err().value_or(Error(kErrCanceled)));
    }
    if (impl_->closed) return Fail(kErrClosed);
    reader = impl_->idle.back();
    impl_->idle.pop_back();
  }
  Rows rows;
  bool not_read = false;
  Result<ExecResult> ran = Run(ctx, reader->conn, reader->statements, sql, args, &rows, &not_read);
  // A statement that began a transaction (none should) leaves it here.
  if (!sqlite3_get_autocommit(reader->conn)) sqlite3_exec(reader->conn, "ROLLBACK", nullptr, nullptr, nullptr);
  bool closing;
  {
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->idle.push_back(reader);
    closing = impl_->closed;
  }
  // Close waits for every reader to come back.
  if (closing) {
    impl_->reader_cv.notify_all();
  } else {
    impl_->reader_cv.notify_one();
  }
  if (not_read) return std::optional<Rows>();
  if (!ran) return Fail(ran.error());
  return std::optional<Rows>(std::move(rows));
}

Result<Rows> DB::Query(const Context& ctx, std::string_view sql, std::vector<Arg> args) const {
  if (!impl_) return Fail(kErrClosed);
  ZEVU_ASSIGN_OR_RETURN(std::optional<Rows> read, ReadAlongside(ctx, sql, args));
  if (read) return std::move(*read);
  ZEVU_RETURN_IF_ERROR(impl_->Acquire(ctx));
  Lease lease{impl_.get()};
  Rows rows;
  ZEVU_RETURN_IF_ERROR(Run(ctx, impl_->conn, impl_->statements, sql, args, &rows));
  return rows;
}

Result<std::optional<Row>> DB::QueryRow(const Context& ctx, std::string_view sql, std::vector<Arg> args) const {
  ZEVU_ASSIGN_OR_RETURN(Rows rows, Query(ctx, sql, std::move(args)));
  if (rows.empty()) return std::optional<Row>();
  return std::optional<Row>(rows[0]);
}

Result<Tx> DB::Begin(const Context& ctx) const {
  if (!impl_) return Fail(kErrClosed);
  ZEVU_RETURN_IF_ERROR(impl_->Acquire(ctx));
  auto begun = Run(ctx, impl_->conn, impl_->statements, "BEGIN", {}, nullptr);
  if (!begun) {
    impl_->Release();
    return Fail(begun.error());
  }
  return Tx(impl_);
}

// ---- group commit -------------------------------------------------------------
//
// The first writer that finds no group being written leads: it takes the
// connection, then every write waiting by then (at most kMaxGroup), writes
// them in one transaction, and wakes their callers once it has committed.
// Writes asked for meanwhile wait for the next group, whose leader is one
// of their callers. A lone writer thus writes at once, as with a
// transaction of its own, and writers that come together share a commit.

namespace {
constexpr std::size_t kMaxGroup = 256;
}  // namespace

Status DB::Write(const Context& ctx, const WriteFn& fn) const {
  if (!impl_) return Fail(kErrClosed);
  if (!fn) return Fail("sql: a write without a function");
  // Shared with the leader of its group, which wakes its caller after it
  // has let go of the lock.
  auto shared = std::make_shared<PendingWrite>();
  PendingWrite& w = *shared;
  w.fn = &fn;
  using State = PendingWrite::State;
  std::unique_lock<std::mutex> lock(impl_->mu);
  if (impl_->closed) return Fail(kErrClosed);
  impl_->writes.push_back(shared);
  for (;;) {
    if (w.state == State::kDone) return w.result;
    if (w.state == State::kTaken) {
      // In a group being written: it ends whatever the caller's context
      // does, as fn works on the caller's data.
      w.cv.wait(lock, [&] { return w.state == State::kDone; });
      continue;
    }
    if (auto err = ctx.Err()) {
      std::erase(impl_->writes, shared);
      if (!impl_->leading && !impl_->writes.empty()) impl_->writes.front()->cv.notify_one();
      return Fail(*err);
    }
    if (!impl_->leading) {
      impl_->leading = true;
      lock.unlock();
      LeadWrites(impl_, ctx);  // ends leading and wakes the others
      lock.lock();
      continue;
    }
    (void)ctx.Wait(lock, w.cv, [&] { return w.state != State::kQueued || !impl_->leading; });
  }
}

void DB::LeadWrites(const std::shared_ptr<Impl>& impl, const Context& ctx) {
  using State = PendingWrite::State;
  // Writes that come while the connection is busy join this group; the
  // leader waits for it as long as its own write may wait.
  Status got = impl->Acquire(ctx);
  std::vector<std::shared_ptr<PendingWrite>> group;
  {
    std::lock_guard<std::mutex> g(impl->mu);
    // A leader whose context ended takes nothing: its write goes, and the
    // others choose another leader. A closed store fails them all.
    if (got || impl->closed) {
      while (!impl->writes.empty() && group.size() < kMaxGroup) {
        std::shared_ptr<PendingWrite> w = std::move(impl->writes.front());
        impl->writes.pop_front();
        w->state = State::kTaken;
        group.push_back(std::move(w));
      }
    }
  }
  std::chrono::steady_clock::duration took{0};
  if (!got) {
    for (const auto& w : group) w->result = Fail(got.error());
  } else {
    const auto began = std::chrono::steady_clock::now();
    RunWriteGroup(impl, group);
    impl->Release();
    took = std::chrono::steady_clock::now() - began;
  }
  std::shared_ptr<PendingWrite> next;
  {
    std::lock_guard<std::mutex> g(impl->mu);
    impl->leading = false;
    if (got) {
      impl->counts.writes += static_cast<std::int64_t>(group.size());
      impl->counts.groups++;
      impl->counts.writing += std::chrono::duration_cast<std::chrono::nanoseconds>(took);
    }
    for (const auto& w : group) w->state = State::kDone;
    // The first write that waits leads the next group.
    if (!impl->writes.empty()) next = impl->writes.front();
  }
  // Woken out of the lock, the next leader first: waking a thread costs
  // the waker, and the next group need not wait for it.
  if (next) next->cv.notify_one();
  for (const auto& w : group) w->cv.notify_one();
}

DB::WriteCounts DB::Writes() const {
  if (!impl_) return {};
  std::lock_guard<std::mutex> g(impl_->mu);
  WriteCounts c = impl_->counts;
  c.waiting = impl_->writes.size();
  return c;
}

Status DB::CallWrite(const std::shared_ptr<Impl>& impl, PendingWrite& w) {
  Tx tx(impl, true);
  try {
    return (*w.fn)(tx);
  } catch (const std::exception& e) {
    return Fail(std::string("sql: write failed: ") + e.what());
  } catch (...) {
    return Fail("sql: write failed");
  }
}

Status DB::RunWriteAlone(const std::shared_ptr<Impl>& impl, PendingWrite& w) {
  sqlite3* conn = impl->conn;
  const Context bg = Context::Background();
  auto begun = Run(bg, conn, impl->statements, "BEGIN", {}, nullptr);
  if (!begun) return Fail(begun.error());
  Status r = CallWrite(impl, w);
  if (r && sqlite3_get_autocommit(conn)) r = Fail("sql: a write ended its transaction itself");
  if (r) {
    auto committed = Run(bg, conn, impl->statements, "COMMIT", {}, nullptr);
    if (!committed) r = Fail(committed.error());
  }
  if (!sqlite3_get_autocommit(conn)) sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
  return r;
}

void DB::RunWriteGroup(const std::shared_ptr<Impl>& impl, const std::vector<std::shared_ptr<PendingWrite>>& group) {
  if (group.size() == 1) {
    group.front()->result = RunWriteAlone(impl, *group.front());
    return;
  }
  sqlite3* conn = impl->conn;
  const Context bg = Context::Background();
  auto run = [&](std::string_view sql) -> Status {
    auto r = Run(bg, conn, impl->statements, sql, {}, nullptr);
    if (!r) return Fail(r.error());
    return {};
  };
  // Whether the group's transaction still stands; a failed commit, or an
  // error that took the transaction with it, leaves every write that did
  // not fail itself to be run again alone.
  bool whole = static_cast<bool>(run("BEGIN"));
  for (const auto& w : group) {
    if (!whole) break;
    if (!run("SAVEPOINT grouped_write")) {
      whole = false;
      break;
    }
    w->result = CallWrite(impl, *w);
    w->ran_in_group = true;
    if (sqlite3_get_autocommit(conn)) {
      if (w->result) w->result = Fail("sql: a write ended its transaction itself");
      whole = false;
      break;
    }
    if (w->result) {
      whole = static_cast<bool>(run("RELEASE grouped_write"));
    } else {
      whole = run("ROLLBACK TO grouped_write") && run("RELEASE grouped_write");
    }
  }
  if (whole && run("COMMIT")) return;
  if (!sqlite3_get_autocommit(conn)) sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
  for (const auto& w : group) {
    if (w->ran_in_group && !w->result) continue;  // failed by itself: its own error
    w->result = RunWriteAlone(impl, *w);
  }
}

// ---- checkpoints in the background ------------------------------------------

namespace {

// Called after each commit of the store's connection, with the log's size
// in pages: wakes the checkpoint task once the log is due, and past the
// limit checkpoints on the committing connection itself.
int OnWalCommit(void* arg, sqlite3* conn, const char* db_name, int pages) {
  auto* c = static_cast<DB::Impl::Checkpointer*>(arg);
  if (pages >= c->limit) {
    sqlite3_wal_checkpoint_v2(conn, db_name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
  }
  if (pages >= c->pages) {
    {
      std::lock_guard<std::mutex> g(c->mu);
      c->due = true;
    }
    c->cv.notify_one();
  }
  return SQLITE_OK;
}

}  // namespace

void DB::Impl::StopCheckpointer() {
  if (!checkpointer) return;
  {
    std::lock_guard<std::mutex> g(checkpointer->mu);
    checkpointer->stop = true;
  }
  checkpointer->cv.notify_one();
  if (checkpointer->task.joinable()) checkpointer->task.join();
  if (conn != nullptr) sqlite3_wal_hook(conn, nullptr, nullptr);
  sqlite3_close_v2(checkpointer->conn);
  checkpointer.reset();
}

namespace {
// The file of the store behind `conn`, for a connection of its own beside
// it (`what` needs one): the store must be in write-ahead mode and in a
// file.
Result<const char*> FileForOwnConnection(sqlite3* conn, StatementCache& statements, std::string_view what) {
  Rows mode;
  ZEVU_RETURN_IF_ERROR(Run(Context::Background(), conn, statements, "PRAGMA journal_mode", {}, &mode));
  if (mode.empty() || mode[0].Text(0) != "wal") return Fail("sql: " + std::string(what) + " need write-ahead mode");
  const char* file = sqlite3_db_filename(conn, "main");
  if (file == nullptr || *file == '\0') return Fail("sql: " + std::string(what) + " need a store file");
  return file;
}
}  // namespace

Status DB::CheckpointInBackground(int pages, int limit) const {
  if (!impl_) return Fail(kErrClosed);
  ZEVU_RETURN_IF_ERROR(impl_->Acquire(Context::Background()));
  Lease lease{impl_.get()};
  if (impl_->closed || impl_->conn == nullptr) return Fail(kErrClosed);
  if (impl_->checkpointer) return {};
  ZEVU_ASSIGN_OR_RETURN(const char* file,
                        FileForOwnConnection(impl_->conn, impl_->statements, "checkpoints in the background"));
  auto c = std::make_unique<Impl::Checkpointer>();
  c->pages = std::max(pages, 1);
  c->limit = std::max(limit, c->pages);
  int rc = sqlite3_open_v2(file, &c->conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    Error err = SqliteError(c->conn, rc);
    sqlite3_close_v2(c->conn);
    return Fail(Wrap("sql: open the store for checkpoints", err));
  }
  sqlite3_busy_timeout(c->conn, kSqliteBusyTimeoutMs);
  // A connection knows the store is in write-ahead mode once it has read it.
  if (rc = sqlite3_exec(c->conn, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr); rc != SQLITE_OK) {
    Error err = SqliteError(c->conn, rc);
    sqlite3_close_v2(c->conn);
    return Fail(Wrap("sql: open the store for checkpoints", err));
  }
  Impl::Checkpointer* raw = c.get();
  auto task = StartThread("store checkpoint", [raw] {
    std::unique_lock<std::mutex> lock(raw->mu);
    for (;;) {
      raw->cv.wait(lock, [raw] { return raw->due || raw->stop; });
      if (raw->stop) return;
      raw->due = false;
      lock.unlock();
      // PASSIVE: copies what it can without waiting for the writers.
      sqlite3_wal_checkpoint_v2(raw->conn, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      lock.lock();
    }
  });
  if (!task) {
    // The store keeps its own checkpoints, made by the writers.
    sqlite3_close_v2(c->conn);
    return Fail(Wrap("sql: checkpoints in the background", task.error()));
  }
  c->task = std::move(*task);
  // The hook takes the place of the connection's own automatic checkpoints.
  sqlite3_wal_hook(impl_->conn, OnWalCommit, raw);
  impl_->checkpointer = std::move(c);
  return {};
}

Status DB::UseReaders(int connections) const {
  if (!impl_) return Fail(kErrClosed);
  ZEVU_RETURN_IF_ERROR(impl_->Acquire(Context::Background()));
  Lease lease{impl_.get()};
  if (impl_->closed || impl_->conn == nullptr) return Fail(kErrClosed);
  {
    std::lock_guard<std::mutex> g(impl_->mu);
    if (!impl_->readers.empty()) return {};
  }
  ZEVU_ASSIGN_OR_RETURN(const char* file, FileForOwnConnection(impl_->conn, impl_->statements, "readers of their own"));
  std::vector<std::unique_ptr<Impl::Reader>> made;
  for (int i = 0; i < std::max(connections, 1); ++i) {
    auto r = std::make_unique<Impl::Reader>();
    int rc = sqlite3_open_v2(file, &r->conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_extended_result_codes(r->conn, 1);
      sqlite3_busy_timeout(r->conn, kSqliteBusyTimeoutMs);
      // Nothing this connection runs can change the store.
      rc = sqlite3_exec(r->conn, "PRAGMA query_only = ON", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) return Fail(Wrap("sql: open a reader of the store", SqliteError(r->conn, rc)));
    made.push_back(std::move(r));
  }
  std::lock_guard<std::mutex> g(impl_->mu);
  for (auto& r : made) {
    impl_->idle.push_back(r.get());
    impl_->readers.push_back(std::move(r));
  }
  return {};
}

Status DB::Close() const {
  if (!impl_) return {};
  std::unique_lock<std::mutex> lock(impl_->mu);
  impl_->cv.wait(lock, [this] { return !impl_->busy || impl_->closed; });
  if (impl_->closed) return {};
  impl_->closed = true;
  // Reads that wait for a reader fail; those under way end first.
  impl_->reader_cv.notify_all();
  impl_->reader_cv.wait(lock, [this] { return impl_->idle.size() == impl_->readers.size(); });
  impl_->idle.clear();
  impl_->readers.clear();
  impl_->StopCheckpointer();
  impl_->statements.Clear();
  int rc = sqlite3_close_v2(impl_->conn);
  impl_->conn = nullptr;
  lock.unlock();
  impl_->cv.notify_all();
  if (rc != SQLITE_OK) return Fail(SqliteError(nullptr, rc));
  return {};
}

void DB::SetMaxOpenConns(int n) const {
  std::lock_guard<std::mutex> g(impl_->mu);
  impl_->pool.max_open = n;
}
void DB::SetMaxIdleConns(int n) const {
  std::lock_guard<std::mutex> g(impl_->mu);
  impl_->pool.max_idle = n;
}
void DB::SetConnMaxLifetime(std::chrono::nanoseconds d) const {
  std::lock_guard<std::mutex> g(impl_->mu);
  impl_->pool.max_lifetime = d;
}
DB::PoolSettings DB::Pool() const {
  std::lock_guard<std::mutex> g(impl_->mu);
  return impl_->pool;
}

Tx::Tx(Tx&& other) noexcept : impl_(std::move(other.impl_)), grouped_(other.grouped_) {}
Tx& Tx::operator=(Tx&& other) noexcept {
  if (this != &other) {
    if (impl_ && !grouped_) (void)Rollback();
    impl_ = std::move(other.impl_);
    grouped_ = other.grouped_;
  }
  return *this;
}
Tx::~Tx() {
  if (impl_ && !grouped_) (void)Rollback();
}

Result<ExecResult> Tx::Exec(const Context& ctx, std::string_view sql, std::vector<Arg> args) {
  if (!impl_) return Fail(kErrTxDone);
  return Run(ctx, impl_->conn, impl_->statements, sql, args, nullptr);
}

Result<Rows> Tx::Query(const Context& ctx, std::string_view sql, std::vector<Arg> args) {
  if (!impl_) return Fail(kErrTxDone);
  Rows rows;
  ZEVU_RETURN_IF_ERROR(Run(ctx, impl_->conn, impl_->statements, sql, args, &rows));
  return rows;
}

Result<std::optional<Row>> Tx::QueryRow(const Context& ctx, std::string_view sql, std::vector<Arg> args) {
  ZEVU_ASSIGN_OR_RETURN(Rows rows, Query(ctx, sql, std::move(args)));
  if (rows.empty()) return std::optional<Row>();
  return std::optional<Row>(rows[0]);
}

Status Tx::Finish(const char* sql) {
  if (!impl_) return Fail(kErrTxDone);
  if (grouped_) return Fail("sql: a write of a group cannot end the group's transaction");
  auto impl = std::move(impl_);
  impl_.reset();
  auto done = Run(Context::Background(), impl->conn, impl->statements, sql, {}, nullptr);
  // A failed COMMIT can leave the transaction open; never hand the
  // connection on in that state.
  if (!sqlite3_get_autocommit(impl->conn)) {
    sqlite3_exec(impl->conn, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  impl->Release();
  if (!done) return Fail(done.error());
  return {};
}

Status Tx::Commit() { return Finish("COMMIT"); }
Status Tx::Rollback() { return Finish("ROLLBACK"); }

}  // namespace zevu::store

// The PostgreSQL driver plug-in (libpq): the DSN is a libpq connection
// string, as key=value pairs or a postgres:// URI.
#include <libpq-fe.h>

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drivers/common/driver_program.h"

namespace zevu::driverkit {
namespace {

// Type ids of pg_type that get a value kind of their own.
enum : Oid {
  kBool = 16,
  kBytea = 17,
  kInt8 = 20,
  kInt2 = 21,
  kInt4 = 23,
  kOidType = 26,
  kFloat4 = 700,
  kFloat8 = 701,
  kDate = 1082,
  kTime = 1083,
  kTimestamp = 1114,
  kTimestamptz = 1184,
  kInterval = 1186,
  kTimetz = 1266,
  kNumeric = 1700,
};

std::string TypeName(Oid t) {
  switch (t) {
    case kBool:
      return "BOOL";
    case kBytea:
      return "BYTEA";
    case kInt8:
      return "INT8";
    case kInt2:
      return "INT2";
    case kInt4:
      return "INT4";
    case kOidType:
      return "OID";
    case 25:
      return "TEXT";
    case 1043:
      return "VARCHAR";
    case 1042:
      return "BPCHAR";
    case 114:
      return "JSON";
    case 3802:
      return "JSONB";
    case 2950:
      return "UUID";
    case kFloat4:
      return "FLOAT4";
    case kFloat8:
      return "FLOAT8";
    case kDate:
      return "DATE";
    case kTime:
      return "TIME";
    case kTimestamp:
      return "TIMESTAMP";
    case kTimestamptz:
      return "TIMESTAMPTZ";
    case kInterval:
      return "INTERVAL";
    case kTimetz:
      return "TIMETZ";
    case kNumeric:
      return "NUMERIC";
    default:
      return std::to_string(t);
  }
}

std::string Trimmed(const char* message) {
  std::string s = message != nullptr ? message : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

void Cell(PGresult* r, int i, int c, pb::Value* v);

std::vector<const char*> ArgPointers(const std::vector<pb::Value>& args,
                                     std::vector<std::optional<std::string>>& texts) {
  for (const auto& a : args) texts.push_back(ArgText(a));
  std::vector<const char*> values;
  for (const auto& t : texts) values.push_back(t ? t->c_str() : nullptr);
  return values;
}

void DrainResults(PGconn* conn) {
  while (PGresult* r = PQgetResult(conn)) PQclear(r);
}

class PgCursor;

// The server connections of one backend connection. A cursor keeps its
// server connection until it is read to its end or closed; a statement that
// comes meanwhile runs on a further server connection of the same
// connection string (kept for reuse, at most two idle), so a long result
// never has to be read into memory to free the connection. Session
// settings made with SET hold on the server connection they ran on.
//
// At most kMaxServerConnections are in use at once: when a statement needs
// one more, the oldest open cursor is given up (its result set then
// answers RESULT_SET_NOT_FOUND), so results left open cannot take up the
// server's connections one by one.
class PgSessions {
 public:
  static constexpr size_t kMaxServerConnections = 4;

  PgSessions(std::string dsn, PGconn* first) : dsn_(std::move(dsn)), primary_(first) {}
  ~PgSessions() {
    PQfinish(primary_);
    for (PGconn* c : idle_) PQfinish(c);
  }

  Outcome<PGconn*> Acquire();

  void Release(PGconn* c) {
    if (c == primary_) {
      primary_busy_ = false;
      return;
    }
    --side_in_use_;
    if (idle_.size() < 2 && PQstatus(c) == CONNECTION_OK) {
      idle_.push_back(c);
    } else {
      PQfinish(c);
    }
  }

  // Cursors holding a server connection, oldest first.
  void Opened(PgCursor* c) { open_.push_back(c); }
  void Closed(PgCursor* c) { std::erase(open_, c); }

 private:
  Outcome<PGconn*> Side() {
    while (!idle_.empty()) {
      PGconn* c = idle_.back();
      idle_.pop_back();
      if (PQstatus(c) == CONNECTION_OK) {
        ++side_in_use_;
        return c;
      }
      PQfinish(c);
    }
    PGconn* c = PQconnectdb(dsn_.c_str());
    if (c == nullptr || PQstatus(c) != CONNECTION_OK) {
      Failure f{kConnectionError, c != nullptr ? Trimmed(PQerrorMessage(c)) : "out of memory"};
      PQfinish(c);
      return std::unexpected(f);
    }
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    ++side_in_use_;
    return c;
  }

  std::string dsn_;
  PGconn* primary_;
  bool primary_busy_ = false;
  size_t side_in_use_ = 0;
  std::vector<PGconn*> idle_;
  std::vector<PgCursor*> open_;
};

// Rows in libpq's single-row mode: one row in memory at a time.
class PgCursor : public Cursor {
 public:
  PgCursor(PgSessions& sessions, PGconn* conn) : sessions_(sessions), conn_(conn) { sessions_.Opened(this); }
  ~PgCursor() override { GiveUp(); }

  // Ends the statement (the server is asked to stop sending) and gives the
  // server connection back; later reads answer RESULT_SET_NOT_FOUND.
  void GiveUp() {
    if (conn_ == nullptr) return;
    if (pending_ != nullptr) PQclear(pending_);
    pending_ = nullptr;
    if (!done_) {
      if (PGcancel* cancel = PQgetCancel(conn_)) {
        char err[256];
        PQcancel(cancel, err, sizeof err);
        PQfreeCancel(cancel);
      }
      DrainResults(conn_);
      given_up_ = true;
    }
    sessions_.Closed(this);
    sessions_.Release(std::exchange(conn_, nullptr));
  }

  // Sends the statement and reads its first answer (the columns, the first
  // row or the error).
  Outcome<void> Start(const std::string& sql, const std::vector<pb::Value>& args) {
    std::vector<std::optional<std::string>> texts;
    auto values = ArgPointers(args, texts);
    if (PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr,
                          0) != 1) {
      done_ = true;
      return std::unexpected(Failure{Code(), Trimmed(PQerrorMessage(conn_))});
    }
    PQsetSingleRowMode(conn_);
    return Advance(/*first=*/true);
  }

  const std::vector<pb::Column>& Columns() const override { return columns_; }

  Outcome<bool> Next(uint32_t n, Rows* out) override {
    if (given_up_) {
      return std::unexpected(
          Failure{kResultSetNotFound, "result set was closed to free its server connection for a newer statement"});
    }
    for (uint32_t k = 0; k < n && pending_ != nullptr; ++k) {
      pb::Row* row = out->Add();
      int cols = PQnfields(pending_);
      for (int c = 0; c < cols; ++c) Cell(pending_, 0, c, row->add_values());
      PQclear(pending_);
      pending_ = nullptr;
      if (auto a = Advance(false); !a) return std::unexpected(a.error());
    }
    if (pending_ == nullptr) GiveUp();  // read to its end: the connection is free
    return pending_ != nullptr;
  }

 private:
  const char* Code() const { return PQstatus(conn_) == CONNECTION_OK ? kQueryError : kConnectionError; }

  // Reads the next answer: a row is kept as pending; the end of the rows
  // (or a statement without rows) drains the connection.
  Outcome<void> Advance(bool first) {
    PGresult* r = PQgetResult(conn_);
    if (r == nullptr) {
      done_ = true;
      return {};
    }
    ExecStatusType st = PQresultStatus(r);
    if (first && (st == PGRES_SINGLE_TUPLE || st == PGRES_TUPLES_OK)) Describe(r);
    if (st == PGRES_SINGLE_TUPLE) {
      pending_ = r;
      return {};
    }
    if (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK) {
      PQclear(r);
      DrainResults(conn_);
      done_ = true;
      return {};
    }
    Failure f{Code(), Trimmed(PQresultErrorMessage(r))};
    PQclear(r);
    DrainResults(conn_);
    done_ = true;
    return std::unexpected(f);
  }

  void Describe(PGresult* r) {
    int cols = PQnfields(r);
    for (int c = 0; c < cols; ++c) {
      pb::Column& col = columns_.emplace_back();
      col.set_name(PQfname(r, c));
      col.set_database_type_name(TypeName(PQftype(r, c)));
      int mod = PQfmod(r, c);
      if (mod > 4 && (PQftype(r, c) == 1043 || PQftype(r, c) == 1042)) {
        col.set_length(mod - 4);
        col.set_length_known(true);
      }
    }
  }

  PgSessions& sessions_;
  PGconn* conn_;
  PGresult* pending_ = nullptr;
  bool done_ = false;
  bool given_up_ = false;
  std::vector<pb::Column> columns_;
};

Outcome<PGconn*> PgSessions::Acquire() {
  if (!primary_busy_) {
    if (PQstatus(primary_) != CONNECTION_OK) PQreset(primary_);
    if (PQstatus(primary_) != CONNECTION_OK) {
      return std::unexpected(Failure{kConnectionError, Trimmed(PQerrorMessage(primary_))});
    }
    primary_busy_ = true;
    return primary_;
  }
  // The oldest open results give way until one more connection fits.
  while (1 + side_in_use_ >= kMaxServerConnections && !open_.empty()) {
    open_.front()->GiveUp();
    if (!primary_busy_) return Acquire();
  }
  return Side();
}

class PgConnection : public Connection {
 public:
  PgConnection(std::string dsn, PGconn* conn) : sessions_(std::move(dsn), conn) {}

  Outcome<std::unique_ptr<Cursor>> Query(const std::string& sql, const std::vector<pb::Value>& args) override {
    auto conn = sessions_.Acquire();
    if (!conn) return std::unexpected(conn.error());
    auto cursor = std::make_unique<PgCursor>(sessions_, *conn);
    if (auto s = cursor->Start(sql, args); !s) return std::unexpected(s.error());
    return cursor;
  }

  Outcome<int64_t> Exec(const std::string& sql, const std::vector<pb::Value>& args) override {
    auto conn = sessions_.Acquire();
    if (!conn) return std::unexpected(conn.error());
    std::vector<std::optional<std::string>> texts;
    auto values = ArgPointers(args, texts);
    PGresult* r =
        PQexecParams(*conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    ExecStatusType st = PQresultStatus(r);
    Outcome<int64_t> out;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
      const char* n = PQcmdTuples(r);
      out = n != nullptr && *n != '\0' ? std::strtoll(n, nullptr, 10) : 0;
    } else {
      out = std::unexpected(Failure{PQstatus(*conn) == CONNECTION_OK ? kQueryError : kConnectionError,
                                    Trimmed(r != nullptr ? PQresultErrorMessage(r) : PQerrorMessage(*conn))});
    }
    PQclear(r);
    sessions_.Release(*conn);
    return out;
  }

  Outcome<void> Ping() override {
    auto r = Exec("SELECT 1", {});
    if (!r) return std::unexpected(Failure{kConnectionError, r.error().message});
    return {};
  }

 private:
  PgSessions sessions_;
};

// One cell as a typed value. The column carries the type's name; a value
// carries a text of its own only where the backend may need it (bytes that
// are not UTF-8 are shown by their escaped text).
void Cell(PGresult* r, int i, int c, pb::Value* v) {
  if (PQgetisnull(r, i, c)) {
    v->set_null_value(true);
    return;
  }
  const std::string_view text(PQgetvalue(r, i, c), static_cast<size_t>(PQgetlength(r, i, c)));
  switch (PQftype(r, c)) {
    case kBool:
      v->set_bool_value(text == "t");
      return;
    case kInt2:
    case kInt4:
    case kInt8:
    case kOidType: {
      int64_t n = 0;
      std::from_chars(text.data(), text.data() + text.size(), n);
      v->set_int64_value(n);
      return;
    }
    case kFloat4:
    case kFloat8:
      // strtod reads "NaN", "Infinity" and "-Infinity" as PostgreSQL writes them.
      v->set_double_value(std::strtod(std::string(text).c_str(), nullptr));
      return;
    case kNumeric:
      v->set_decimal_value(text.data(), text.size());
      return;
    case kDate:
    case kTime:
    case kTimestamp:
    case kTimestamptz:
    case kTimetz:
      v->set_time_value(text.data(), text.size());
      return;
    case kBytea: {
      v->set_display_value(text.data(), text.size());
      size_t n = 0;
      unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(r, i, c)), &n);
      if (raw != nullptr) {
        v->set_bytes_value(reinterpret_cast<char*>(raw), n);
        PQfreemem(raw);
      }
      return;
    }
    default:
      v->set_string_value(text.data(), text.size());
  }
}

class PgDatabase : public Database {
 public:
  Outcome<std::unique_ptr<Connection>> Open(const std::string& dsn) override {
    if (dsn.empty()) return std::unexpected(Failure{kValidationError, "connection string is required"});
    PGconn* conn = PQconnectdb(dsn.c_str());
    if (conn == nullptr) return std::unexpected(Failure{kConnectionError, "out of memory"});
    if (PQstatus(conn) != CONNECTION_OK) {
      Failure f{kConnectionError, Trimmed(PQerrorMessage(conn))};
      PQfinish(conn);
      return std::unexpected(f);
    }
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    return std::make_unique<PgConnection>(dsn, conn);
  }
};

}  // namespace
}  // namespace zevu::driverkit

int main() {
  using namespace zevu::driverkit;
  return RunDriver({.database_type = "postgres",
                    .driver_name = "postgres",
                    .driver_module = "libpq",
                    .aliases = {"postgres", "postgresql", "pg"},
                    .features = {{"transactions", true}, {"query_stream", true}, {"cancel", false}}},
                   std::make_unique<PgDatabase>());
}

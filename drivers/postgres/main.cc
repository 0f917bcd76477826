// The PostgreSQL driver plug-in (libpq): the DSN is a libpq connection
// string, as key=value pairs or a postgres:// URI.
#include <libpq-fe.h>

#include <cctype>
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
void TextCell(std::string_view text, Oid type, pb::Value* v);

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

// The statement as the query of a COPY ... TO STDOUT, when it is a plain
// query (SELECT, WITH, VALUES or TABLE first) whose text can be put in
// parentheses as it is: quotes, identifiers, dollar quotes and comments
// closed, parentheses balanced and never closed before they are opened, no
// second statement (trailing semicolons are left out), and no backslash in
// a quoted text (whose meaning depends on the session's settings).
// Nothing otherwise: the statement then runs as it is.
std::optional<std::string> CopyableQuery(const std::string& sql) {
  const size_t n = sql.size();
  auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  size_t i = 0;
  while (i < n && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  size_t j = i;
  while (j < n && std::isalpha(static_cast<unsigned char>(sql[j]))) ++j;
  std::string word = sql.substr(i, j - i);
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (word != "SELECT" && word != "WITH" && word != "VALUES" && word != "TABLE") return std::nullopt;
  int depth = 0;
  size_t end = n;  // where the statement's text ends (before trailing semicolons)
  for (i = 0; i < n;) {
    const char c = sql[i];
    const char next = i + 1 < n ? sql[i + 1] : '\0';
    if (c == '\'' || c == '"') {
      for (++i;; ++i) {
        if (i >= n) return std::nullopt;
        if (c == '\'' && sql[i] == '\\') return std::nullopt;
        if (sql[i] == c) {
          if (i + 1 < n && sql[i + 1] == c) {
            ++i;
            continue;
          }
          break;
        }
      }
      ++i;
    } else if (c == '-' && next == '-') {
      while (i < n && sql[i] != '\n') ++i;
    } else if (c == '/' && next == '*') {
      int nest = 0;
      for (;;) {
        if (i + 1 >= n) return std::nullopt;
        if (sql[i] == '/' && sql[i + 1] == '*') {
          ++nest;
          i += 2;
        } else if (sql[i] == '*' && sql[i + 1] == '/') {
          i += 2;
          if (--nest == 0) break;
        } else {
          ++i;
        }
      }
    } else if (c == '$' && (i == 0 || !ident(sql[i - 1])) &&
               (next == '$' || std::isalpha(static_cast<unsigned char>(next)) || next == '_')) {
      size_t k = i + 1;
      while (k < n && ident(sql[k])) ++k;
      if (k >= n || sql[k] != '$') return std::nullopt;
      const std::string tag = sql.substr(i, k - i + 1);
      const size_t close = sql.find(tag, k + 1);
      if (close == std::string::npos) return std::nullopt;
      i = close + tag.size();
    } else if (c == ';') {
      end = i;
      while (i < n && (sql[i] == ';' || std::isspace(static_cast<unsigned char>(sql[i])))) ++i;
      if (i < n) return std::nullopt;  // a second statement, or a comment after the first
    } else {
      if (c == '(') ++depth;
      if (c == ')' && --depth < 0) return std::nullopt;
      ++i;
    }
  }
  if (depth != 0) return std::nullopt;
  // On lines of their own: a comment on the query's last line stays one.
  return "COPY (\n" + sql.substr(0, end) + "\n) TO STDOUT";
}

// A COPY text field as the value's text: \N is NULL; backslash sequences
// stand for the characters they escape.
std::optional<std::string_view> CopyField(std::string_view field, std::string& scratch) {
  if (field == "\\N") return std::nullopt;
  if (field.find('\\') == std::string_view::npos) return field;
  scratch.clear();
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      scratch.push_back(field[i]);
      continue;
    }
    const char e = field[++i];
    switch (e) {
      case 'b':
        scratch.push_back('\b');
        break;
      case 'f':
        scratch.push_back('\f');
        break;
      case 'n':
        scratch.push_back('\n');
        break;
      case 'r':
        scratch.push_back('\r');
        break;
      case 't':
        scratch.push_back('\t');
        break;
      case 'v':
        scratch.push_back('\v');
        break;
      case 'x': {
        int v = 0, digits = 0;
        while (digits < 2 && i + 1 < field.size() && std::isxdigit(static_cast<unsigned char>(field[i + 1]))) {
          const char h = field[++i];
          v = v * 16 + (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (std::tolower(h) - 'a' + 10));
          ++digits;
        }
        if (digits == 0) {
          scratch.push_back('x');
        } else {
          scratch.push_back(static_cast<char>(v));
        }
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          int v = e - '0';
          for (int d = 0; d < 2 && i + 1 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '7'; ++d) {
            v = v * 8 + (field[++i] - '0');
          }
          scratch.push_back(static_cast<char>(v));
        } else {
          scratch.push_back(e);
        }
    }
  }
  return std::string_view(scratch);
}

// The rows of one statement, one row in memory at a time, until they are
// read to their end or given up (the server connection is kept till then).
// A plain query goes out as COPY (query) TO STDOUT, its columns learnt by
// describing it first: the rows then come as lines of text, with nothing
// made for each row but the row itself. Anything else is read in libpq's
// single-row mode.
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
    DropLine();
    if (!done_) {
      if (PGcancel* cancel = PQgetCancel(conn_)) {
        char err[256];
        PQcancel(cancel, err, sizeof err);
        PQfreeCancel(cancel);
      }
      Drain();
      given_up_ = true;
    }
    sessions_.Closed(this);
    sessions_.Release(std::exchange(conn_, nullptr));
  }

  // Sends the statement and reads its first answer (the columns, the first
  // row or the error).
  Outcome<void> Start(const std::string& sql, const std::vector<pb::Value>& args) {
    if (args.empty()) {
      if (auto copy = CopyableQuery(sql)) {
        if (auto started = StartCopy(sql, *copy)) return *started;
      }
    }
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
    if (copy_) {
      for (uint32_t k = 0; k < n && line_ != nullptr; ++k) {
        CopyRow(std::string_view(line_, line_size_), out->Add());
        if (auto a = AdvanceCopy(); !a) return std::unexpected(a.error());
      }
      if (line_ == nullptr) GiveUp();
      return line_ != nullptr;
    }
    for (uint32_t k = 0; k < n && pending_ != nullptr; ++k) {
      pb::Row* row = out->Add();
      int cols = PQnfields(pending_);
      row->mutable_values()->Reserve(cols);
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

  // Describes the query, then starts it as `copy`. Nothing when either is
  // refused before a row is made (the statement then runs as it is, and
  // fails as it does); the outcome of the first row otherwise.
  std::optional<Outcome<void>> StartCopy(const std::string& sql, const std::string& copy) {
    PGresult* prepared = PQprepare(conn_, "", sql.c_str(), 0, nullptr);
    const bool ok = PQresultStatus(prepared) == PGRES_COMMAND_OK;
    PQclear(prepared);
    if (!ok) return std::nullopt;
    PGresult* described = PQdescribePrepared(conn_, "");
    if (PQresultStatus(described) != PGRES_COMMAND_OK || PQnfields(described) == 0) {
      PQclear(described);
      return std::nullopt;
    }
    Describe(described);
    for (int c = 0; c < PQnfields(described); ++c) types_.push_back(PQftype(described, c));
    PQclear(described);
    if (PQsendQueryParams(conn_, copy.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) != 1) {
      columns_.clear();
      types_.clear();
      return std::nullopt;
    }
    PGresult* r = PQgetResult(conn_);
    if (PQresultStatus(r) != PGRES_COPY_OUT) {
      PQclear(r);
      DrainResults(conn_);
      columns_.clear();
      types_.clear();
      return std::nullopt;
    }
    PQclear(r);
    copy_ = true;
    return AdvanceCopy();
  }

  // Reads the next line of the COPY; its end (or its failure) ends the
  // statement.
  Outcome<void> AdvanceCopy() {
    DropLine();
    char* buf = nullptr;
    const int len = PQgetCopyData(conn_, &buf, 0);
    if (len >= 0) {
      line_ = buf;
      line_size_ = static_cast<size_t>(len);
      return {};
    }
    if (buf != nullptr) PQfreemem(buf);
    done_ = true;
    std::optional<Failure> failed;
    while (PGresult* r = PQgetResult(conn_)) {
      if (!failed && PQresultStatus(r) != PGRES_COMMAND_OK) failed = Failure{Code(), Trimmed(PQresultErrorMessage(r))};
      PQclear(r);
    }
    if (len == -2 && !failed) failed = Failure{Code(), Trimmed(PQerrorMessage(conn_))};
    if (failed) return std::unexpected(*failed);
    return {};
  }

  // One line of the COPY as a row: fields split at tabs, each read as its
  // column's type.
  void CopyRow(std::string_view line, pb::Row* row) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    row->mutable_values()->Reserve(static_cast<int>(types_.size()));
    size_t at = 0;
    for (size_t c = 0; c < types_.size(); ++c) {
      const size_t tab = c + 1 < types_.size() ? line.find('\t', at) : std::string_view::npos;
      const std::string_view field = line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at);
      at = tab == std::string_view::npos ? line.size() : tab + 1;
      auto text = CopyField(field, scratch_);
      pb::Value* v = row->add_values();
      if (!text) {
        v->set_null_value(true);
      } else {
        TextCell(*text, types_[c], v);
      }
    }
  }

  void DropLine() {
    if (line_ != nullptr) PQfreemem(line_);
    line_ = nullptr;
  }

  // What is left of the statement, read and dropped.
  void Drain() {
    if (copy_) {
      char* buf = nullptr;
      while (PQgetCopyData(conn_, &buf, 0) >= 0) {
        PQfreemem(buf);
        buf = nullptr;
      }
      if (buf != nullptr) PQfreemem(buf);
    }
    DrainResults(conn_);
  }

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
  PGresult* pending_ = nullptr;  // single-row mode: the next row
  bool copy_ = false;
  char* line_ = nullptr;  // a COPY: the next row's line, as libpq gave it
  size_t line_size_ = 0;
  std::vector<Oid> types_;  // a COPY: the columns' types
  std::string scratch_;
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
  TextCell(std::string_view(PQgetvalue(r, i, c), static_cast<size_t>(PQgetlength(r, i, c))), PQftype(r, c), v);
}

void TextCell(std::string_view text, Oid type, pb::Value* v) {
  switch (type) {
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
      const std::string escaped(text);
      unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(escaped.c_str()), &n);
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

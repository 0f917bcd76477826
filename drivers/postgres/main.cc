// The PostgreSQL driver plug-in (libpq): the DSN is a libpq connection
// string, as key=value pairs or a postgres:// URI.
#include <libpq-fe.h>

#include <cstdlib>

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

class PgConnection : public Connection {
 public:
  explicit PgConnection(PGconn* conn) : conn_(conn) {}
  ~PgConnection() override { PQfinish(conn_); }

  Outcome<QueryResult> Query(const std::string& sql, const std::vector<pb::Value>& args) override {
    auto res = Run(sql, args);
    if (!res) return std::unexpected(res.error());
    PGresult* r = *res;
    QueryResult out;
    int cols = PQnfields(r);
    for (int c = 0; c < cols; ++c) {
      pb::Column& col = out.columns.emplace_back();
      col.set_name(PQfname(r, c));
      col.set_database_type_name(TypeName(PQftype(r, c)));
      int mod = PQfmod(r, c);
      if (mod > 4 && (PQftype(r, c) == 1043 || PQftype(r, c) == 1042)) {
        col.set_length(mod - 4);
        col.set_length_known(true);
      }
    }
    int rows = PQntuples(r);
    out.rows.reserve(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) {
      pb::Row& row = out.rows.emplace_back();
      for (int c = 0; c < cols; ++c) Cell(r, i, c, row.add_values());
    }
    PQclear(r);
    return out;
  }

  Outcome<int64_t> Exec(const std::string& sql, const std::vector<pb::Value>& args) override {
    auto res = Run(sql, args);
    if (!res) return std::unexpected(res.error());
    const char* n = PQcmdTuples(*res);
    int64_t count = n != nullptr && *n != '\0' ? std::strtoll(n, nullptr, 10) : 0;
    PQclear(*res);
    return count;
  }

  Outcome<void> Ping() override {
    auto res = Run("SELECT 1", {});
    if (!res) return std::unexpected(Failure{kConnectionError, res.error().message});
    PQclear(*res);
    return {};
  }

 private:
  Outcome<PGresult*> Run(const std::string& sql, const std::vector<pb::Value>& args) {
    if (PQstatus(conn_) != CONNECTION_OK) PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK)
      return std::unexpected(Failure{kConnectionError, Trimmed(PQerrorMessage(conn_))});
    std::vector<std::optional<std::string>> texts;
    for (const auto& a : args) texts.push_back(ArgText(a));
    std::vector<const char*> values;
    for (const auto& t : texts) values.push_back(t ? t->c_str() : nullptr);
    PGresult* r =
        PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    ExecStatusType st = PQresultStatus(r);
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return r;
    Failure f{PQstatus(conn_) == CONNECTION_OK ? kQueryError : kConnectionError,
              Trimmed(r != nullptr ? PQresultErrorMessage(r) : PQerrorMessage(conn_))};
    PQclear(r);
    return std::unexpected(f);
  }

  static void Cell(PGresult* r, int i, int c, pb::Value* v) {
    Oid type = PQftype(r, c);
    v->set_database_type_name(TypeName(type));
    if (PQgetisnull(r, i, c)) {
      v->set_null_value(true);
      v->set_display_value("NULL");
      return;
    }
    std::string text(PQgetvalue(r, i, c), static_cast<size_t>(PQgetlength(r, i, c)));
    v->set_display_value(text);
    switch (type) {
      case kBool:
        v->set_bool_value(text == "t");
        v->set_display_value(text == "t" ? "true" : "false");
        return;
      case kInt2:
      case kInt4:
      case kInt8:
      case kOidType:
        v->set_int64_value(std::strtoll(text.c_str(), nullptr, 10));
        return;
      case kFloat4:
      case kFloat8:
        v->set_double_value(std::strtod(text.c_str(), nullptr));
        return;
      case kNumeric:
        v->set_decimal_value(text);
        return;
      case kDate:
      case kTime:
      case kTimestamp:
      case kTimestamptz:
      case kTimetz:
        v->set_time_value(text);
        return;
      case kBytea: {
        size_t n = 0;
        unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text.c_str()), &n);
        if (raw != nullptr) {
          v->set_bytes_value(std::string(reinterpret_cast<char*>(raw), n));
          PQfreemem(raw);
        }
        return;
      }
      default:
        v->set_string_value(text);
    }
  }

  PGconn* conn_;
};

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
    return std::make_unique<PgConnection>(conn);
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

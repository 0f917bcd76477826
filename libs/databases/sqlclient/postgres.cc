// The PostgreSQL client: libpq's asynchronous calls, each wait bounded by
// the caller's Context; rows in single-row mode, one in memory at a time.
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "libs/common/base/threads.h"
#include "libs/databases/sqlclient/sqlclient.h"
#include "libs/databases/sqlclient/values.h"

namespace zevu::sqlclient::internal {
namespace {

using namespace std::chrono_literals;

// How long a caller waits for the server to take a cancel request.
constexpr std::chrono::milliseconds kCancelLimit = 250ms;

// Type ids of pg_type that get a value form of their own.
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
  kTimestamp = 1114,
  kTimestamptz = 1184,
  kNumeric = 1700,
};

// The names of the built-in types (pg_type.typname, upper case); others
// have none here.
std::string TypeName(Oid t) {
  struct Name {
    Oid oid;
    const char* name;
  };
  static constexpr Name kNames[] = {
      {16, "BOOL"},       {17, "BYTEA"},         {18, "CHAR"},           {19, "NAME"},        {20, "INT8"},
      {21, "INT2"},       {23, "INT4"},          {24, "REGPROC"},        {25, "TEXT"},        {26, "OID"},
      {114, "JSON"},      {142, "XML"},          {199, "_JSON"},         {650, "CIDR"},       {700, "FLOAT4"},
      {701, "FLOAT8"},    {705, "UNKNOWN"},      {790, "MONEY"},         {829, "MACADDR"},    {869, "INET"},
      {1000, "_BOOL"},    {1001, "_BYTEA"},      {1005, "_INT2"},        {1007, "_INT4"},     {1009, "_TEXT"},
      {1015, "_VARCHAR"}, {1016, "_INT8"},       {1021, "_FLOAT4"},      {1022, "_FLOAT8"},   {1042, "BPCHAR"},
      {1043, "VARCHAR"},  {1082, "DATE"},        {1083, "TIME"},         {1114, "TIMESTAMP"}, {1115, "_TIMESTAMP"},
      {1182, "_DATE"},    {1184, "TIMESTAMPTZ"}, {1185, "_TIMESTAMPTZ"}, {1186, "INTERVAL"},  {1231, "_NUMERIC"},
      {1266, "TIMETZ"},   {1560, "BIT"},         {1562, "VARBIT"},       {1700, "NUMERIC"},   {2249, "RECORD"},
      {2278, "VOID"},     {2950, "UUID"},        {2951, "_UUID"},        {3614, "TSVECTOR"},  {3802, "JSONB"},
      {3807, "_JSONB"},   {3904, "INT4RANGE"},   {3926, "INT8RANGE"},    {3910, "TSTZRANGE"}, {3912, "DATERANGE"},
  };
  for (const Name& n : kNames) {
    if (n.oid == t) return n.name;
  }
  return "";
}

bool Digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "YYYY-MM-DD".
bool IsoDate(std::string_view s) {
  return s.size() == 10 && Digits(s.substr(0, 4)) && s[4] == '-' && Digits(s.substr(5, 2)) && s[7] == '-' &&
         Digits(s.substr(8, 2));
}

// "HH:MM:SS" with an optional fraction; its length, or 0.
size_t IsoTime(std::string_view s) {
  if (s.size() < 8 || !Digits(s.substr(0, 2)) || s[2] != ':' || !Digits(s.substr(3, 2)) || s[5] != ':' ||
      !Digits(s.substr(6, 2))) {
    return 0;
  }
  size_t n = 8;
  if (n < s.size() && s[n] == '.') {
    size_t b = ++n;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    if (n == b) return 0;
  }
  return n;
}

// A date or time in the server's ISO output as RFC 3339 (a time without a
// zone read as UTC); any other form (another DateStyle, infinity, BC) as
// the server wrote it.
Value TimeValue(Oid type, const std::string& text) {
  if (type == kDate) return IsoDate(text) ? Value(text + "T00:00:00Z") : Value(text);
  if (text.size() < 19 || !IsoDate(std::string_view(text).substr(0, 10)) || text[10] != ' ') return text;
  std::string_view clock = std::string_view(text).substr(11);
  size_t n = IsoTime(clock);
  if (n == 0) return text;
  std::string out = text.substr(0, 10) + "T" + std::string(clock.substr(0, n));
  std::string_view zone = clock.substr(n);
  if (type == kTimestamp) return zone.empty() ? Value(out + "Z") : Value(text);
  // "+HH" or "+HH:MM" (a zone with seconds keeps the server's form).
  if ((zone.size() != 3 && zone.size() != 6) || (zone[0] != '+' && zone[0] != '-') || !Digits(zone.substr(1, 2)) ||
      (zone.size() == 6 && (zone[3] != ':' || !Digits(zone.substr(4, 2))))) {
    return text;
  }
  std::string offset(zone);
  if (offset.size() == 3) offset += ":00";
  return out + (offset == "+00:00" || offset == "-00:00" ? "Z" : offset);
}

Value Cell(PGresult* r, int c) {
  if (PQgetisnull(r, 0, c)) return nullptr;
  Oid type = PQftype(r, c);
  std::string text(PQgetvalue(r, 0, c), static_cast<size_t>(PQgetlength(r, 0, c)));
  switch (type) {
    case kBool:
      return text == "t";
    case kInt2:
    case kInt4:
    case kInt8:
    case kOidType: {
      int64_t v = 0;
      auto res = std::from_chars(text.data(), text.data() + text.size(), v);
      if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return text;
      return IntegerValue(v);
    }
    case kFloat4:
    case kFloat8: {
      char* end = nullptr;
      double v = std::strtod(text.c_str(), &end);
      if (end == text.c_str()) return text;
      return RealValue(v);
    }
    case kBytea: {
      size_t n = 0;
      unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text.c_str()), &n);
      if (raw == nullptr) return text;
      Value v = BytesValue(std::string_view(reinterpret_cast<const char*>(raw), n));
      PQfreemem(raw);
      return v;
    }
    case kDate:
    case kTimestamp:
    case kTimestamptz:
      return TimeValue(type, text);
    default:
      return text;  // numeric digits, text, json, uuid, intervals …
  }
}

std::vector<Column> Columns(PGresult* r) {
  std::vector<Column> out;
  int n = PQnfields(r);
  out.reserve(static_cast<size_t>(n));
  for (int c = 0; c < n; ++c) out.push_back({PQfname(r, c), TypeName(PQftype(r, c))});
  return out;
}

// "ERROR: relation "t" does not exist (SQLSTATE 42P01)", or libpq's text.
std::string ResultErrorText(PGresult* r) {
  const char* severity = PQresultErrorField(r, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (severity == nullptr) severity = PQresultErrorField(r, PG_DIAG_SEVERITY);
  const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
  const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  if (primary == nullptr) return TrimEnd(PQresultErrorMessage(r));
  std::string out = severity != nullptr ? std::string(severity) + ": " + primary : std::string(primary);
  if (state != nullptr) out += std::string(" (SQLSTATE ") + state + ")";
  return out;
}

class PgClient final : public Client {
 public:
  explicit PgClient(PGconn* conn) : conn_(conn) {}
  ~PgClient() override { PQfinish(conn_); }

  // Completes the connection that PQconnectStartParams began.
  Status Connect(const Context& ctx) {
    PostgresPollingStatusType st = PGRES_POLLING_WRITING;
    for (;;) {
      if (st == PGRES_POLLING_OK) break;
      if (st == PGRES_POLLING_FAILED) return Fail(DatabaseError(ctx, TrimEnd(PQerrorMessage(conn_))));
      ZEVU_RETURN_IF_ERROR(Wait(ctx, st == PGRES_POLLING_READING ? POLLIN : POLLOUT));
      st = PQconnectPoll(conn_);
    }
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    if (PQsetnonblocking(conn_, 1) != 0) return Fail(DatabaseError(ctx, TrimEnd(PQerrorMessage(conn_))));
    return {};
  }

  Status Ping(const Context& ctx) override { return Run(ctx, "SELECT 1", {}, nullptr, nullptr); }

  Status Query(const Context& ctx, std::string_view sql, std::span<const Param> params, RowSink& sink) override {
    return Run(ctx, sql, params, &sink, nullptr);
  }

  Result<int64_t> Exec(const Context& ctx, std::string_view sql, std::span<const Param> params) override {
    int64_t count = 0;
    ZEVU_RETURN_IF_ERROR(Run(ctx, sql, params, nullptr, &count));
    return count;
  }

 private:
  // Waits until the socket is ready for `events` or the context ends.
  Status Wait(const Context& ctx, short events) {
    for (;;) {
      if (ctx.Done()) return Fail(DatabaseError(ctx, ""));
      int fd = PQsocket(conn_);
      if (fd < 0) return Fail(DatabaseError(ctx, TrimEnd(PQerrorMessage(conn_))));
      int wait_ms = 100;
      if (auto left = ctx.Remaining()) {
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(*left).count();
        wait_ms = static_cast<int>(std::clamp<int64_t>(ms, 0, 100));
      }
      pollfd p{fd, events, 0};
      int r = poll(&p, 1, wait_ms);
      if (r > 0) return {};
      if (r < 0 && errno != EINTR) return Fail(DatabaseError(ctx, std::string("poll: ") + std::strerror(errno)));
    }
  }

  // Asks the server to stop the running statement (best effort). libpq's
  // cancel request waits for the server without a time limit, so it runs
  // on a thread of its own: the caller waits for it at most kCancelLimit
  // (a server that hangs holds no step), and the request goes on alone.
  void Cancel() {
    std::shared_ptr<PGcancel> c(PQgetCancel(conn_), [](PGcancel* p) {
      if (p != nullptr) PQfreeCancel(p);
    });
    if (!c) return;
    (void)RunBounded("sql cancel", kCancelLimit, [c] {
      char err[256];
      (void)PQcancel(c.get(), err, sizeof err);
    });
  }

  // Sends `sql` (with `params`: one statement, in the extended protocol,
  // every parameter as text of the type its place gives it) and reads
  // every result: rows to `sink` (none: dropped), the changed-row count of
  // the last statement to `count`.
  Status Run(const Context& ctx, std::string_view sql_in, std::span<const Param> params, RowSink* sink,
             int64_t* count) {
    std::string sql(sql_in);
    int sent = 0;
    if (params.empty()) {
      sent = PQsendQuery(conn_, sql.c_str());
    } else {
      std::vector<const char*> values;
      values.reserve(params.size());
      for (const Param& p : params) values.push_back(p.kind == Param::Kind::kNull ? nullptr : p.text.c_str());
      sent = PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                               nullptr, 0);
    }
    if (sent != 1) return Fail(DatabaseError(ctx, TrimEnd(PQerrorMessage(conn_))));
    PQsetSingleRowMode(conn_);
    for (;;) {
      int f = PQflush(conn_);
      if (f == 0) break;
      if (f < 0) return Fail(DatabaseError(ctx, TrimEnd(PQerrorMessage(conn_))));
      if (auto w = Wait(ctx, POLLIN | POLLOUT); !w) {
        Cancel();
        return w;
      }
      if (PQconsumeInput(conn_) != 1) return Fail(DatabaseError(ctx, TrimEnd(PQerrorMessage(conn_))));
    }
    std::optional<Error> failure;
    bool begun = false;
    for (;;) {
      while (PQisBusy(conn_)) {
        if (auto w = Wait(ctx, POLLIN); !w) {
          Cancel();
          return w;
        }
        if (PQconsumeInput(conn_) != 1) return Fail(DatabaseError(ctx, TrimEnd(PQerrorMessage(conn_))));
      }
      PGresult* r = PQgetResult(conn_);
      if (r == nullptr) break;
      ExecStatusType st = PQresultStatus(r);
      Status step;
      switch (st) {
        case PGRES_SINGLE_TUPLE:
          if (sink != nullptr && !failure) {
            if (!begun) step = sink->Begin(Columns(r));
            begun = true;
            if (step) {
              std::vector<Value> row;
              int n = PQnfields(r);
              row.reserve(static_cast<size_t>(n));
              for (int c = 0; c < n; ++c) row.push_back(Cell(r, c));
              step = sink->Row(std::move(row));
            }
          }
          break;
        case PGRES_TUPLES_OK:
          if (sink != nullptr && !failure && !begun) step = sink->Begin(Columns(r));
          begun = false;
          [[fallthrough]];
        case PGRES_COMMAND_OK:
          if (count != nullptr) {
            const char* n = PQcmdTuples(r);
            *count = n != nullptr && *n != '\0' ? std::strtoll(n, nullptr, 10) : 0;
          }
          break;
        case PGRES_EMPTY_QUERY:
          break;
        case PGRES_COPY_IN:
        case PGRES_COPY_OUT:
        case PGRES_COPY_BOTH:
          // COPY with the client's standard streams has nowhere to go here;
          // the client is closed right after.
          PQclear(r);
          return Fail(DatabaseError(ctx, "COPY from or to the client is not supported here"));
        default:
          if (!failure) failure = DatabaseError(ctx, ResultErrorText(r));
          break;
      }
      PQclear(r);
      if (!step && !failure) {
        failure = step.error();
        Cancel();
      }
    }
    if (failure) return Fail(*failure);
    return {};
  }

  PGconn* conn_;
};

}  // namespace

Result<std::unique_ptr<Client>> OpenPostgres(const Context& ctx, const std::string& dsn) {
  if (ctx.Done()) return Fail(DatabaseError(ctx, ""));
  // The connection string first; the encoding after it, so it wins.
  const char* keys[] = {"dbname", "client_encoding", nullptr};
  const char* values[] = {dsn.c_str(), "UTF8", nullptr};
  PGconn* conn = PQconnectStartParams(keys, values, 1);
  if (conn == nullptr) return Fail(DatabaseError(ctx, "out of memory"));
  auto client = std::make_unique<PgClient>(conn);
  if (PQstatus(conn) == CONNECTION_BAD) return Fail(DatabaseError(ctx, TrimEnd(PQerrorMessage(conn))));
  ZEVU_RETURN_IF_ERROR(client->Connect(ctx));
  return std::unique_ptr<Client>(std::move(client));
}

}  // namespace zevu::sqlclient::internal

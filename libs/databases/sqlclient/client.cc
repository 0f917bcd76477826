// What both clients share: opening by engine, value forms, reading a
// whole result.
#include <cmath>

#include "libs/databases/sqlclient/sqlclient.h"
#include "libs/databases/sqlclient/values.h"

namespace zevu::sqlclient {
namespace internal {

// Holds what both SQL clients share: value forms, the marking of failures and the choice of client
// by engine. Clients pass cells through the value functions and wrap failures with DatabaseError,
// whose payload IsDatabaseFailure looks for. ReadAll collects a query's rows through a TableSink.
Value IntegerValue(int64_t v) {
  constexpr int64_t kExact = int64_t{1} << 53;
  // A double holds every integer only up to 2^53, so 9007199254740992 stays a number and
  // 9007199254740993 becomes text.
  if (v > kExact || v < -kExact) return std::to_string(v);
  return v;
}

Value RealValue(double v) {
  // JSON has no number for NaN or the infinities, so they become text.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  return v;
}

Value BytesValue(std::string_view bytes) { return json::Base64Encode(bytes); }

std::string TrimEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

namespace {
struct DatabaseFailure {};
}  // namespace

Error DatabaseError(const Context& ctx, std::string text) {
  // An ended context comes first, with the database's text in parentheses after it.
  if (auto why = ctx.Err()) {
    std::string msg = why->message();
    if (!text.empty()) msg += " (" + text + ")";
    return Error(std::move(msg), *why).WithPayload(DatabaseFailure{});
  }
  return Error(std::move(text)).WithPayload(DatabaseFailure{});
}

}  // namespace internal

bool IsDatabaseFailure(const Error& err) { return err.Find<internal::DatabaseFailure>() != nullptr; }

Result<std::unique_ptr<Client>> Open(const Context& ctx, const Target& target) {
  if (target.engine == Engine::kSqlite) return internal::OpenSqlite(ctx, target.dsn);
  return internal::OpenPostgres(ctx, target.dsn);
}

namespace {

class TableSink final : public RowSink {
 public:
  explicit TableSink(Table& t) : t_(t) {}
  Status Begin(std::vector<Column> columns) override {
    t_.columns = std::move(columns);
    // A script with several results begins once for each, so only the last one's rows remain.
    t_.rows.clear();
    return {};
  }
  Status Row(std::vector<Value> values) override {
    t_.rows.push_back(std::move(values));
    return {};
  }

 private:
  Table& t_;
};

}  // namespace

Result<Table> ReadAll(const Context& ctx, Client& client, std::string_view sql) {
  Table t;
  TableSink sink(t);
  ZEVU_RETURN_IF_ERROR(client.Query(ctx, sql, sink));
  return t;
}

std::map<std::string, Value> RowObject(const std::vector<Column>& columns, const std::vector<Value>& row) {
  std::map<std::string, Value> out;
  size_t n = std::min(columns.size(), row.size());
  // Columns of the same name share one entry, and the last value wins.
  for (size_t i = 0; i < n; ++i) out[columns[i].name] = row[i];
  return out;
}

}  // namespace zevu::sqlclient

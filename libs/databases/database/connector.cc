#include "libs/databases/database/connector.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "libs/databases/database/errors.h"
#include "libs/databases/drivers/driver_error.h"
#include "libs/databases/drivers/manager.h"
#include "libs/databases/drivers/process.h"
#include "libs/store/security/base64.h"

namespace zevu::database {
namespace {

namespace pb = ::zevu::driver::v1;
constexpr uint32_t kDefaultFetch = 200;
constexpr int64_t kExactInJson = int64_t{1} << 53;

bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
    for (size_t k = 1; k < n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) return false;
      cp = (cp << 6) | (d & 0x3f);
    }
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff)) {
      return false;
    }
    i += n;
  }
  return true;
}

std::string NonFinite(double d) {
  if (std::isnan(d)) return "NaN";
  return d > 0 ? "+Inf" : "-Inf";
}

// A driver's answer is read into an arena: its rows and values are made
// in a few large blocks and given back at once.
struct ResponseArena {
  static google::protobuf::ArenaOptions Options() {
    google::protobuf::ArenaOptions o;
    o.start_block_size = 64 << 10;
    o.max_block_size = 4 << 20;
    return o;
  }
  google::protobuf::Arena arena{Options()};
};

// Maps position to column name; later duplicates overwrite earlier ones.
void AddRows(const google::protobuf::RepeatedPtrField<pb::Row>& rows, const std::vector<std::string>& columns,
             std::vector<QueryRow>& out) {
  for (const auto& row : rows) {
    QueryRow r;
    size_t n = std::min(columns.size(), static_cast<size_t>(row.values_size()));
    for (size_t i = 0; i < n; ++i) r[columns[i]] = ValueText(&row.values(static_cast<int>(i)));
    out.push_back(std::move(r));
  }
}

// Closes a result set on the backend's own initiative: no deadline.
void CloseQuietly(drivers::Process& p, const std::string& id) { (void)p.CloseResultSet(Context::Background(), id); }

}  // namespace

std::string DoubleText(double d) {
  if (!std::isfinite(d)) return NonFinite(d);
  char buf[64];
  auto sci = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string s(buf, sci.ptr);
  int exp = std::atoi(s.c_str() + s.find('e') + 1);
  if (exp < -4 || exp >= 6) return s;
  auto fixed = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, fixed.ptr);
}

std::string ValueText(const pb::Value* v) {
  if (v == nullptr) return "";
  switch (v->kind_case()) {
    case pb::Value::KIND_NOT_SET:
      return v->display_value();
    case pb::Value::kNullValue:
      return "";
    case pb::Value::kBoolValue:
      return v->bool_value() ? "true" : "false";
    case pb::Value::kInt64Value:
      return std::to_string(v->int64_value());
    case pb::Value::kDoubleValue:
      return DoubleText(v->double_value());
    case pb::Value::kStringValue:
      return v->string_value();
    case pb::Value::kTimeValue:
      return v->time_value();
    case pb::Value::kDecimalValue:
      return v->decimal_value();
    case pb::Value::kBytesValue:
      return ValidUtf8(v->bytes_value()) ? v->bytes_value() : v->display_value();
  }
  return v->display_value();
}

namespace {

// A value as the JSON of a batch sees it: which member of `kind` is set (its
// field number, 0 when none) and what it holds.
struct ValueView {
  int kind = 0;
  bool flag = false;
  int64_t integer = 0;
  double real = 0;
  std::string_view text;
  std::string_view display;
};

json::Any ViewJson(const ValueView& v) {
  switch (v.kind) {
    case pb::Value::KIND_NOT_SET:
      return std::string(v.display);
    case pb::Value::kNullValue:
      return nullptr;
    case pb::Value::kBoolValue:
      return v.flag;
    case pb::Value::kInt64Value:
      // A JSON number holds integers exactly only up to 2^53; beyond, the
      // digits travel as text rather than as a nearby other number.
      if (v.integer > kExactInJson || v.integer < -kExactInJson) return std::to_string(v.integer);
      return v.integer;
    case pb::Value::kDoubleValue:
      if (!std::isfinite(v.real)) return NonFinite(v.real);
      return v.real;
    case pb::Value::kStringValue:
    case pb::Value::kTimeValue:
    case pb::Value::kDecimalValue:
      return std::string(v.text);
    case pb::Value::kBytesValue:
      if (ValidUtf8(v.text)) return std::string(v.text);
      if (!v.display.empty()) return std::string(v.display);
      return store::security::Base64Std(std::string(v.text));
  }
  return std::string(v.display);
}

// The same value written as the JSON writer writes ViewJson's value.
void WriteView(json::Writer& w, const ValueView& v) {
  switch (v.kind) {
    case pb::Value::kNullValue:
      w.Null();
      return;
    case pb::Value::kBoolValue:
      w.Bool(v.flag);
      return;
    case pb::Value::kInt64Value:
      if (v.integer > kExactInJson || v.integer < -kExactInJson) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, v.integer).ptr;
        w.String(std::string_view(digits, static_cast<size_t>(end - digits)));
        return;
      }
      w.Double(static_cast<double>(v.integer));  // as a JSON value holds it
      return;
    case pb::Value::kDoubleValue:
      if (!std::isfinite(v.real)) {
        w.String(NonFinite(v.real));
        return;
      }
      w.Double(v.real);
      return;
    case pb::Value::kStringValue:
    case pb::Value::kTimeValue:
    case pb::Value::kDecimalValue:
      w.String(v.text);
      return;
    case pb::Value::kBytesValue:
      if (ValidUtf8(v.text)) {
        w.String(v.text);
      } else if (!v.display.empty()) {
        w.String(v.display);
      } else {
        w.String(store::security::Base64Std(std::string(v.text)));
      }
      return;
    default:
      w.String(v.display);
  }
}

void WriteRow(json::Writer& w, const pb::Row& row) {
  w.BeginArray();
  for (const auto& v : row.values()) w.Any(ValueJson(&v));
  w.EndArray();
}

// ---- a FetchRowsResponse read from its wire form ----
//
// FetchRowsResponse: 1 rows (Row), 2 has_more; Row: 1 values (Value);
// Value: the members of `kind` (1 null, 2 string, 3 int64, 4 double,
// 5 bool, 6 bytes, 7 time, 10 decimal; the last one read is the one set),
// 8 display_value, 9 database_type_name. Fields of another number, or of
// a member with another wire type than its own, are passed over, as a
// parser of the message does.

class Wire {
 public:
  explicit Wire(std::string_view b) : p_(b.data()), end_(b.data() + b.size()) {}
  bool done() const { return p_ == end_; }
  bool Varint(uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64 && p_ < end_; shift += 7) {
      const auto byte = static_cast<uint8_t>(*p_++);
      v |= uint64_t{byte & 0x7f} << shift;
      if ((byte & 0x80) == 0) return true;
    }
    return false;
  }
  bool Bytes(std::string_view& out) {
    uint64_t n = 0;
    if (!Varint(n) || n > static_cast<uint64_t>(end_ - p_)) return false;
    out = std::string_view(p_, static_cast<size_t>(n));
    p_ += n;
    return true;
  }
  bool Fixed(size_t n, uint64_t& v) {
    if (static_cast<size_t>(end_ - p_) < n) return false;
    v = 0;
    std::memcpy(&v, p_, n);
    p_ += n;
    return true;
  }
  // Passes over a field of wire type `type`.
  bool Skip(uint32_t type) {
    uint64_t v = 0;
    std::string_view b;
    switch (type) {
      case 0:
        return Varint(v);
      case 1:
        return Fixed(8, v);
      case 2:
        return Bytes(b);
      case 5:
        return Fixed(4, v);
      default:
        return false;
    }
  }

 private:
  const char* p_;
  const char* end_;
};

bool ReadValue(std::string_view b, ValueView& v) {
  Wire w(b);
  while (!w.done()) {
    uint64_t tag = 0;
    if (!w.Varint(tag)) return false;
    const auto field = static_cast<uint32_t>(tag >> 3);
    const auto type = static_cast<uint32_t>(tag & 7);
    uint64_t n = 0;
    std::string_view text;
    if (type == 0 && (field == 1 || field == 3 || field == 5)) {
      if (!w.Varint(n)) return false;
      v.kind = static_cast<int>(field);
      v.flag = n != 0;
      v.integer = static_cast<int64_t>(n);
    } else if (type == 1 && field == 4) {
      if (!w.Fixed(8, n)) return false;
      v.kind = 4;
      std::memcpy(&v.real, &n, sizeof v.real);
    } else if (type == 2 && (field == 2 || field == 6 || field == 7 || field == 10)) {
      if (!w.Bytes(text)) return false;
      v.kind = static_cast<int>(field);
      v.text = text;
    } else if (type == 2 && field == 8) {
      if (!w.Bytes(text)) return false;
      v.display = text;
    } else if (field == 0 || !w.Skip(type)) {
      return false;
    }
  }
  return true;
}

}  // namespace

Status RowsFromWire(std::string_view b, json::Writer& rows, int32_t& count, bool& has_more) {
  const Error bad = drivers::Tagged("driver answer could not be read", drivers::kErrDriverTransport);
  Wire w(b);
  has_more = false;
  count = 0;
  while (!w.done()) {
    uint64_t tag = 0;
    if (!w.Varint(tag)) return Fail(bad);
    const auto field = static_cast<uint32_t>(tag >> 3);
    const auto type = static_cast<uint32_t>(tag & 7);
    if (field == 1 && type == 2) {
      std::string_view row;
      if (!w.Bytes(row)) return Fail(bad);
      rows.BeginArray();
      Wire r(row);
      while (!r.done()) {
        uint64_t t = 0;
        std::string_view value;
        if (!r.Varint(t)) return Fail(bad);
        if (t == ((1u << 3) | 2u)) {
          if (!r.Bytes(value)) return Fail(bad);
          ValueView v;
          if (!ReadValue(value, v)) return Fail(bad);
          WriteView(rows, v);
        } else if ((t >> 3) == 0 || !r.Skip(static_cast<uint32_t>(t & 7))) {
          return Fail(bad);
        }
      }
      rows.EndArray();
      ++count;
    } else if (field == 2 && type == 0) {
      uint64_t v = 0;
      if (!w.Varint(v)) return Fail(bad);
      has_more = v != 0;
    } else if (field == 0 || !w.Skip(type)) {
      return Fail(bad);
    }
  }
  return {};
}

json::Any ValueJson(const pb::Value* v) {
  if (v == nullptr) return nullptr;
  ValueView view;
  view.kind = static_cast<int>(v->kind_case());
  view.display = v->display_value();
  switch (v->kind_case()) {
    case pb::Value::kNullValue:
      break;
    case pb::Value::kBoolValue:
      view.flag = v->bool_value();
      break;
    case pb::Value::kInt64Value:
      view.integer = v->int64_value();
      break;
    case pb::Value::kDoubleValue:
      view.real = v->double_value();
      break;
    case pb::Value::kStringValue:
      view.text = v->string_value();
      break;
    case pb::Value::kTimeValue:
      view.text = v->time_value();
      break;
    case pb::Value::kDecimalValue:
      view.text = v->decimal_value();
      break;
    case pb::Value::kBytesValue:
      view.text = v->bytes_value();
      break;
    case pb::Value::KIND_NOT_SET:
      break;
  }
  return ViewJson(view);
}

namespace {

Error NoManager() { return KindError("driver manager is not configured", kErrUnavailable); }

// The process of the connection, connecting it first when the manager does
// not hold it (after a restart, or when its driver process ended).
Result<std::shared_ptr<drivers::Process>> LazyProcess(drivers::Manager& m, const Context& ctx,
                                                      std::string_view driver_key, std::string_view dsn,
                                                      std::string_view id) {
  if (auto p = m.ProcessForConnection(id)) return *p;
  ZEVU_RETURN_IF_ERROR(m.ConnectWithID(ctx, driver_key, dsn, id));
  return m.ProcessForConnection(id);
}

// A call that got no answer retires its process, so the next use starts
// the driver again instead of calling a program that is gone.
template <class T>
T Checked(drivers::Manager& m, const std::shared_ptr<drivers::Process>& p, T result) {
  if (!result && drivers::HostFailureKind(result.error()) == &drivers::kErrDriverTransport) m.Retire(p);
  return result;
}

}  // namespace

Status ManagerConnector::Connect(const Context& ctx, std::string_view driver_key, std::string_view dsn,
                                 std::string_view connection_id) {
  if (!manager_) return Fail(NoManager());
  return manager_->ConnectWithID(ctx, driver_key, dsn, connection_id);
}

Status ManagerConnector::Disconnect(const Context& ctx, std::string_view connection_id) {
  if (!manager_) return Fail(NoManager());
  return manager_->Disconnect(ctx, connection_id);
}

Result<std::vector<QueryRow>> ManagerConnector::QueryRows(const Context& ctx, std::string_view driver_key,
                                                          std::string_view dsn, std::string_view connection_id,
                                                          std::string_view sql) {
  return QueryRowsArgs(ctx, driver_key, dsn, connection_id, sql, {});
}

Result<std::vector<QueryRow>> ManagerConnector::QueryRowsArgs(const Context& ctx, std::string_view driver_key,
                                                              std::string_view dsn, std::string_view connection_id,
                                                              std::string_view sql,
                                                              const std::vector<std::string>& args) {
  if (!manager_) return Fail(NoManager());
  ZEVU_ASSIGN_OR_RETURN(auto process, LazyProcess(*manager_, ctx, driver_key, dsn, connection_id));
  pb::OpenQueryRequest req;
  req.set_connection_id(std::string(connection_id));
  req.set_sql(std::string(sql));
  for (const auto& a : args) {
    pb::Value* v = req.add_args();
    v->set_string_value(a);
    v->set_display_value(a);
  }
  req.set_fetch_size(kDefaultFetch);
  ZEVU_ASSIGN_OR_RETURN(pb::OpenQueryResponse first,
                        (Checked(*manager_, process, process->OpenQuery(ctx, std::move(req)))));
  struct CloseAtEnd {
    drivers::Process& p;
    std::string id;
    ~CloseAtEnd() {
      if (!id.empty()) CloseQuietly(p, id);
    }
  } close{*process, first.result_set_id()};
  std::vector<std::string> columns;
  for (const auto& c : first.columns()) columns.push_back(c.name());
  std::vector<QueryRow> out;
  AddRows(first.rows(), columns, out);
  bool more = first.has_more();
  while (more) {
    if (first.result_set_id().empty()) {
      return FailKind("driver returned has_more without result_set_id", kErrProtocol);
    }
    pb::FetchRowsRequest f;
    f.set_result_set_id(first.result_set_id());
    f.set_fetch_size(kDefaultFetch);
    ZEVU_ASSIGN_OR_RETURN(pb::FetchRowsResponse page,
                          (Checked(*manager_, process, process->FetchRows(ctx, std::move(f)))));
    AddRows(page.rows(), columns, out);
    more = page.has_more();
  }
  return out;
}

Result<QueryResult> ManagerConnector::QueryBatch(const Context& ctx, std::string_view driver_key, std::string_view dsn,
                                                 std::string_view connection_id, std::string_view sql,
                                                 uint32_t fetch_size) {
  if (!manager_) return Fail(NoManager());
  ZEVU_ASSIGN_OR_RETURN(auto process, LazyProcess(*manager_, ctx, driver_key, dsn, connection_id));
  pb::OpenQueryRequest req;
  req.set_connection_id(std::string(connection_id));
  req.set_sql(std::string(sql));
  req.set_fetch_size(fetch_size == 0 ? kDefaultFetch : fetch_size);
  ResponseArena arena;
  auto& r = *google::protobuf::Arena::CreateMessage<pb::OpenQueryResponse>(&arena.arena);
  ZEVU_RETURN_IF_ERROR(Checked(*manager_, process, process->OpenQueryInto(ctx, std::move(req), &r)));
  if (r.has_more() && r.result_set_id().empty()) {
    return FailKind("driver returned has_more without result_set_id", kErrProtocol);
  }
  QueryResult out;
  for (const auto& c : r.columns()) out.Columns.push_back(c.name());
  json::Writer rows(out.Rows);
  rows.BeginArray();
  for (const auto& row : r.rows()) WriteRow(rows, row);
  rows.EndArray();
  out.RowCount = r.rows_size();
  if (!r.result_set_id().empty() && !r.has_more()) CloseQuietly(*process, r.result_set_id());
  out.ResultSetID = r.result_set_id();
  out.HasMore = r.has_more();
  return out;
}

Result<QueryResult> ManagerConnector::FetchBatch(const Context& ctx, std::string_view connection_id,
                                                 std::string_view result_set_id, uint32_t fetch_size) {
  if (!manager_) return Fail(NoManager());
  ZEVU_ASSIGN_OR_RETURN(auto process, manager_->ProcessForConnection(connection_id));
  pb::FetchRowsRequest req;
  req.set_result_set_id(std::string(result_set_id));
  req.set_fetch_size(fetch_size == 0 ? kDefaultFetch : fetch_size);
  // The rows go from the answer's wire form to their JSON values at once.
  std::string wire;
  ZEVU_RETURN_IF_ERROR(Checked(*manager_, process, process->FetchRowsWire(ctx, std::move(req), &wire)));
  QueryResult out;
  out.ResultSetID = std::string(result_set_id);
  // The page's text takes about as many bytes as the answer (a little
  // more for the texts' quotes).
  out.Rows.reserve(wire.size() + wire.size() / 4 + 16);
  json::Writer rows(out.Rows);
  rows.BeginArray();
  ZEVU_RETURN_IF_ERROR(Checked(*manager_, process, RowsFromWire(wire, rows, out.RowCount, out.HasMore)));
  rows.EndArray();
  return out;
}

Status ManagerConnector::CloseResultSet(const Context& ctx, std::string_view connection_id,
                                        std::string_view result_set_id) {
  if (!manager_) return Fail(NoManager());
  ZEVU_ASSIGN_OR_RETURN(auto process, manager_->ProcessForConnection(connection_id));
  return Checked(*manager_, process, process->CloseResultSet(ctx, result_set_id));
}

Result<int64_t> ManagerConnector::Exec(const Context& ctx, std::string_view driver_key, std::string_view dsn,
                                       std::string_view connection_id, std::string_view sql) {
  if (!manager_) return Fail(NoManager());
  ZEVU_ASSIGN_OR_RETURN(auto process, LazyProcess(*manager_, ctx, driver_key, dsn, connection_id));
  pb::ExecRequest req;
  req.set_connection_id(std::string(connection_id));
  req.set_sql(std::string(sql));
  ZEVU_ASSIGN_OR_RETURN(pb::ExecResponse r, (Checked(*manager_, process, process->Exec(ctx, std::move(req)))));
  return r.rows_affected();
}

}  // namespace zevu::database

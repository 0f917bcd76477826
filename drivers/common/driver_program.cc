#include "drivers/common/driver_program.h"

#include <google/protobuf/arena.h>
#include <grpcpp/grpcpp.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <type_traits>

#include "contracts/driver/handshake.h"
#include "libs/common/base/threads.h"
#include "libs/databases/plugin/plugin.h"
#include "zevu/driver/v1/driver.grpc.pb.h"

namespace zevu::driverkit {
namespace {

constexpr uint32_t kDefaultFetch = 200;
constexpr uint32_t kMaxFetch = 10000;

std::string OwnFileName() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.filename().string();
}

std::string NewId() {
  static std::mutex mu;
  static std::mt19937_64 rng{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mu);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 32; ++i) out += kHex[rng() & 15];
  return out;
}

void SetError(pb::DriverError* e, const Failure& f) {
  e->set_code(f.code);
  e->set_message(f.message);
}

// The bytes of a value's texts.
size_t WireTexts(const pb::Value& v) {
  size_t n = v.display_value().size() + v.database_type_name().size();
  switch (v.kind_case()) {
    case pb::Value::kStringValue:
      return n + v.string_value().size();
    case pb::Value::kBytesValue:
      return n + v.bytes_value().size();
    case pb::Value::kTimeValue:
      return n + v.time_value().size();
    case pb::Value::kDecimalValue:
      return n + v.decimal_value().size();
    default:
      return n;
  }
}

struct OpenConnection {
  std::mutex mu;  // one call at a time on the database connection
  std::unique_ptr<Connection> conn;
};

// An open result: its cursor, read under its connection's lock. The
// cursor goes before the connection it reads from.
struct ResultSet {
  std::mutex mu;
  std::shared_ptr<OpenConnection> conn;
  std::unique_ptr<Cursor> cursor;  // none once it has given its last row
  // Rows read for a page that had no room left for them: the next page's
  // first rows.
  std::deque<pb::Row> carried;
  // The next page, read ahead while the last one was on its way: what
  // Page(size) would have answered had it been asked then, its rows and
  // has_more already encoded as the answer to FetchRows.
  struct Ahead {
    uint32_t size = 0;
    std::string answer;
    Outcome<bool> more;
  };
  std::optional<Ahead> ahead;
  ~ResultSet() {
    if (!cursor) return;
    std::lock_guard<std::mutex> lock(conn->mu);
    cursor.reset();
  }
};

// One thread that reads the next page of open results ahead, so that the
// database's part of a page overlaps the rest of its way to the client.
class ReadAhead {
 public:
  // Without a thread of its own (the system would not make it) a reading
  // ahead is done at once, by the caller.
  ReadAhead() {
    if (auto t = StartThread("read ahead", [this] { Loop(); })) thread_ = std::move(*t);
  }
  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  void Post(std::function<void()> task) {
    if (!thread_.joinable()) {
      task();
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
      if (stop_) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  std::thread thread_;
};

// A page's rows are made on an arena of their own, given back at once
// when the page has been encoded.
google::protobuf::ArenaOptions PageArena() {
  google::protobuf::ArenaOptions o;
  o.start_block_size = 64 << 10;
  o.max_block_size = 1 << 20;
  return o;
}

// An encoded answer handed to gRPC without a copy.
grpc::ByteBuffer Buffer(std::string bytes) {
  auto* owned = new std::string(std::move(bytes));
  grpc::Slice slice(
      owned->data(), owned->size(), [](void* p) { delete static_cast<std::string*>(p); }, owned);
  return grpc::ByteBuffer(&slice, 1);
}

uint32_t PageSize(uint32_t size) { return std::min(size == 0 ? kDefaultFetch : size, kMaxFetch); }

class Service final : public pb::DriverService::Service {
 public:
  Service(Identity identity, std::unique_ptr<Database> db) : identity_(std::move(identity)), db_(std::move(db)) {
    binary_name_ = OwnFileName();
    auto at = binary_name_.rfind("-v");
    if (at != std::string::npos) version_ = binary_name_.substr(at + 1);
  }

  grpc::Status DriverInfo(grpc::ServerContext*, const pb::DriverInfoRequest*, pb::DriverInfoResponse* r) override {
    r->set_database_type(identity_.database_type);
    r->set_driver_name(identity_.driver_name);
    r->set_driver_module(identity_.driver_module);
    r->set_driver_version(version_);
    r->set_binary_name(binary_name_);
    for (const auto& [k, v] : identity_.features) (*r->mutable_supported_features())[k] = v;
    r->set_build_time(__DATE__ " " __TIME__);
    r->set_toolchain_version("gcc " __VERSION__);
    for (const auto& a : identity_.aliases) r->add_database_aliases(a);
    return grpc::Status::OK;
  }

  grpc::Status HealthCheck(grpc::ServerContext*, const pb::HealthCheckRequest*, pb::HealthCheckResponse* r) override {
    r->set_ok(true);
    return grpc::Status::OK;
  }

  grpc::Status Connect(grpc::ServerContext*, const pb::ConnectRequest* req, pb::ConnectResponse* r) override {
    if (req->connection_id().empty()) {
      SetError(r->mutable_error(), {kValidationError, "connection_id is required"});
      return grpc::Status::OK;
    }
    auto conn = db_->Open(req->dsn());
    if (!conn) {
      SetError(r->mutable_error(), conn.error());
      return grpc::Status::OK;
    }
    auto open = std::make_shared<OpenConnection>();
    open->conn = std::move(*conn);
    std::shared_ptr<OpenConnection> old;
    {
      std::lock_guard<std::mutex> lock(mu_);
      old = std::exchange(connections_[req->connection_id()], open);
    }
    r->set_connection_id(req->connection_id());
    return grpc::Status::OK;
  }

  grpc::Status Disconnect(grpc::ServerContext*, const pb::DisconnectRequest* req, pb::DisconnectResponse* r) override {
    std::shared_ptr<OpenConnection> conn;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = connections_.find(req->connection_id());
      if (it != connections_.end()) {
        conn = std::move(it->second);
        connections_.erase(it);
      }
    }
    if (!conn) SetError(r->mutable_error(), NotFound(req->connection_id()));
    return grpc::Status::OK;
  }

  grpc::Status Ping(grpc::ServerContext*, const pb::PingRequest* req, pb::PingResponse* r) override {
    auto conn = Find(req->connection_id());
    if (!conn) {
      SetError(r->mutable_error(), NotFound(req->connection_id()));
      return grpc::Status::OK;
    }
    std::lock_guard<std::mutex> lock(conn->mu);
    if (auto p = conn->conn->Ping(); !p) {
      SetError(r->mutable_error(), p.error());
    } else {
      r->set_ok(true);
    }
    return grpc::Status::OK;
  }

  grpc::Status OpenQuery(grpc::ServerContext*, const pb::OpenQueryRequest* req, pb::OpenQueryResponse* r) override {
    r->set_operation_id(req->operation_id());
    auto set = RunQuery(req->connection_id(), req->sql(), req->args());
    if (!set) {
      SetError(r->mutable_error(), set.error());
      return grpc::Status::OK;
    }
    for (const auto& c : (*set)->cursor->Columns()) *r->add_columns() = c;
    auto more = Page(**set, req->fetch_size(), r->mutable_rows());
    if (!more) {
      r->clear_rows();
      SetError(r->mutable_error(), more.error());
      return grpc::Status::OK;
    }
    r->set_has_more(*more);
    if (*more) {
      std::string id = NewId();
      r->set_result_set_id(id);
      {
        std::lock_guard<std::mutex> lock(mu_);
        result_sets_[id] = *set;
      }
      ReadNext(*set, req->fetch_size());
    }
    return grpc::Status::OK;
  }

  // FetchRows, answered with the bytes of its answer (see Routes).
  grpc::Status FetchRowsEncoded(grpc::ServerContext*, const pb::FetchRowsRequest* request, grpc::ByteBuffer* out) {
    const pb::FetchRowsRequest& req = *request;
    std::shared_ptr<ResultSet> set;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = result_sets_.find(req.result_set_id());
      if (it != result_sets_.end()) set = it->second;
    }
    std::string answer;
    if (!set) {
      pb::FetchRowsResponse r;
      SetError(r.mutable_error(), {kResultSetNotFound, "result set " + req.result_set_id() + " not found"});
      answer = r.SerializeAsString();
    } else {
      answer = Finish(set, req, Answer(*set, req.fetch_size()));
    }
    *out = Buffer(std::move(answer));
    return grpc::Status::OK;
  }

  grpc::Status CloseResultSet(grpc::ServerContext*, const pb::CloseResultSetRequest* req,
                              pb::CloseResultSetResponse* r) override {
    if (!Forget(req->result_set_id())) {
      SetError(r->mutable_error(), {kResultSetNotFound, "result set " + req->result_set_id() + " not found"});
    }
    return grpc::Status::OK;
  }

  grpc::Status Cancel(grpc::ServerContext*, const pb::CancelRequest* req, pb::CancelResponse* r) override {
    // Statements run to their end; what can be given up is an open result.
    r->set_canceled(!req->result_set_id().empty() && Forget(req->result_set_id()));
    return grpc::Status::OK;
  }

  grpc::Status QueryStream(grpc::ServerContext* ctx, const pb::QueryStreamRequest* req,
                           grpc::ServerWriter<pb::QueryStreamResponse>* writer) override {
    auto set = RunQuery(req->connection_id(), req->sql(), req->args());
    pb::QueryStreamResponse answer;
    answer.set_operation_id(req->operation_id());
    if (!set) {
      SetError(answer.mutable_error(), set.error());
      writer->Write(answer);
      return grpc::Status::OK;
    }
    for (const auto& c : (*set)->cursor->Columns()) *answer.add_columns() = c;
    for (;;) {
      auto more = Page(**set, req->chunk_size(), answer.mutable_rows());
      if (!more) {
        answer.clear_rows();
        SetError(answer.mutable_error(), more.error());
        writer->Write(answer);
        break;
      }
      answer.set_has_more(*more);
      if (!writer->Write(answer) || !*more || ctx->IsCancelled()) break;
      answer.Clear();
      answer.set_operation_id(req->operation_id());
    }
    return grpc::Status::OK;
  }

  grpc::Status Exec(grpc::ServerContext*, const pb::ExecRequest* req, pb::ExecResponse* r) override {
    r->set_operation_id(req->operation_id());
    auto conn = Find(req->connection_id());
    if (!conn) {
      SetError(r->mutable_error(), NotFound(req->connection_id()));
      return grpc::Status::OK;
    }
    std::vector<pb::Value> args(req->args().begin(), req->args().end());
    std::lock_guard<std::mutex> lock(conn->mu);
    auto n = conn->conn->Exec(req->sql(), args);
    if (!n) {
      SetError(r->mutable_error(), n.error());
    } else {
      r->set_rows_affected(*n);
    }
    return grpc::Status::OK;
  }

 private:
  // A page as FetchRows answers it: its outcome, and when that is a
  // success, the encoded answer.
  struct Encoded {
    Outcome<bool> more;
    std::string answer;
  };

  // Reads and encodes a page (under the set's lock).
  static Encoded EncodePage(ResultSet& set, uint32_t size) {
    google::protobuf::Arena arena(PageArena());
    auto* page = google::protobuf::Arena::CreateMessage<pb::FetchRowsResponse>(&arena);
    Encoded out;
    out.more = Page(set, size, page->mutable_rows());
    if (out.more) {
      page->set_has_more(*out.more);
      page->SerializeToString(&out.answer);
    }
    return out;
  }

  // The next page of the set, as FetchRows answers it.
  static Encoded Answer(ResultSet& set, uint32_t fetch_size) {
    std::lock_guard<std::mutex> lock(set.mu);
    const uint32_t size = PageSize(fetch_size);
    Encoded out;
    if (set.ahead && set.ahead->size == size) {
      out = {std::move(set.ahead->more), std::move(set.ahead->answer)};
      set.ahead.reset();
    } else if (set.ahead && !set.ahead->more) {
      out.more = std::move(set.ahead->more);
      set.ahead.reset();
    } else {
      if (set.ahead) {
        // Asked for another size: the rows read ahead come first.
        pb::FetchRowsResponse ahead;
        ahead.ParseFromString(set.ahead->answer);
        set.ahead.reset();
        for (auto row = ahead.mutable_rows()->rbegin(); row != ahead.mutable_rows()->rend(); ++row) {
          set.carried.push_front(std::move(*row));
        }
      }
      out = EncodePage(set, fetch_size);
    }
    ExhaustedGivesBack(set, out.more);
    return out;
  }

  // An exhausted cursor gives its connection back at once.
  static void ExhaustedGivesBack(ResultSet& set, const Outcome<bool>& more) {
    if (more && !*more && set.cursor) {
      std::lock_guard<std::mutex> conn_lock(set.conn->mu);
      set.cursor.reset();
    }
  }

  // What is left to do once a page is known: a failure is answered as the
  // error and forgets the set; more rows are read ahead.
  std::string Finish(const std::shared_ptr<ResultSet>& set, const pb::FetchRowsRequest& req, Encoded page) {
    if (!page.more) {
      pb::FetchRowsResponse r;
      SetError(r.mutable_error(), page.more.error());
      Forget(req.result_set_id());
      return r.SerializeAsString();
    }
    if (*page.more) ReadNext(set, req.fetch_size());
    return std::move(page.answer);
  }

  // Reads the page after this one on the read-ahead thread, unless the set
  // has been closed or its next page read by then.
  void ReadNext(const std::shared_ptr<ResultSet>& set, uint32_t size) {
    read_ahead_.Post([weak = std::weak_ptr<ResultSet>(set), size = PageSize(size)] {
      auto set = weak.lock();
      if (!set) return;
      std::lock_guard<std::mutex> lock(set->mu);
      if (set->ahead || (!set->cursor && set->carried.empty())) return;
      Encoded page = EncodePage(*set, size);
      set->ahead = ResultSet::Ahead{.size = size, .answer = std::move(page.answer), .more = std::move(page.more)};
    });
  }

  static Failure NotFound(const std::string& id) { return {kConnectionNotFound, "connection " + id + " not found"}; }

  std::shared_ptr<OpenConnection> Find(const std::string& id) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second;
  }

  bool Forget(const std::string& id) {
    std::shared_ptr<ResultSet> set;  // closed outside the table's lock
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = result_sets_.find(id);
      if (it == result_sets_.end()) return false;
      set = std::move(it->second);
      result_sets_.erase(it);
    }
    return true;  // the last holder of the set closes its cursor
  }

  Outcome<std::shared_ptr<ResultSet>> RunQuery(const std::string& id, const std::string& sql,
                                               const google::protobuf::RepeatedPtrField<pb::Value>& args) {
    auto conn = Find(id);
    if (!conn) return std::unexpected(NotFound(id));
    std::vector<pb::Value> a(args.begin(), args.end());
    auto set = std::make_shared<ResultSet>();
    set->conn = conn;
    std::lock_guard<std::mutex> lock(conn->mu);
    auto cursor = conn->conn->Query(sql, a);
    if (!cursor) return std::unexpected(cursor.error());
    set->cursor = std::move(*cursor);
    return set;
  }

  // Reads up to `size` rows, no more than fit in kMaxPageBytes; true when
  // rows remain. A single row that does not fit fails the page.
  static Outcome<bool> Page(ResultSet& set, uint32_t size, Rows* out) {
    if (size == 0) size = kDefaultFetch;
    size = std::min(size, kMaxFetch);
    constexpr size_t kRoom = driver::kMaxPageBytes;
    size_t bytes = 0;
    // Takes the row when it fits. What a row takes on the wire is counted
    // from above: its texts and, for each value, room for tags, lengths
    // and a number.
    // `first`: no row of the page comes before it.
    auto fits = [&](const pb::Row& row, bool first) -> Outcome<bool> {
      size_t n = 16;
      for (const pb::Value& v : row.values()) n += 32 + WireTexts(v);
      if (bytes + n > kRoom) {
        if (first) {
          return std::unexpected(Failure{kResultTooLarge, "result too large: a row of " + std::to_string(n >> 20) +
                                                              " MiB is more than a page of results may hold (" +
                                                              std::to_string(kRoom >> 20) + " MiB)"});
        }
        return false;
      }
      bytes += n;
      return true;
    };
    while (!set.carried.empty() && static_cast<uint32_t>(out->size()) < size) {
      auto room = fits(set.carried.front(), out->empty());
      if (!room) return std::unexpected(room.error());
      if (!*room) return true;
      *out->Add() = std::move(set.carried.front());
      set.carried.pop_front();
    }
    if (!set.cursor || static_cast<uint32_t>(out->size()) == size) return set.cursor || !set.carried.empty();
    std::lock_guard<std::mutex> lock(set.conn->mu);
    // Rows are read into the page itself, in steps that fit the room left,
    // so that large values are not all held at once; those past the room
    // move on to the next page.
    uint32_t step = std::min<uint32_t>(size, 64);
    while (static_cast<uint32_t>(out->size()) < size) {
      const uint32_t want = std::min<uint32_t>(step, size - static_cast<uint32_t>(out->size()));
      const int before = out->size();
      auto more = set.cursor->Next(want, out);
      if (!more) return std::unexpected(more.error());
      for (int k = before; k < out->size(); ++k) {
        auto room = fits(out->Get(k), k == 0);
        if (!room) return std::unexpected(room.error());
        if (!*room) {
          for (int m = k; m < out->size(); ++m) set.carried.push_back(std::move(*out->Mutable(m)));
          out->DeleteSubrange(k, out->size() - k);
          break;
        }
      }
      if (!*more) {
        set.cursor.reset();
        return !set.carried.empty();
      }
      if (!set.carried.empty()) return true;
      if (!out->empty()) {
        const size_t average = bytes / static_cast<size_t>(out->size()) + 1;
        step = static_cast<uint32_t>(std::clamp<size_t>((kRoom - bytes) / (2 * average), 1, size));
      }
    }
    return true;
  }

  Identity identity_;
  std::unique_ptr<Database> db_;
  std::string binary_name_, version_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<OpenConnection>> connections_;
  std::map<std::string, std::shared_ptr<ResultSet>> result_sets_;
  ReadAhead read_ahead_;  // first to go: its tasks hold no set past their end
};

// The calls of DriverService as the server takes them: each to the
// service's method of its name, except FetchRows, whose answer is given as
// the bytes encoded beforehand (a page read ahead is encoded on the
// read-ahead thread), still as a plain unary call on the same threads.
using Driver = Service;  // inside Routes, Service names grpc::Service

class Routes final : public grpc::Service {
 public:
  explicit Routes(Driver* s) {
    using Base = pb::DriverService::Service;
    Unary<Base>(s, "DriverInfo", &Base::DriverInfo);
    Unary<Base>(s, "HealthCheck", &Base::HealthCheck);
    Unary<Base>(s, "Connect", &Base::Connect);
    Unary<Base>(s, "Disconnect", &Base::Disconnect);
    Unary<Base>(s, "Ping", &Base::Ping);
    Unary<Base>(s, "OpenQuery", &Base::OpenQuery);
    Unary<Driver>(s, "FetchRows", &Driver::FetchRowsEncoded);
    Unary<Base>(s, "CloseResultSet", &Base::CloseResultSet);
    Unary<Base>(s, "Cancel", &Base::Cancel);
    AddMethod(new grpc::internal::RpcServiceMethod(
        Path("QueryStream"), grpc::internal::RpcMethod::SERVER_STREAMING,
        new grpc::internal::ServerStreamingHandler<Base, pb::QueryStreamRequest, pb::QueryStreamResponse>(
            std::mem_fn(&Base::QueryStream), s)));
    Unary<Base>(s, "Exec", &Base::Exec);
  }

 private:
  template <class S, class Req, class Resp>
  void Unary(S* s, const char* name, grpc::Status (S::*method)(grpc::ServerContext*, const Req*, Resp*)) {
    using Sent =
        std::conditional_t<std::is_same_v<Resp, grpc::ByteBuffer>, grpc::ByteBuffer, google::protobuf::MessageLite>;
    AddMethod(new grpc::internal::RpcServiceMethod(
        Path(name), grpc::internal::RpcMethod::NORMAL_RPC,
        new grpc::internal::RpcMethodHandler<S, Req, Resp, google::protobuf::MessageLite, Sent>(std::mem_fn(method),
                                                                                                s)));
  }
  const char* Path(const char* name) {
    return paths_.emplace_back(std::string("/") + pb::DriverService::service_full_name() + "/" + name).c_str();
  }

  std::deque<std::string> paths_;  // the methods keep pointers to them
};

class ServedPlugin : public plugin::GrpcPlugin {
 public:
  explicit ServedPlugin(std::unique_ptr<Service> service)
      : service_(std::move(service)), routes_(std::make_unique<Routes>(service_.get())) {}
  Result<std::any> GrpcClient(const std::shared_ptr<grpc::Channel>&) override {
    return Fail("driver program does not dispense clients");
  }
  Status GrpcServer(grpc::ServerBuilder& builder) override {
    builder.RegisterService(routes_.get());
    return {};
  }

 private:
  std::unique_ptr<Service> service_;
  std::unique_ptr<Routes> routes_;
};

}  // namespace

std::optional<std::string> ArgText(const pb::Value& v) {
  switch (v.kind_case()) {
    case pb::Value::kNullValue:
      return std::nullopt;
    case pb::Value::kStringValue:
      return v.string_value();
    case pb::Value::kInt64Value:
      return std::to_string(v.int64_value());
    case pb::Value::kDoubleValue:
      return v.display_value().empty() ? std::to_string(v.double_value()) : v.display_value();
    case pb::Value::kBoolValue:
      return v.bool_value() ? "true" : "false";
    case pb::Value::kBytesValue:
      return v.bytes_value();
    case pb::Value::kTimeValue:
      return v.time_value();
    case pb::Value::kDecimalValue:
      return v.decimal_value();
    case pb::Value::KIND_NOT_SET:
      return v.display_value();
  }
  return v.display_value();
}

int RunDriver(const Identity& identity, std::unique_ptr<Database> database) {
  plugin::ServeConfig config;
  config.handshake = {.protocol_version = driver::kProtocolVersion,
                      .max_message_bytes = driver::kMaxMessageBytes,
                      .magic_cookie_key = driver::kMagicCookieKey,
                      .magic_cookie_value = driver::kMagicCookieValue};
  config.plugins[driver::kPluginName] =
      std::make_shared<ServedPlugin>(std::make_unique<Service>(identity, std::move(database)));
  return plugin::Serve(config);
}

}  // namespace zevu::driverkit

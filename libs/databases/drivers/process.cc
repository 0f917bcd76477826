/*
 * Turns requests to a driver child process into gRPC calls and brings every outcome back as a
 * Status or Result. DispenseProcess takes the stub and channel from a plugin client and gives them
 * to a Process, which owns the client and kills the child when stopped or destroyed. Calls run
 * through Bounded, which ties them to the caller's Context and keeps a failed transport apart from
 * a context that ended; most Process methods then look for an error inside the answer.
 * FetchRowsWire calls on the channel instead of the stub, so that the rows stay encoded.
 */
#include <cxxabi.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/client_unary_call.h>

#include <algorithm>
#include <set>

#include "contracts/driver/catalog.h"
#include "contracts/driver/handshake.h"
#include "libs/common/base/quote.h"
#include "libs/databases/drivers/driver_error.h"
#include "libs/databases/drivers/grpc_client.h"
#include "libs/databases/drivers/host_plugin.h"
#include "libs/databases/drivers/manager.h"
#include "libs/databases/plugin/plugin.h"

namespace zevu::drivers {
namespace {

constexpr uint32_t kDefaultFetchSize = 200;

// These are the spellings grpc-go prints, so CANCELLED reads "Canceled". A code outside the list
// gives "Unknown", the same as UNKNOWN itself, so the result is never null.
const char* CodeName(grpc::StatusCode code) {
  switch (code) {
    case grpc::StatusCode::OK:
      return "OK";
    case grpc::StatusCode::CANCELLED:
      return "Canceled";
    case grpc::StatusCode::UNKNOWN:
      return "Unknown";
    case grpc::StatusCode::INVALID_ARGUMENT:
      return "InvalidArgument";
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      return "DeadlineExceeded";
    case grpc::StatusCode::NOT_FOUND:
      return "NotFound";
    case grpc::StatusCode::ALREADY_EXISTS:
      return "AlreadyExists";
    case grpc::StatusCode::PERMISSION_DENIED:
      return "PermissionDenied";
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
      return "ResourceExhausted";
    case grpc::StatusCode::FAILED_PRECONDITION:
      return "FailedPrecondition";
    case grpc::StatusCode::ABORTED:
      return "Aborted";
    case grpc::StatusCode::OUT_OF_RANGE:
      return "OutOfRange";
    case grpc::StatusCode::UNIMPLEMENTED:
      return "Unimplemented";
    case grpc::StatusCode::INTERNAL:
      return "Internal";
    case grpc::StatusCode::UNAVAILABLE:
      return "Unavailable";
    case grpc::StatusCode::DATA_LOSS:
      return "DataLoss";
    case grpc::StatusCode::UNAUTHENTICATED:
      return "Unauthenticated";
    default:
      return "Unknown";
  }
}

// One unary call bounded by ctx: its deadline becomes the call's, its
// cancellation cancels the call.
template <class Invoke>
Status Bounded(const Context& ctx, Invoke invoke) {
  // A context that has already ended fails here with its own error, before any request is sent.
  if (ctx.Done()) return Fail(*ctx.Err());
  grpc::ClientContext call;
  // set_deadline takes a point in time, so the time left is added to the clock: 5 s left at
  // 12:00:00 gives 12:00:05. Without a deadline in ctx the call gets none either.
  if (auto left = ctx.Remaining()) call.set_deadline(std::chrono::system_clock::now() + *left);
  // The callback refers to the local call, so the registration must not outlive it. TryCancel may
  // come from another thread while invoke is blocking in this one.
  auto reg = ctx.OnDone([&call] { call.TryCancel(); });
  grpc::Status status = invoke(&call);
  reg.Reset();
  if (!status.ok()) {
    // Asked before the status code is looked at: a call cut short by ctx reports the context's
    // error, where gRPC itself would say CANCELLED or DEADLINE_EXCEEDED and the caller would see a
    // transport error.
    if (ctx.Done()) return Fail(*ctx.Err());
    // gRPC gives this code, among other cases, for a message above the receive limit. Its own tag
    // lets a caller tell it from a broken transport and ask for fewer rows.
    if (status.error_code() == grpc::StatusCode::RESOURCE_EXHAUSTED) {
      return Fail(Tagged("result too large for one answer of the driver (" + status.error_message() +
                             "); fetch fewer rows at a time",
                         kErrResultTooLarge));
    }
    return Fail(
        Tagged("rpc error: code = " + std::string(CodeName(status.error_code())) + " desc = " + status.error_message(),
               kErrDriverTransport));
  }
  return {};
}

// method is a pointer to a member of the stub, so one template serves the different calls. The
// response is filled in place and belongs to the caller, which is what lets OpenQueryInto and
// FetchRowsInto write into a message on an arena.
template <class Req, class Resp, class Method>
Status CallInto(const Context& ctx, DriverServiceClient& service, Method method, const Req& request, Resp* response) {
  return Bounded(ctx, [&](grpc::ClientContext* call) { return (service.*method)(call, request, response); });
}

// Success means just that an answer arrived; an error field inside it is left to the calling
// method. Resp cannot be deduced from the arguments, so callers name Req and Resp.
template <class Req, class Resp, class Method>
Result<Resp> Call(const Context& ctx, DriverServiceClient& service, Method method, const Req& request) {
  Resp response;
  ZEVU_RETURN_IF_ERROR(CallInto(ctx, service, method, request, &response));
  return response;
}

// An empty message becomes "driver error", so that the error still has a text to show.
Error FromResponse(const pb::DriverError& e) {
  return MakeDriverError(DriverError{.Code = e.code(),
                                     .Message = e.message().empty() ? "driver error" : e.message(),
                                     .Details = e.details(),
                                     .Retryable = e.retryable()});
}

// Passing through a std::set sorts the names and drops duplicates, and names that normalise to
// nothing are left out. Lists thus compare equal whatever their order: for normalised names a and
// b, {b, a, b} and {a, b} both give {a, b}.
std::vector<std::string> NormalizedSet(const google::protobuf::RepeatedPtrField<std::string>& list) {
  std::set<std::string> s;
  for (const auto& a : list) {
    std::string n = driver::catalog::Normalize(a);
    if (!n.empty()) s.insert(n);
  }
  return {s.begin(), s.end()};
}
// Copies into the protobuf list type so that manifest and driver aliases go through the same
// normalisation.
std::vector<std::string> NormalizedSet(const std::vector<std::string>& list) {
  google::protobuf::RepeatedPtrField<std::string> r(list.begin(), list.end());
  return NormalizedSet(r);
}

// Prints as Go's fmt prints a slice of strings: a and b give "[a b]", an empty list gives "[]".
template <class List>
std::string GoList(const List& list) {
  std::string out = "[";
  bool first = true;
  for (const auto& a : list) {
    if (!first) out += " ";
    out += a;
    first = false;
  }
  return out + "]";
}

// Falls back to the mangled name when demangling fails. __cxa_demangle returns memory from malloc,
// so the text is copied and the buffer freed; free accepts the null of a failed call.
std::string TypeName(const std::type_info& t) {
  int status = 0;
  char* name = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name != nullptr ? name : t.name();
  std::free(name);
  return out;
}

}  // namespace

std::shared_ptr<plugin::GrpcPlugin> NewDriverPlugin() { return std::make_shared<DriverPlugin>(); }

// Takes over client. Both failures kill it before returning, so that no child is left running
// without a Process to stop it.
Result<std::shared_ptr<Process>> DispenseProcess(const DriverEntry& entry, std::unique_ptr<plugin::Client> client) {
  auto raw = client->Dispense(driver::kPluginName);
  if (!raw) {
    client->Kill();
    return Fail(Wrap("dispense driver plugin " + Quote(entry.Key), raw.error()));
  }
  // The pointer form of any_cast gives null for another type instead of throwing. The type must be
  // exactly the DriverClients that DriverPlugin::GrpcClient stores, and both members must be set,
  // because the Process methods use them without a check.
  auto* clients = std::any_cast<DriverClients>(&*raw);
  if (clients == nullptr || !clients->service || !clients->channel) {
    client->Kill();
    return Fail("driver plugin " + Quote(entry.Key) + " returned unexpected client " + TypeName(raw->type()));
  }
  auto impl = std::make_unique<Process::Impl>();
  impl->service = clients->service;
  impl->channel = clients->channel;
  return std::make_shared<Process>(entry.Key, entry, std::move(client), std::move(impl));
}

// Stub and channel travel together because FetchRowsWire needs the channel itself. The stub
// becomes a shared_ptr since std::any holds copyable values only, which the unique_ptr from
// NewStub is not.
Result<std::any> DriverPlugin::GrpcClient(const std::shared_ptr<grpc::Channel>& channel) {
  return std::any(DriverClients{.service = std::shared_ptr<DriverServiceClient>(pb::DriverService::NewStub(channel)),
                                 .channel = channel});
}

Status DriverPlugin::GrpcServer(grpc::ServerBuilder&) {
  return Fail("host-side driver plugin does not implement a gRPC server");
}

Process::Process(std::string key, DriverEntry driver, std::unique_ptr<plugin::Client> client,
                 std::unique_ptr<Impl> impl)
    : key_(std::move(key)), driver_(std::move(driver)), client_(std::move(client)), impl_(std::move(impl)) {}

Process::~Process() { Stop(); }

// The destructor calls this too, so after an explicit Stop the kill is asked for a second time.
void Process::Stop() {
  if (client_) client_->Kill();  // acts once
}

// Without a client the process counts as ended, and pid() gives 0.
bool Process::Exited() const { return !client_ || client_->Exited(); }
int Process::pid() const { return client_ ? client_->pid() : 0; }

Result<pb::DriverInfoResponse> Process::DriverInfo(const Context& ctx) {
  return Call<pb::DriverInfoRequest, pb::DriverInfoResponse>(ctx, *impl_->service, &DriverServiceClient::DriverInfo,
                                                             pb::DriverInfoRequest());
}

// An answer with ok() false but no error still comes back as a success; Validate is what turns it
// into a failure.
Result<pb::HealthCheckResponse> Process::HealthCheck(const Context& ctx) {
  ZEVU_ASSIGN_OR_RETURN(auto r,
                        (Call<pb::HealthCheckRequest, pb::HealthCheckResponse>(
                            ctx, *impl_->service, &DriverServiceClient::HealthCheck, pb::HealthCheckRequest())));
  if (r.has_error()) return Fail(FromResponse(r.error()));
  return r;
}

Status Process::Connect(const Context& ctx, std::string_view connection_id, std::string_view dsn) {
  pb::ConnectRequest req;
  req.set_dsn(std::string(dsn));
  req.set_connection_id(std::string(connection_id));
  ZEVU_ASSIGN_OR_RETURN(auto r, (Call<pb::ConnectRequest, pb::ConnectResponse>(ctx, *impl_->service,
                                                                               &DriverServiceClient::Connect, req)));
  if (r.has_error()) return Fail(FromResponse(r.error()));
  return {};
}

Status Process::Disconnect(const Context& ctx, std::string_view connection_id) {
  pb::DisconnectRequest req;
  req.set_connection_id(std::string(connection_id));
  ZEVU_ASSIGN_OR_RETURN(auto r, (Call<pb::DisconnectRequest, pb::DisconnectResponse>(
                                    ctx, *impl_->service, &DriverServiceClient::Disconnect, req)));
  if (r.has_error()) return Fail(FromResponse(r.error()));
  return {};
}

Status Process::Ping(const Context& ctx, std::string_view connection_id) {
  pb::PingRequest req;
  req.set_connection_id(std::string(connection_id));
  ZEVU_ASSIGN_OR_RETURN(
      auto r, (Call<pb::PingRequest, pb::PingResponse>(ctx, *impl_->service, &DriverServiceClient::Ping, req)));
  // ok() decides first, so an error beside it is not looked at. Neither ok nor an error still
  // fails, with a text naming the driver.
  if (r.ok()) return {};
  if (r.has_error()) return Fail(FromResponse(r.error()));
  return Fail("driver " + Quote(key_) + " ping failed");
}

// The defaults go into this method's own copy of req. A caller that wants to Cancel by
// operation_id has to set the id itself, as a generated one is not written back to its request.
Status Process::OpenQueryInto(const Context& ctx, pb::OpenQueryRequest req, pb::OpenQueryResponse* out) {
  if (req.operation_id().empty()) req.set_operation_id(NewUUID());
  if (req.fetch_size() == 0) req.set_fetch_size(kDefaultFetchSize);
  ZEVU_RETURN_IF_ERROR(CallInto(ctx, *impl_->service, &DriverServiceClient::OpenQuery, req, out));
  // On this path out keeps the answer, error included, although the method fails.
  if (out->has_error()) return Fail(FromResponse(out->error()));
  return {};
}

Status Process::FetchRowsInto(const Context& ctx, pb::FetchRowsRequest req, pb::FetchRowsResponse* out) {
  // 0 is also what protobuf reads for a field that was not set, so unset and an explicit 0 both
  // become 200.
  if (req.fetch_size() == 0) req.set_fetch_size(kDefaultFetchSize);
  ZEVU_RETURN_IF_ERROR(CallInto(ctx, *impl_->service, &DriverServiceClient::FetchRows, req, out));
  if (out->has_error()) return Fail(FromResponse(out->error()));
  return {};
}

// Asks gRPC for the answer as raw bytes, then walks its top-level fields once to find an error,
// stepping over the rows without decoding them. When the driver reports an error, wire already
// holds the whole answer.
Status Process::FetchRowsWire(const Context& ctx, pb::FetchRowsRequest req, std::string* wire) {
  if (req.fetch_size() == 0) req.set_fetch_size(kDefaultFetchSize);
  // Package, service and method must match the proto definition, or the server answers
  // UNIMPLEMENTED.
  static const char kMethod[] = "/zevu.driver.v1.DriverService/FetchRows";
  const grpc::internal::RpcMethod method(kMethod, grpc::internal::RpcMethod::NORMAL_RPC, impl_->channel);
  grpc::ByteBuffer answer;
  ZEVU_RETURN_IF_ERROR(Bounded(ctx, [&](grpc::ClientContext* call) {
    // The last two arguments name the types by which gRPC picks the serialisation: protobuf for
    // the request, untouched bytes for the answer.
    return grpc::internal::BlockingUnaryCall<pb::FetchRowsRequest, grpc::ByteBuffer, grpc::protobuf::MessageLite,
                                             grpc::ByteBuffer>(impl_->channel.get(), method, call, req, &answer);
  }));
  std::vector<grpc::Slice> slices;
  if (!answer.Dump(&slices).ok()) return Fail(Tagged("driver answer could not be read", kErrDriverTransport));
  // The answer may lie in several slices, while the scan below needs one contiguous block.
  // Reserving the full length first spares growing the string with each slice.
  wire->clear();
  wire->reserve(answer.Length());
  for (const grpc::Slice& s : slices) wire->append(reinterpret_cast<const char*>(s.begin()), s.size());
  // The error, when the answer carries one (field 3 of FetchRowsResponse).
  pb::FetchRowsResponse head;
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(wire->data()),
                                            static_cast<int>(wire->size()));
  // ReadTag gives 0 at the end of the input; getting there without meeting field 3 means success.
  for (uint32_t tag; (tag = in.ReadTag()) != 0;) {
    // A tag is the field number shifted left by three plus the wire type, where 2 means
    // length-delimited: (3 << 3) | 2 = 26. A varint length follows, then that many bytes holding
    // the DriverError.
    if (tag == ((3u << 3) | 2u)) {
      std::string bytes;
      uint32_t n = 0;
      pb::DriverError e;
      if (!in.ReadVarint32(&n) || !in.ReadString(&bytes, static_cast<int>(n)) || !e.ParseFromString(bytes)) {
        return Fail(Tagged("driver answer could not be read", kErrDriverTransport));
      }
      // The field's presence alone fails the call, even when it has no bytes, which matches
      // has_error() in FetchRowsInto.
      return Fail(FromResponse(e));
    }
    if (!google::protobuf::internal::WireFormatLite::SkipField(&in, tag)) {
      return Fail(Tagged("driver answer could not be read", kErrDriverTransport));
    }
  }
  return {};
}

// On failure the response is dropped and just the error comes back, unlike OpenQueryInto, where
// the caller still holds it.
Result<pb::OpenQueryResponse> Process::OpenQuery(const Context& ctx, pb::OpenQueryRequest req) {
  pb::OpenQueryResponse r;
  ZEVU_RETURN_IF_ERROR(OpenQueryInto(ctx, std::move(req), &r));
  return r;
}

Result<pb::FetchRowsResponse> Process::FetchRows(const Context& ctx, pb::FetchRowsRequest req) {
  pb::FetchRowsResponse r;
  ZEVU_RETURN_IF_ERROR(FetchRowsInto(ctx, std::move(req), &r));
  return r;
}

Status Process::CloseResultSet(const Context& ctx, std::string_view result_set_id) {
  pb::CloseResultSetRequest req;
  req.set_result_set_id(std::string(result_set_id));
  ZEVU_ASSIGN_OR_RETURN(auto r, (Call<pb::CloseResultSetRequest, pb::CloseResultSetResponse>(
                                    ctx, *impl_->service, &DriverServiceClient::CloseResultSet, req)));
  if (r.has_error()) return Fail(FromResponse(r.error()));
  return {};
}

Result<pb::ExecResponse> Process::Exec(const Context& ctx, pb::ExecRequest req) {
  // The new id stays in the local copy here too, so a caller that may need to Cancel this
  // statement has to choose the id beforehand.
  if (req.operation_id().empty()) req.set_operation_id(NewUUID());
  ZEVU_ASSIGN_OR_RETURN(
      auto r, (Call<pb::ExecRequest, pb::ExecResponse>(ctx, *impl_->service, &DriverServiceClient::Exec, req)));
  if (r.has_error()) return Fail(FromResponse(r.error()));
  return r;
}

// Both ids are sent as given, empty ones included. This is a call of its own and needs a ctx that
// has not ended: with the cancelled context of the query, Bounded would fail before sending
// anything.
Status Process::Cancel(const Context& ctx, std::string_view operation_id, std::string_view result_set_id) {
  pb::CancelRequest req;
  req.set_operation_id(std::string(operation_id));
  req.set_result_set_id(std::string(result_set_id));
  ZEVU_ASSIGN_OR_RETURN(
      auto r, (Call<pb::CancelRequest, pb::CancelResponse>(ctx, *impl_->service, &DriverServiceClient::Cancel, req)));
  if (r.has_error()) return Fail(FromResponse(r.error()));
  return {};
}

// Stops at the first difference, so an error names one field even when several differ.
Status ValidateDriverInfo(const pb::DriverInfoResponse* info, const DriverEntry& entry) {
  if (info == nullptr) return Fail("empty DriverInfo response");
  const struct {
    const char* label;
    const std::string& manifest;
    const std::string& binary;
  } pairs[] = {
      {"database_type", entry.DatabaseType, info->database_type()},
      {"driver_name", entry.DriverName, info->driver_name()},
      {"driver_module", entry.DriverModule, info->driver_module()},
      {"driver_version", entry.DriverVersion, info->driver_version()},
      {"binary_name", entry.BinaryName, info->binary_name()},
  };
  for (const auto& p : pairs) {
    // An empty manifest value claims nothing and matches whatever the binary reports;
    // NewInstalledRegistry, for one, leaves DriverModule unset. A filled value must be identical:
    // "1.2.0" against "v1.2.0" is a mismatch.
    if (!p.manifest.empty() && p.manifest != p.binary) {
      return Fail(std::string(p.label) + " mismatch: manifest " + Quote(p.manifest) + ", binary " + Quote(p.binary));
    }
  }
  // The comparison uses the normalised sets, while the error prints both lists as they were given.
  if (!entry.Aliases.empty() && NormalizedSet(entry.Aliases) != NormalizedSet(info->database_aliases())) {
    return Fail("database_aliases mismatch: manifest " + GoList(entry.Aliases) + ", binary " +
                GoList(info->database_aliases()));
  }
  return {};
}

// The identity comes before the health, so that a wrong binary is reported as incompatible
// whatever health it claims. The first failure ends the sequence.
Status Process::Validate(const Context& ctx) {
  auto info = DriverInfo(ctx);
  if (!info) return Fail(Wrap("driver " + Quote(key_) + " DriverInfo", info.error()));
  if (auto v = ValidateDriverInfo(&*info, driver_); !v) {
    return Fail(Wrap("driver " + Quote(key_) + " incompatible binary", v.error()));
  }
  auto health = HealthCheck(ctx);
  if (!health) return Fail(Wrap("driver " + Quote(key_) + " HealthCheck", health.error()));
  if (!health->ok()) return Fail("driver " + Quote(key_) + " health check failed");
  return {};
}

}  // namespace zevu::drivers

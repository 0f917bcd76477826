/*
 * Runs a gRPC call described by a request DTO, using descriptors from a stored proto or from
 * server reflection to convert between JSON and wire bytes. SendGrpcRequest takes a copy of the
 * request through defaults, parameters, pre-script, validation, preparation, the call and
 * post-script; each step reads what the earlier ones left in that copy. A fault found before the
 * call begins is returned as an error, while a failure of the call itself becomes an answer with a
 * status and an ERROR event. PreparedCall is the link between the two halves: it holds the
 * connection, the descriptors and the outgoing metadata that Invoke and its Stream use.
 */
#include "libs/requests/grpc/call.h"

#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/util/json_util.h>
#include <grpcpp/client_context.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/support/byte_buffer.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "libs/common/json/types.h"
#include "libs/requests/grpc/connection.h"
#include "libs/requests/grpc/endpoint.h"
#include "libs/requests/grpc/errors.h"
#include "libs/requests/grpc/prepared.h"
#include "libs/requests/grpc/proto.h"
#include "libs/requests/grpc/scripts.h"
#include "libs/requests/params/service.h"

namespace zevu::grpc_run {
namespace pb = google::protobuf;

// ---- defaults, checks, messages, metadata --------------------------------------------

api::GrpcRequestSettingsDto DefaultGrpcRequestSettings() {
  return api::GrpcRequestSettingsDto{.authority = "",
                                     .connectionTimeoutMs = 0,
                                     .includeDefaultValuesInResponse = true,
                                     .maxResponseMessageSizeMb = 10,
                                     .serverCertificateVerificationEnabled = true,
                                     .serverNameOverride = "",
                                     .tlsEnabled = false};
}

// Fills only what is unset, so a second run changes nothing; SendGrpcRequest relies on this, since
// PrepareCall applies the defaults again. Afterwards r.settings holds a value, which PrepareCall
// dereferences without a check.
void ApplyGrpcRequestDefaults(api::GrpcRequestDto& r) {
  if (r.type.str().empty()) r.type = api::StorableType(api::StorableType::kRequest);
  if (r.protocol.str().empty()) r.protocol = api::RequestType(api::RequestType::kGrpc);
  if (!r.params) r.params.emplace();
  if (!r.metadata) r.metadata.emplace();
  if (!r.messages) r.messages.emplace();
  // An authorization without a type counts as none and is replaced as a whole, together with any
  // other fields it carried.
  if (!r.authorization || r.authorization->type.str().empty()) {
    api::HttpAuthorization none;
    none.type = api::AuthorizationType(api::AuthorizationType::kNoAuth);
    r.authorization = none;
  }
  const api::GrpcRequestSettingsDto d = DefaultGrpcRequestSettings();
  if (!r.settings) {
    r.settings = d;
    return;
  }
  auto& s = *r.settings;
  if (!s.tlsEnabled) s.tlsEnabled = d.tlsEnabled;
  if (!s.serverCertificateVerificationEnabled) s.serverCertificateVerificationEnabled = d.serverCertificateVerificationEnabled;
  if (!s.serverNameOverride) s.serverNameOverride = d.serverNameOverride;
  if (!s.authority) s.authority = d.authority;
  if (!s.connectionTimeoutMs) s.connectionTimeoutMs = d.connectionTimeoutMs;
  if (!s.maxResponseMessageSizeMb) s.maxResponseMessageSizeMb = d.maxResponseMessageSizeMb;
  // This tests for an unset optional, not for false: a user's explicit false survives although the
  // default is true.
  if (!s.includeDefaultValuesInResponse) s.includeDefaultValuesInResponse = d.includeDefaultValuesInResponse;
}

namespace {

// An empty string is blank too, since all_of is true for an empty range. The unsigned char
// parameter matters: isspace is undefined for negative values, which bytes of non-ASCII text can
// be where char is signed.
bool BlankPayload(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

Error SendError(std::string_view text) { return Classified(kErrGrpcRequestSend, text); }

}  // namespace

// A message with no enabled flag counts as enabled, and one with no sequence sorts as 0. The sort
// is stable, so ties keep their given order: sequences 2, unset, 0 come out as unset, 0, 2.
std::vector<api::GrpcMessageDto> EnabledMessages(const std::optional<std::vector<api::GrpcMessageDto>>& messages) {
  std::vector<api::GrpcMessageDto> out;
  if (!messages) return out;
  for (const auto& m : *messages) {
    if (m.enabled.value_or(true)) out.push_back(m);
  }
  std::stable_sort(out.begin(), out.end(), [](const api::GrpcMessageDto& a, const api::GrpcMessageDto& b) {
    return a.sequence.value_or(0) < b.sequence.value_or(0);
  });
  return out;
}

// The checks shared by one-shot and live calls; it stops at the first fault. Payloads of disabled
// messages are not looked at, so a disabled draft may be empty.
Status ValidateCallRequest(const api::GrpcRequestDto& r) {
  if (!r.url || r.url->empty()) return Fail("url is required");
  // An absent proto id is valid and makes PrepareCall use reflection; a given id must be at least
  // 1.
  if (r.proto.value() && *r.proto.value() < 1) return Fail("proto id must be positive");
  if (!r.method) return Fail("method is required");
  if (!r.method->serviceName || r.method->serviceName->empty()) return Fail("method.serviceName is required");
  if (!r.method->name || r.method->name->empty()) return Fail("method.name is required");
  if (!r.method->type) return Fail("method.type is required");
  for (const auto& m : EnabledMessages(r.messages)) {
    if (!m.payload || BlankPayload(*m.payload)) return Fail("enabled message payload is required");
  }
  return {};
}

Status ValidateRequest(const api::GrpcRequestDto& r) {
  ZEVU_RETURN_IF_ERROR(ValidateCallRequest(r));
  // Only enabled messages count: a unary request with one enabled and two disabled messages
  // passes, one with two enabled messages does not.
  const size_t n = EnabledMessages(r.messages).size();
  const std::string type = r.method->type->str();
  if (type == api::GrpcMethodType::kUnary || type == api::GrpcMethodType::kServerStreaming) {
    if (n != 1) return Fail(type + " requires exactly one enabled message");
  } else if (type == api::GrpcMethodType::kClientStreaming) {
    if (n < 1) return Fail("CLIENT_STREAMING requires at least one enabled message");
  } else if (type == api::GrpcMethodType::kBidiStreaming) {
    // Invoke sends everything before it reads anything, so it cannot hold a two-way conversation;
    // such methods need the live connection.
    return Fail("BIDI_STREAMING requires websocket connection via /app/grpc/connect");
  } else {
    return Fail("unsupported method type: " + type);
  }
  return {};
}

// Checks the type but not the number of messages, so a live call may start with none. UNARY is
// refused here.
Status ValidateStreamingRequest(const api::GrpcRequestDto& r) {
  ZEVU_RETURN_IF_ERROR(ValidateCallRequest(r));
  const std::string type = r.method->type->str();
  if (type != api::GrpcMethodType::kServerStreaming && type != api::GrpcMethodType::kClientStreaming &&
      type != api::GrpcMethodType::kBidiStreaming) {
    return Fail("method.type must be a streaming type (SERVER_STREAMING, CLIENT_STREAMING or BIDI_STREAMING)");
  }
  return {};
}

// Service "zevu.test.Echo" and name "Unary" give "/zevu.test.Echo/Unary". The parts come from the
// request, whereas PreparedCall::FullName takes them from the resolved descriptor.
std::string MethodFullName(const api::GrpcMethodDto& m) {
  return "/" + m.serviceName.value_or("") + "/" + m.name.value_or("");
}

OutgoingMetadata BuildOutgoingMetadata(const api::GrpcRequestDto& r) {
  OutgoingMetadata out;
  for (const auto& row : r.metadata.value_or(std::vector<api::GrpcMetadataDto>{})) {
    if (!row.enabled.value_or(true) || !row.key || row.key->empty()) continue;
    std::string key = *row.key;
    // gRPC metadata keys are lower case, and CheckMetadata refuses capitals. Rows "X-Trace" and
    // "x-trace" therefore end up as one key with two values, in row order.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    out[key].push_back(row.value.value_or(""));
  }
  if (!r.authorization) return out;
  const std::string type = r.authorization->type.str();
  if (type == api::AuthorizationType::kBasic) {
    auto basic = r.authorization->AsBasicHttpAuthorization();
    if (!basic) return out;
    const std::string user = basic->username.value_or(""), pass = basic->password.value_or("");
    // Assigning, not appending, replaces any authorization row of the metadata. User "u" with
    // password "p" gives "Basic dTpw"; with both empty, the user's own row stays.
    if (!user.empty() || !pass.empty()) out["authorization"] = {"Basic " + json::Base64Encode(user + ":" + pass)};
  } else if (type == api::AuthorizationType::kBearer) {
    auto bearer = r.authorization->AsBearerHttpAuthorization();
    if (!bearer) return out;
    if (bearer->token && !bearer->token->empty()) out["authorization"] = {"Bearer " + *bearer->token};
  }
  return out;
}

// ---- the service ---------------------------------------------------------------------

GrpcService::GrpcService(std::shared_ptr<params::Service> params, std::shared_ptr<const ProtoSourceService> protos,
                         std::shared_ptr<const GrpcScriptService> scripts, log::Logger logger)
    : params_(std::move(params)), protos_(std::move(protos)), scripts_(std::move(scripts)), logger_(std::move(logger)) {}

// Replaces parameters in the url, the metadata, the payloads and the scripts, in place; the method
// and the settings are left as they are. Without a parameter service, or with no values, the
// request stays untouched.
Status GrpcService::ApplyParams(const Context& ctx, api::GrpcRequestDto& r) const {
  if (!params_) return {};
  ZEVU_ASSIGN_OR_RETURN(params::Values values, params_->HandleParamsWithGlobals(ctx, params::ToUserParams(r.params)));
  if (values.empty()) return {};
  auto replace = [&](std::string& text) { text = params::Service::ReplaceInContent(text, values); };
  if (r.url) replace(*r.url);
  if (r.metadata) {
    for (auto& m : *r.metadata) {
      if (m.key) replace(*m.key);
      if (m.value) replace(*m.value);
      if (m.description) replace(*m.description);
    }
  }
  if (r.messages) {
    for (auto& m : *r.messages) {
      if (m.payload) replace(*m.payload);
    }
  }
  if (r.scripts) {
    // Looping over pointers lets replace change the request's own scripts; a loop over values
    // would change copies.
    for (auto* s : {&r.scripts->pre, &r.scripts->post}) {
      if (*s && !(*s)->scriptContent.empty()) replace((*s)->scriptContent);
    }
  }
  return {};
}

// Does for one payload what ApplyParams does for a whole request. The values are asked for again
// on each call, so a message resolved later is filled from the values current at that time.
Result<std::string> GrpcService::ResolveMessagePayload(const Context& ctx, const api::GrpcRequestDto& r,
                                                       std::string payload) const {
  if (!params_) return payload;
  ZEVU_ASSIGN_OR_RETURN(params::Values values, params_->HandleParamsWithGlobals(ctx, params::ToUserParams(r.params)));
  if (values.empty()) return payload;
  return params::Service::ReplaceInContent(payload, values);
}

std::string PreparedCall::FullName() const {
  if (method == nullptr) return {};
  return "/" + method->service()->full_name() + "/" + method->name();
}

// The method descriptor is owned by the pool in files, so the pointer is cleared before files is
// let go. FullName returns an empty string from then on.
void PreparedCall::Release() {
  method = nullptr;
  files.reset();
  conn.channel.reset();
}

Result<PreparedCall> GrpcService::PrepareCall(const Context& ctx, api::GrpcRequestDto& request) const {
  return grpc_run::PrepareCall(ctx, protos_.get(), request);
}

// Takes a request from DTO to something Invoke can run. It sets defaults and validates by itself,
// so it does not depend on the caller having done so; r is changed by the defaults.
Result<PreparedCall> PrepareCall(const Context& ctx, const ProtoSourceService* protos, api::GrpcRequestDto& r) {
  ApplyGrpcRequestDefaults(r);
  if (auto st = ValidateCallRequest(r); !st) return Fail(SendError(st.error().message()));
  PreparedCall out;
  const std::string service = *r.method->serviceName, method = *r.method->name;
  if (r.proto.value()) {
    // Without a proto service no stored file can be found, so the caller gets the same error as
    // for an unknown id.
    if (protos == nullptr) return Fail(MapProtoLoadError(Error(kErrGrpcProtoNotFound)));
    auto files = protos->LoadCompiledFiles(ctx, *r.proto.value());
    if (!files) return Fail(MapProtoLoadError(files.error()));
    // With a stored proto the method is resolved before dialling, so a misspelt name fails without
    // a connection being made.
    auto md = ResolveMethod(**files, service, method);
    if (!md) return Fail(SendError(md.error().message()));
    auto conn = Dial(ctx, *r.url, &*r.settings);
    if (!conn) return Fail(MapDialError(conn.error()));
    out.conn = std::move(*conn);
    // The descriptor points into these files, so they have to travel with it in the PreparedCall.
    out.files = std::move(*files);
    out.method = *md;
  } else {
    auto target = ReflectionTarget(*r.url);
    if (!target) return Fail(SendError(target.error().message()));
    auto conn = Dial(ctx, *target, &*r.settings);
    if (!conn) return Fail(MapDialError(conn.error()));
    std::shared_ptr<CompiledFiles> files;
    // Reflection needs the server, so here the dial comes first. The lookup runs under the
    // connection's own context and hands back through files the descriptors that md points into.
    auto md = ResolveMethodDescriptor(conn->ctx, *conn, service, method, files);
    if (!md) return Fail(MapReflectionError(md.error()));
    out.conn = std::move(*conn);
    out.files = std::move(files);
    out.method = *md;
  }
  out.outgoing = BuildOutgoingMetadata(r);
  out.include_defaults = r.settings->includeDefaultValuesInResponse.value_or(true);
  return out;
}

namespace {

// The log of one call.
class EventCollector {
 public:
  EventCollector() { events_.reserve(8); }
  // Sequence numbers start at 1. An empty payload or raw stays unset in the event. The total
  // counts the text and the raw bytes before Base64: a message of 20 JSON characters and 8 wire
  // bytes adds 28.
  void Add(std::string_view type, std::string_view direction, std::string payload = {}, std::string raw = {}) {
    api::GrpcStreamEventDto e;
    e.sequence = ++sequence_;
    e.timestamp = json::Time::FromSys(std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
    e.type = api::GrpcStreamEventType(std::string(type));
    e.direction = api::StreamEventDirectionType(std::string(direction));
    if (!payload.empty()) {
      total_ += static_cast<int64_t>(payload.size());
      e.payload = std::move(payload);
    }
    if (!raw.empty()) {
      total_ += static_cast<int64_t>(raw.size());
      e.raw = json::Base64Encode(raw);
    }
    events_.push_back(std::move(e));
  }
  std::vector<api::GrpcStreamEventDto>& events() { return events_; }
  int64_t total() const { return total_; }

 private:
  std::vector<api::GrpcStreamEventDto> events_;
  int64_t sequence_ = 0;
  int64_t total_ = 0;
};

}  // namespace

// The message is built from a prototype the factory owns, so the factory must outlive the result.
// Unknown JSON fields are ignored, and "{}" gives a message with no field set, but a blank payload
// is an error.
Result<std::unique_ptr<pb::Message>> BuildRequestMessage(pb::DynamicMessageFactory& factory,
                                                         const pb::MethodDescriptor* md, const std::string& payload) {
  if (BlankPayload(payload)) return Fail("message payload is required");
  std::unique_ptr<pb::Message> msg(factory.GetPrototype(md->input_type())->New());
  pb::util::JsonParseOptions opts;
  opts.ignore_unknown_fields = true;
  auto st = pb::util::JsonStringToMessage(payload, msg.get(), opts);
  if (!st.ok()) return Fail("invalid message payload: " + std::string(st.message()));
  return msg;
}

// Gives both forms of a message: JSON for people and the bytes for the wire. include_defaults
// affects only the JSON, where for example a proto3 count of 0 is then printed instead of left
// out.
Result<Marshalled> MarshalMessage(const pb::Message& msg, bool include_defaults) {
  Marshalled out;
  pb::util::JsonPrintOptions opts;
  opts.always_print_primitive_fields = include_defaults;
  auto st = pb::util::MessageToJsonString(msg, &out.json, opts);
  if (!st.ok()) return Fail("marshal message: " + std::string(st.message()));
  if (!msg.SerializeToString(&out.wire)) return Fail("marshal message: the message could not be encoded");
  return out;
}

// Runs before the stream starts, so a bad key or value becomes an ordinary failure with a status
// and nothing is sent. "x-trace" passes; "a b" and ":path" do not.
Status CheckMetadata(const OutgoingMetadata& md) {
  for (const auto& [key, values] : md) {
    if (key.empty() || key.front() == ':' ||
        !std::all_of(key.begin(), key.end(), [](unsigned char c) {
          return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        })) {
      return Fail(StatusError(13, "invalid metadata key \"" + key + "\""));
    }
    // By gRPC convention, keys ending in "-bin" carry binary values, so their bytes are not
    // limited to printable text.
    if (key.ends_with("-bin")) continue;
    for (const std::string& v : values) {
      // Allowed are the space up to "~"; tabs, line breaks and every byte of a non-ASCII character
      // are refused.
      if (!std::all_of(v.begin(), v.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; })) {
        return Fail(StatusError(13, "invalid metadata value for key \"" + key + "\""));
      }
    }
  }
  return {};
}

namespace {

// A generic stream on the call's own completion queue, one step at a time.
class Stream {
 public:
  Stream(const Context& ctx, const PreparedCall& call) : call_(call) {
    reg_ = BindContext(ctx, cc_);
    for (const auto& [k, vs] : call.outgoing) {
      for (const auto& v : vs) cc_.AddMetadata(k, v);
    }
  }
  // A call left part-way is cancelled and then finished, because gRPC may still write to st and
  // use rw_ until Finish completes. The queue must be shut down and drained before it is
  // destroyed, hence the empty loop.
  ~Stream() {
    if (started_ && !finished_) {
      cc_.TryCancel();
      grpc::Status st;
      rw_->Finish(&st, Tag());
      Wait();
    }
    cq_.Shutdown();
    void* tag;
    bool ok;
    while (cq_.Next(&tag, &ok)) {
    }
  }
  bool Start(const std::string& method) {
    grpc::GenericStub stub(call_.conn.channel);
    rw_ = stub.PrepareCall(&cc_, method, &cq_);
    if (!rw_) return false;
    rw_->StartCall(Tag());
    // Set before waiting, so that a call whose start fails is still finished, either by Finish or
    // by the destructor.
    started_ = true;
    return Wait();
  }
  // Waits until the write is complete, which keeps one operation pending at a time. False means
  // the call is broken; Finish then gives the reason.
  bool Write(const std::string& bytes) {
    grpc::Slice slice(bytes);
    grpc::ByteBuffer buf(&slice, 1);
    rw_->Write(buf, Tag());
    return Wait();
  }
  bool WritesDone() {
    rw_->WritesDone(Tag());
    return Wait();
  }
  // False ends the reading and can mean a normal end of stream as well as a failure; only the
  // status from Finish tells them apart. A message may arrive in several slices, which are joined
  // in order.
  bool Read(std::string& out) {
    grpc::ByteBuffer buf;
    rw_->Read(&buf, Tag());
    if (!Wait()) return false;
    std::vector<grpc::Slice> slices;
    out.clear();
    if (!buf.Dump(&slices).ok()) return false;
    for (const auto& s : slices) out.append(reinterpret_cast<const char*>(s.begin()), s.size());
    return true;
  }
  // Blocks until the server's status is in. Setting finished_ keeps the destructor from cancelling
  // and finishing the same call again.
  grpc::Status Finish() {
    grpc::Status st;
    rw_->Finish(&st, Tag());
    Wait();
    finished_ = true;
    return st;
  }
  grpc::ClientContext& context() { return cc_; }

 private:
  // Tags are just growing numbers, starting at 1, and are not dereferenced.
  void* Tag() { return reinterpret_cast<void*>(++tags_); }
  // There is one pending operation at a time, so the next event on the queue belongs to the step
  // just issued and its tag need not be compared.
  bool Wait() {
    void* tag;
    bool ok = false;
    if (!cq_.Next(&tag, &ok)) return false;
    return ok;
  }

  // Only a reference, so the PreparedCall has to outlive the stream.
  const PreparedCall& call_;
  grpc::ClientContext cc_;
  grpc::CompletionQueue cq_;
  std::unique_ptr<grpc::GenericClientAsyncReaderWriter> rw_;
  // Declared after cc_ and so destroyed before it: the registration is tied to cc_ and must not
  // outlast it.
  Context::Registration reg_;
  uintptr_t tags_ = 0;
  bool started_ = false;
  bool finished_ = false;
};

// Copies the text, since the string_refs point into memory of the call's context. Repeated keys
// are joined with commas: values "1" and "2" become "1,2". An empty map gives nullopt, and then no
// event is logged for it.
std::optional<std::map<std::string, std::string>> ToMap(const std::multimap<grpc::string_ref, grpc::string_ref>& md) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : md) {
    std::string key(k.data(), k.size());
    std::string val(v.data(), v.size());
    auto [it, fresh] = out.try_emplace(key, val);
    if (!fresh) it->second += "," + val;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

struct InvokeResult {
  api::GrpcResponseDto answer;
  std::optional<Error> error;
};

// Sends the messages, closes the sending side, and only then reads. Whatever goes wrong is kept in
// failure and turned into the answer's status at the end, so the caller gets the events up to that
// point.
InvokeResult Invoke(const Context& ctx, const PreparedCall& call, const std::string& type,
                    const std::vector<api::GrpcMessageDto>& messages) {
  EventCollector log;
  pb::DynamicMessageFactory factory(call.files->pool.get());
  const std::string path = call.FullName();
  std::optional<Error> failure;
  Stream stream(ctx, call);
  bool opened = false;
  // A failed step says only that something broke; Finish supplies the real status. Should that
  // status be OK, the step's name is used, as in "send message failed".
  auto fail_with_status = [&](std::string_view step) {
    grpc::Status st = stream.Finish();
    if (st.ok()) failure = Error(std::string(step) + " failed");
    else failure = FromStatus(st);
  };
  auto send_one = [&](const api::GrpcMessageDto& m) -> bool {
    auto msg = BuildRequestMessage(factory, call.method, m.payload.value_or(""));
    if (!msg) {
      failure = msg.error();
      return false;
    }
    auto enc = MarshalMessage(**msg, call.include_defaults);
    std::string wire;
    // If the JSON form cannot be made, the message is still encoded and sent but leaves no event
    // in the log.
    if (enc) {
      wire = enc->wire;
      log.Add(api::GrpcStreamEventType::kMessage, api::StreamEventDirectionType::kOutbound, enc->json, enc->wire);
    } else if (!(*msg)->SerializeToString(&wire)) {
      failure = Error("encode request message");
      return false;
    }
    // The call opens with the first message that could be built, so a malformed first payload
    // fails without reaching the server.
    if (!opened) {
      if (auto st = CheckMetadata(call.outgoing); !st) {
        failure = st.error();
        return false;
      }
      if (!stream.Start(path)) {
        fail_with_status("start call");
        return false;
      }
      opened = true;
    }
    if (!stream.Write(wire)) {
      fail_with_status("send message");
      return false;
    }
    return true;
  };
  auto receive = [&](bool many) -> void {
    std::string bytes;
    int received = 0;
    while (stream.Read(bytes)) {
      ++received;
      std::unique_ptr<pb::Message> resp(factory.GetPrototype(call.method->output_type())->New());
      if (!resp->ParseFromString(bytes)) {
        // The failure is set here and the status of the cancelled call is dropped, so the user
        // sees the decoding problem and not a cancellation.
        failure = StatusError(13, "decode response message: the bytes do not match " + call.method->output_type()->full_name());
        stream.context().TryCancel();
        (void)stream.Finish();
        return;
      }
      auto enc = MarshalMessage(*resp, call.include_defaults);
      if (!enc) {
        failure = enc.error();
        stream.context().TryCancel();
        (void)stream.Finish();
        return;
      }
      log.Add(api::GrpcStreamEventType::kMessage, api::StreamEventDirectionType::kInbound, enc->json, enc->wire);
      // Unary and client-streaming calls have one reply, so reading stops after it; server
      // streaming reads until the stream ends.
      if (!many) break;
    }
    grpc::Status st = stream.Finish();
    if (!st.ok()) failure = FromStatus(st);
    else if (received == 0) failure = StatusError(13, "the server sent no response message");
  };

  bool ok = true;
  if (type == api::GrpcMethodType::kClientStreaming) {
    for (const auto& m : messages) {
      if (!(ok = send_one(m))) break;
    }
  } else {
    // Unary and server-streaming calls send just the first message; ValidateRequest has already
    // made sure there is exactly one.
    ok = !messages.empty() && send_one(messages.front());
    if (messages.empty()) failure = Error("message payload is required");
  }
  if (ok) {
    if (!stream.WritesDone()) {
      fail_with_status("half-close");
    } else {
      receive(type == api::GrpcMethodType::kServerStreaming);
    }
  }

  InvokeResult out;
  // A call that was never opened has no metadata to ask for.
  if (opened) {
    out.answer.metadata = ToMap(stream.context().GetServerInitialMetadata());
    out.answer.trailers = ToMap(stream.context().GetServerTrailingMetadata());
  }
  // Read after the call has ended, so these events follow the messages. A successful unary call
  // with both kinds logs MESSAGE, MESSAGE, METADATA, TRAILERS, COMPLETE.
  if (out.answer.metadata) log.Add(api::GrpcStreamEventType::kMetadata, api::StreamEventDirectionType::kInbound);
  if (out.answer.trailers) log.Add(api::GrpcStreamEventType::kTrailers, api::StreamEventDirectionType::kInbound);
  api::GrpcResponseStatusDto status{.code = 0, .message = ""};
  if (failure) {
    // A failure that carries a gRPC status keeps its code and message; others, such as an
    // unreadable payload, are reported under kStatusUnknown with their own text.
    auto st = failure->Find<GrpcStatus>();
    status.code = st ? st->code : kStatusUnknown;
    status.message = st ? st->message : failure->message();
    log.Add(api::GrpcStreamEventType::kError, api::StreamEventDirectionType::kInbound, *status.message);
  } else {
    log.Add(api::GrpcStreamEventType::kComplete, api::StreamEventDirectionType::kInbound);
  }
  out.answer.status = status;
  if (!log.events().empty()) out.answer.events = std::move(log.events());
  out.answer.size = log.total();
  out.error = failure;
  return out;
}

}  // namespace

Result<api::GrpcResponseDto> GrpcService::SendGrpcRequest(const Context& ctx, const api::GrpcRequestDto& request) const {
  api::GrpcRequestDto r = request;
  ApplyGrpcRequestDefaults(r);
  if (auto st = ApplyParams(ctx, r); !st) return Fail(SendError(st.error().message()));
  // Both scripts start as not enabled, which is what the answer shows when there is no script
  // service.
  api::ScriptsExecutionDto scripts{.post = api::ScriptExecutionDto{.enabled = false},
                                   .pre = api::ScriptExecutionDto{.enabled = false}};
  if (scripts_) {
    // The pre-script sees parameters already replaced and may change the request. Validation and
    // the choice of messages come after it, so they apply to what it left.
    GrpcPreScriptResult pre = scripts_->ExecutePreScript(ctx, r);
    pre.ApplyToRequest(r);
    scripts.pre = std::move(pre.executionResult);
  }
  if (auto st = ValidateRequest(r); !st) return Fail(SendError(st.error().message()));
  const std::string type = r.method->type->str();
  ZEVU_ASSIGN_OR_RETURN(PreparedCall call, PrepareCall(ctx, r));
  const std::vector<api::GrpcMessageDto> messages = EnabledMessages(r.messages);
  // The duration covers Invoke alone; PrepareCall and both scripts lie outside it.
  const auto start = std::chrono::steady_clock::now();
  InvokeResult result = Invoke(ctx, call, type, messages);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  api::GrpcResponseDto answer = std::move(result.answer);
  answer.duration = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  // A failed call is logged but not returned as an error: the answer already holds its status, and
  // the post-script still runs on it.
  if (result.error) {
    logger_.Warn("gRPC SendGrpcRequest: call finished with error",
                 {log::F("service", *r.method->serviceName), log::F("method", *r.method->name),
                  log::Err(*result.error)});
  }
  if (scripts_) {
    GrpcPostScriptResult post = scripts_->ExecutePostScript(ctx, r, answer);
    post.ApplyToResponse(answer);
    scripts.post = std::move(post.executionResult);
  }
  answer.scripts = std::move(scripts);
  return answer;
}

Result<std::vector<api::GrpcMethodDto>> GrpcService::ListMethodsFromURL(const Context& ctx, std::string_view url) const {
  // No user settings exist for a plain listing, so only a connection timeout of 10 seconds is set
  // and the other settings stay unset.
  api::GrpcRequestSettingsDto settings{.connectionTimeoutMs = 10000};
  auto conn = Dial(ctx, url, &settings);
  if (!conn) return Fail(MapDialError(conn.error()));
  return ListReflectionMethods(conn->ctx, *conn);
}

}  // namespace zevu::grpc_run

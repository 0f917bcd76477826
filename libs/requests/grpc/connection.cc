/*
 * Opens the channel for a call and asks a server's reflection service which files and methods it
 * has. Dial yields a Connection, and the reflection functions run over it, one stream for each
 * question. Errors keep the server's status on the way up, because that status decides whether
 * v1alpha is tried after v1; they are classified only in the outer functions. To resolve a method,
 * the fetched files are built into a descriptor pool that is handed to the caller along with the
 * method.
 */
#include "libs/requests/grpc/connection.h"

#include <grpc/grpc.h>
#include <grpcpp/client_context.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/tls_certificate_verifier.h>
#include <grpcpp/security/tls_credentials_options.h>
#include <grpcpp/support/channel_arguments.h>

#include <map>

#include "grpc/reflection/v1/reflection.grpc.pb.h"
#include "grpc/reflection/v1alpha/reflection.grpc.pb.h"
#include "libs/requests/grpc/endpoint.h"
#include "libs/requests/grpc/errors.h"
#include "libs/requests/grpc/proto.h"

namespace zevu::grpc_run {
namespace pb = google::protobuf;

// Both flags are optional and absence has a meaning: without tlsEnabled the channel is plaintext,
// while an absent verification flag keeps verification on, as only an explicit false turns it off.
std::shared_ptr<grpc::ChannelCredentials> TransportCredentials(const api::GrpcRequestSettingsDto& settings) {
  if (settings.tlsEnabled != true) return grpc::InsecureChannelCredentials();
  if (settings.serverCertificateVerificationEnabled == false) {
    // The user's own choice for this request: no check of the chain or
    // of the name.
    grpc::experimental::TlsChannelCredentialsOptions options;
    options.set_verify_server_certs(false);
    options.set_check_call_host(false);
    options.set_certificate_verifier(std::make_shared<grpc::experimental::NoOpCertificateVerifier>());
    return grpc::experimental::TlsCredentials(options);
  }
  // Empty options mean gRPC's default root certificates and no client certificate.
  return grpc::SslCredentials(grpc::SslCredentialsOptions());
}

// Creating a channel does not connect it, so an unreachable server shows up in the first call and
// not here. After the resolution only ep.settings is read, not the pointer passed in.
Result<Connection> Dial(const Context& ctx, std::string_view target, const api::GrpcRequestSettingsDto* settings) {
  ZEVU_ASSIGN_OR_RETURN(Endpoint ep, ResolveGrpcEndpoint(target, settings));
  grpc::ChannelArguments args;
  const int32_t limit = MaxMessageBytes(ep.settings);
  // Set in both directions; without this gRPC's own 4 MB default would limit received messages.
  args.SetMaxReceiveMessageSize(limit);
  args.SetMaxSendMessageSize(limit);
  if (ep.settings.tlsEnabled == true && ep.settings.serverNameOverride && !ep.settings.serverNameOverride->empty()) {
    args.SetSslTargetNameOverride(*ep.settings.serverNameOverride);
  }
  // Changes only the authority the server is shown; ep.target still decides where the connection
  // goes.
  if (ep.settings.authority && !ep.settings.authority->empty()) {
    args.SetString(GRPC_ARG_DEFAULT_AUTHORITY, *ep.settings.authority);
  }
  // Every call has a connection of its own.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  Connection out;
  out.target = ep.target;
  // A value of 5000 gives a context that ends 5 seconds from here, so time spent connecting during
  // the lookup counts too. An absent, zero or negative value passes ctx on unchanged.
  out.ctx = ep.settings.connectionTimeoutMs.value_or(0) > 0
                ? ctx.WithTimeout(std::chrono::milliseconds(*ep.settings.connectionTimeoutMs))
                : ctx;
  out.channel = grpc::CreateCustomChannel(ep.target, TransportCredentials(ep.settings), args);
  if (!out.channel) return Fail("dial " + ep.target + ": the channel could not be made");
  return out;
}

Context::Registration BindContext(const Context& ctx, grpc::ClientContext& cc) {
  // The time left is carried over to the system clock that gRPC is given here: with 3 seconds left
  // the deadline is now plus 3 seconds. A deadline already past gives a negative remainder, and
  // the call expires at once.
  if (auto d = ctx.Deadline()) {
    auto left = *d - Context::Clock::now();
    cc.set_deadline(std::chrono::system_clock::now() +
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(left));
  }
  // The callback holds cc by reference, so the registration must go before cc does. Declare it
  // after cc, as Exchange does.
  return ctx.OnDone([&cc] { cc.TryCancel(); });
}

Error FromStatus(const grpc::Status& status) {
  return StatusError(static_cast<int>(status.error_code()), status.error_message());
}

namespace {

// The two protocol versions generate unrelated C++ types with the same accessors; these traits let
// the templates below serve both.
struct V1 {
  using Service = grpc::reflection::v1::ServerReflection;
  using Request = grpc::reflection::v1::ServerReflectionRequest;
  using Response = grpc::reflection::v1::ServerReflectionResponse;
};
struct V1Alpha {
  using Service = grpc::reflection::v1alpha::ServerReflection;
  using Request = grpc::reflection::v1alpha::ServerReflectionRequest;
  using Response = grpc::reflection::v1alpha::ServerReflectionResponse;
};

// One request and its response on a fresh reflection stream; the request
// side is closed before returning.
template <class V>
Result<typename V::Response> Exchange(const Context& ctx, const Connection& conn, const typename V::Request& req) {
  auto stub = V::Service::NewStub(conn.channel);
  grpc::ClientContext cc;
  auto reg = BindContext(ctx, cc);
  auto stream = stub->ServerReflectionInfo(&cc);
  if (!stream) return Fail("start reflection stream: no stream");
  // A failed Write or Read says only that the stream broke; Finish tells why. It is called at most
  // once for a stream, so each path out uses either this or the Finish at the end.
  auto finish = [&](std::string_view step) -> Error {
    stream->WritesDone();
    grpc::Status st = stream->Finish();
    // When ctx ends, BindContext cancels the call and gRPC reports CANCELLED; the context's own
    // error says whether it was a timeout or a cancellation.
    if (ctx.Done() && st.error_code() == grpc::StatusCode::CANCELLED) return Wrap(step, *ctx.Err());
    // An OK status without the awaited answer is still a failure for the caller.
    if (st.ok()) return Error(std::string(step) + ": stream ended");
    return Wrap(step, FromStatus(st));
  };
  if (!stream->Write(req)) return Fail(finish("send reflection request"));
  typename V::Response resp;
  if (!stream->Read(&resp)) return Fail(finish("receive reflection response"));
  stream->WritesDone();
  // Cancelling also keeps Finish from waiting for the server to end its side. Its status is
  // ignored because the answer is already in hand.
  cc.TryCancel();  // one answer is all we wait for
  (void)stream->Finish();
  return resp;
}

template <class V>
Result<std::vector<pb::FileDescriptorProto>> FetchFiles(const Context& ctx, const Connection& conn,
                                                        const std::string& symbol) {
  typename V::Request req;
  req.set_file_containing_symbol(symbol);
  ZEVU_ASSIGN_OR_RETURN(auto resp, Exchange<V>(ctx, conn, req));
  if (resp.has_error_response()) {
    // An error inside the response becomes "not found" whatever its code, so it does not lead to a
    // second try over v1alpha; only the status of the call itself can.
    return Fail(StatusError(kStatusNotFound, "reflection error: " + resp.error_response().error_message()));
  }
  if (!resp.has_file_descriptor_response()) return Fail("unexpected reflection response type");
  std::vector<pb::FileDescriptorProto> out;
  for (const std::string& bytes : resp.file_descriptor_response().file_descriptor_proto()) {
    pb::FileDescriptorProto fd;
    if (!fd.ParseFromString(bytes)) return Fail("unmarshal file descriptor: the bytes are no file descriptor");
    out.push_back(std::move(fd));
  }
  return out;
}

template <class V>
Result<std::vector<std::string>> ListServices(const Context& ctx, const Connection& conn) {
  typename V::Request req;
  // Setting this field selects the kind of question, as the request is a oneof.
  req.set_list_services("*");
  ZEVU_ASSIGN_OR_RETURN(auto resp, Exchange<V>(ctx, conn, req));
  if (resp.has_error_response()) {
    // Unlike in FetchFiles, the server's code is kept, so an "unimplemented" given here also leads
    // to v1alpha.
    return Fail(StatusError(resp.error_response().error_code(),
                            "reflection error: " + resp.error_response().error_message()));
  }
  if (!resp.has_list_services_response()) return Fail("unexpected reflection response type");
  std::vector<std::string> out;
  for (const auto& s : resp.list_services_response().service()) out.push_back(s.name());
  return out;
}

bool Unimplemented(const Error& err) {
  auto st = FindStatus(err);
  return st && st->code == kStatusUnimplemented;
}

void SanitizeMessage(pb::DescriptorProto& m) {
  for (auto& f : *m.mutable_field()) {
    if (f.label() == pb::FieldDescriptorProto::LABEL_REQUIRED) f.set_label(pb::FieldDescriptorProto::LABEL_OPTIONAL);
  }
  for (auto& n : *m.mutable_nested_type()) SanitizeMessage(n);
}

}  // namespace

// DescriptorPool refuses a proto3 file with required fields, so the labels are relaxed before
// building. Nested messages are reached by recursion; files of another syntax keep their labels.
void SanitizeProto3RequiredLabels(pb::FileDescriptorProto& file) {
  if (file.syntax() != "proto3") return;
  for (auto& m : *file.mutable_message_type()) SanitizeMessage(m);
}

Result<std::vector<pb::FileDescriptorProto>> FetchFileDescriptorProtos(const Context& ctx, const Connection& conn,
                                                                      const std::string& symbol) {
  auto v1 = FetchFiles<V1>(ctx, conn, symbol);
  // Other failures are returned as they are: asking again over v1alpha would hide the first cause.
  if (v1 || !Unimplemented(v1.error())) return v1;
  return FetchFiles<V1Alpha>(ctx, conn, symbol);
}

// The returned method belongs to the pool in `files`, so the caller must hold `files` as long as
// it uses the pointer. `files` is set only on success.
Result<const pb::MethodDescriptor*> ResolveMethodDescriptor(const Context& ctx, const Connection& conn,
                                                            const std::string& service, const std::string& method,
                                                            std::shared_ptr<CompiledFiles>& files) {
  auto fetched = FetchFileDescriptorProtos(ctx, conn, service);
  if (!fetched) return Fail(MapReflectionError(Wrap("fetch descriptors for " + service, fetched.error())));
  auto compiled = std::make_shared<CompiledFiles>();
  compiled->pool = std::make_unique<pb::DescriptorPool>();
  // Files in any order: each is built once its imports are.
  std::map<std::string, pb::FileDescriptorProto> pending;
  for (auto& fd : *fetched) {
    SanitizeProto3RequiredLabels(fd);
    pending[fd.name()] = std::move(fd);
  }
  struct Collector : pb::DescriptorPool::ErrorCollector {
    std::string text;
    void AddError(const std::string& file, const std::string& element, const pb::Message*, ErrorLocation,
                  const std::string& message) override {
      // Keeps the first error only, since later ones often just follow from it.
      if (text.empty()) text = file + ": " + (element.empty() ? "" : element + ": ") + message;
    }
  } errors;
  std::function<bool(const std::string&)> build = [&](const std::string& name) -> bool {
    if (compiled->pool->FindFileByName(name) != nullptr) return true;
    auto it = pending.find(name);
    // The pool starts empty, so even the standard google/protobuf imports must come from the
    // server.
    if (it == pending.end()) {
      errors.text = "import " + name + " was not sent with the other files";
      return false;
    }
    pb::FileDescriptorProto fd = std::move(it->second);
    // Erased before its imports are built, so a cycle ends: if a imports b and b imports a, the
    // second look for a finds it neither in the pool nor here and fails. `name` may be this
    // entry's key, so it must not be read after this line.
    pending.erase(it);
    for (const std::string& dep : fd.dependency()) {
      if (!build(dep)) return false;
    }
    return compiled->pool->BuildFileCollectingErrors(fd, &errors) != nullptr;
  };
  // Each successful round takes at least its first file out of `pending`, so the loop ends.
  while (!pending.empty()) {
    if (!build(pending.begin()->first)) {
      return Fail(MapReflectionError(Wrap("build descriptors for " + service, Error(errors.text))));
    }
  }
  const pb::ServiceDescriptor* svc = compiled->pool->FindServiceByName(service);
  if (svc == nullptr) {
    // Tells a name that exists as something else, such as a message, from one that is absent.
    if (compiled->pool->FindFileContainingSymbol(service) != nullptr) return Fail(service + " is not a service");
    return Fail(MapReflectionError(Wrap("resolve service " + service, Error("symbol not found: " + service))));
  }
  const pb::MethodDescriptor* md = svc->FindMethodByName(method);
  if (md == nullptr) return Fail("method " + method + " not found in service " + service);
  files = std::move(compiled);
  return md;
}

// Reads the methods straight from the raw descriptors without building a pool, so imports need not
// resolve for a listing.
Result<std::vector<api::GrpcMethodDto>> ListReflectionMethods(const Context& ctx, const Connection& conn) {
  auto names = ListServices<V1>(ctx, conn);
  if (!names && Unimplemented(names.error())) names = ListServices<V1Alpha>(ctx, conn);
  if (!names) {
    // The list request's own status, without the steps' texts.
    Error e = names.error();
    if (const GrpcStatus* st = e.Find<GrpcStatus>()) e = StatusError(st->code, st->message);
    return Fail(MapReflectionError(e));
  }
  std::map<std::string, pb::FileDescriptorProto> files;
  for (const std::string& name : *names) {
    if (name.starts_with("grpc.reflection")) continue;
    auto fetched = FetchFileDescriptorProtos(ctx, conn, name);
    if (!fetched) return Fail(MapReflectionError(Wrap("fetch descriptors for " + name, fetched.error())));
    // Keyed by file name, as one file may come back for several services and would otherwise list
    // its methods twice.
    for (auto& fd : *fetched) files[fd.name()] = std::move(fd);
  }
  std::vector<api::GrpcMethodDto> out;
  for (const auto& [_, fd] : files) {
    for (const auto& svc : fd.service()) {
      // Package "a.b" and service "S" give "a.b.S"; without a package the name has no leading dot.
      const std::string svc_name = fd.package().empty() ? svc.name() : fd.package() + "." + svc.name();
      for (const auto& m : svc.method()) {
        out.push_back(api::GrpcMethodDto{.name = m.name(), .serviceName = svc_name,
                                         .type = MethodType(m.client_streaming(), m.server_streaming())});
      }
    }
  }
  // The map is ordered by file name, which says nothing about the order of services.
  SortMethods(out);
  return out;
}

}  // namespace zevu::grpc_run

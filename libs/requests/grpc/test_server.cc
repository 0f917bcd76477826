/*
 * Runs an in-process gRPC server on a loopback port, with an echo service whose behaviour is
 * steered by the text of the notes it gets and, on request, a reflection service. The TestServer
 * constructor picks credentials, flow control and services, then starts the server and learns its
 * port. Each echo handler adds its metadata first and then answers, streams, or holds the call
 * until it is cancelled. Handlers share no state of their own, so calls can run side by side. The
 * destructor shuts the server down with a deadline, which also frees held calls.
 */
#include "libs/requests/grpc/test_server.h"

#include <grpcpp/grpcpp.h>
#include <grpcpp/security/server_credentials.h>

#include <set>
#include <stdexcept>
#include <thread>

#include "echo.grpc.pb.h"
#include "grpc/reflection/v1/reflection.grpc.pb.h"
#include "grpc/reflection/v1alpha/reflection.grpc.pb.h"
#include "libs/common/tls/tls_server.h"

namespace zevu::grpc_run::testing {
// Named, not anonymous: the server's record holds them.
namespace echo_server {

namespace pb = google::protobuf;
using grpc::ServerContext;
using grpc::Status;
using zevu::test::Note;

// Has to run before a handler's first write, because the headers leave with it. gRPC delivers
// metadata keys in lower case, so "X-Trace" matches here. Keys and values are not null-terminated
// and are copied by length.
void EchoMetadata(ServerContext* c, std::string_view served_by) {
  for (const auto& [k, v] : c->client_metadata()) {
    std::string key(k.data(), k.size());
    if (key == "x-trace" || key == "authorization") c->AddInitialMetadata("echo-" + key, std::string(v.data(), v.size()));
  }
  c->AddTrailingMetadata("served-by", std::string(served_by));
}

// Until the client cancels or the server shuts down.
void WaitForCancel(ServerContext* c) {
  while (!c->IsCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

class Echo final : public zevu::test::Echo::Service {
  Status Unary(ServerContext* c, const Note* in, Note* out) override {
    EchoMetadata(c, "unary");
    // The metadata is already set at this point, so a refused call carries the trailer too.
    if (in->text() == "fail") return Status(grpc::StatusCode::FAILED_PRECONDITION, "told to fail");
    *out = *in;
    out->set_count(in->count() + 1);
    return Status::OK;
  }
  Status Split(ServerContext* c, const Note* in, grpc::ServerWriter<Note>* w) override {
    EchoMetadata(c, "split");
    if (in->text() == "missing") return Status(grpc::StatusCode::NOT_FOUND, "no note called missing");
    // Text "a" with count 2 gives "a-0" and "a-1", numbered 0 and 1; a count of 0 or less writes
    // nothing.
    for (int i = 0; i < in->count(); ++i) {
      Note n;
      n.set_text(in->text() + "-" + std::to_string(i));
      n.set_count(i);
      w->Write(n);
    }
    // The wait comes after the notes, so the client has them while the stream stays open. It
    // occupies a server thread until the call is cancelled.
    if (in->text() == "hold") WaitForCancel(c);
    return Status::OK;
  }
  Status Join(ServerContext* c, grpc::ServerReader<Note>* r, Note* out) override {
    EchoMetadata(c, "join");
    Note n;
    std::string joined;
    int count = 0;
    while (r->Read(&n)) {
      // The count is raised after the test, so the first note gets no "+". No notes at all give an
      // empty text and count 0.
      joined += (count++ ? "+" : "") + n.text();
    }
    out->set_text(joined);
    out->set_count(count);
    return Status::OK;
  }
  Status Chat(ServerContext* c, grpc::ServerReaderWriter<Note, Note>* s) override {
    EchoMetadata(c, "chat");
    Note n;
    // Read turns false when the client closes its sending side or the call is cancelled; either
    // one ends the handler.
    while (s->Read(&n)) {
      if (n.text() == "stall") {
        // Reads nothing more: the client's writes back up.
        WaitForCancel(c);
        return Status(grpc::StatusCode::CANCELLED, "stalled");
      }
      s->Write(n);
    }
    return Status::OK;
  }
};

// Server reflection over the program's own compiled-in descriptors; the
// same for both versions.
template <class Base, class Req, class Resp>
class ReflectionService final : public Base {
 public:
  explicit ReflectionService(std::vector<std::string> services) : services_(std::move(services)) {}
  Status ServerReflectionInfo(ServerContext*, grpc::ServerReaderWriter<Resp, Req>* stream) override {
    Req req;
    while (stream->Read(&req)) {
      Resp resp;
      resp.set_valid_host(req.host());
      *resp.mutable_original_request() = req;
      // The names are those given to the constructor and are not checked against what the server
      // has registered.
      if (req.message_request_case() == Req::kListServices) {
        for (const auto& s : services_) resp.mutable_list_services_response()->add_service()->set_name(s);
      } else if (req.message_request_case() == Req::kFileContainingSymbol) {
        const pb::FileDescriptor* f = pb::DescriptorPool::generated_pool()->FindFileContainingSymbol(req.file_containing_symbol());
        if (f == nullptr) {
          resp.mutable_error_response()->set_error_code(static_cast<int>(grpc::StatusCode::NOT_FOUND));
          resp.mutable_error_response()->set_error_message("Symbol not found: " + req.file_containing_symbol());
        } else {
          // The set is new for each request, so every answer carries the file with all its
          // imports, whatever was sent earlier on the stream.
          std::set<std::string> seen;
          AddFile(f, seen, resp);
        }
      } else {
        resp.mutable_error_response()->set_error_code(static_cast<int>(grpc::StatusCode::UNIMPLEMENTED));
        resp.mutable_error_response()->set_error_message("not served here");
      }
      if (!stream->Write(resp)) break;
    }
    return Status::OK;
  }

 private:
  static void AddFile(const pb::FileDescriptor* f, std::set<std::string>& seen, Resp& resp) {
    // Stops at a file already added, so shared imports go out once. If A imports B and C and both
    // import D, the order is A, B, D, C.
    if (!seen.insert(f->name()).second) return;
    pb::FileDescriptorProto fd;
    f->CopyTo(&fd);
    resp.mutable_file_descriptor_response()->add_file_descriptor_proto(fd.SerializeAsString());
    for (int i = 0; i < f->dependency_count(); ++i) AddFile(f->dependency(i), seen, resp);
  }
  std::vector<std::string> services_;
};

using V1Reflection = ReflectionService<grpc::reflection::v1::ServerReflection::Service,
                                       grpc::reflection::v1::ServerReflectionRequest,
                                       grpc::reflection::v1::ServerReflectionResponse>;
using V1AlphaReflection = ReflectionService<grpc::reflection::v1alpha::ServerReflection::Service,
                                            grpc::reflection::v1alpha::ServerReflectionRequest,
                                            grpc::reflection::v1alpha::ServerReflectionResponse>;

}  // namespace echo_server

using echo_server::Echo;
using echo_server::V1AlphaReflection;
using echo_server::V1Reflection;

struct TestServer::Impl {
  Echo echo;
  std::unique_ptr<grpc::Service> reflection;
  // Declared after the services so that it is destroyed before them: the builder is given plain
  // pointers to both, and the server uses them as long as it lives.
  std::unique_ptr<grpc::Server> server;
  int port = 0;
};

TestServer::TestServer(ServerOptions o) : impl_(std::make_unique<Impl>()) {
  grpc::ServerBuilder builder;
  std::shared_ptr<grpc::ServerCredentials> creds = grpc::InsecureServerCredentials();
  if (o.tls) {
    auto cert = tls::testing::IssueServerCert({"127.0.0.1", "localhost"});
    grpc::SslServerCredentialsOptions ssl;
    ssl.pem_key_cert_pairs.push_back({cert.key_pem, cert.cert_pem});
    creds = grpc::SslServerCredentials(ssl);
  }
  // Port 0 lets the system choose a free one. The number is written through this pointer during
  // BuildAndStart, so it is valid only after that call.
  builder.AddListeningPort("127.0.0.1:0", creds, &impl_->port);
  if (o.tight_flow_control) {
    builder.AddChannelArgument(GRPC_ARG_HTTP2_BDP_PROBE, 0);
    builder.AddChannelArgument(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, 65535);
  }
  builder.RegisterService(&impl_->echo);
  if (o.reflection == Reflection::kV1) {
    impl_->reflection = std::make_unique<V1Reflection>(
        std::vector<std::string>{"zevu.test.Echo", "grpc.reflection.v1.ServerReflection"});
  } else if (o.reflection == Reflection::kV1Alpha) {
    impl_->reflection = std::make_unique<V1AlphaReflection>(
        std::vector<std::string>{"zevu.test.Echo", "grpc.reflection.v1alpha.ServerReflection"});
  }
  if (impl_->reflection) builder.RegisterService(impl_->reflection.get());
  impl_->server = builder.BuildAndStart();
  if (!impl_->server || impl_->port == 0) throw std::runtime_error("the gRPC test server did not start");
}

TestServer::~TestServer() {
  // After two seconds the calls still open are cancelled, which releases handlers sitting in
  // WaitForCancel. Without a deadline the shutdown would wait for them.
  if (impl_->server) impl_->server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
}

int TestServer::port() const { return impl_->port; }

}  // namespace zevu::grpc_run::testing

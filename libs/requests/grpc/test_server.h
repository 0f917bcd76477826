// gRPC test servers of our own (grpc++) for the peer tests: the Echo
// service of testdata/echo.proto, with server reflection in version v1
// alpha only, v1 only, or none; plaintext or TLS, on a free loopback port.
// Every reply carries the request's "x-trace" and "authorization" metadata
// back as "echo-…" header metadata, and a "served-by" trailer.
//
// Beyond echo.proto's rules: Split of the text "missing" fails with
// NOT_FOUND "no note called missing"; Split of "hold" keeps the stream open
// after its notes until the client cancels; a Chat note "stall" makes the
// server stop reading (the client's writes back up) until the client
// cancels.
#pragma once

#include <memory>
#include <string>

namespace zevu::grpc_run::testing {

enum class Reflection { kNone, kV1Alpha, kV1 };

struct ServerOptions {
  Reflection reflection = Reflection::kNone;
  bool tls = false;  // a certificate of the test CA for 127.0.0.1 and localhost
  // No window growth: a stream takes about 64 KiB more than the server
  // has read (so that a stalled server backs up small writes too).
  bool tight_flow_control = false;
};

class TestServer {
 public:
  // Fails the calling test (it throws) when the server does not start.
  explicit TestServer(ServerOptions options);
  ~TestServer();
  int port() const;
  std::string target() const { return "127.0.0.1:" + std::to_string(port()); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zevu::grpc_run::testing

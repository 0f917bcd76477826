// Test helpers: certificates issued at run time by the fixture CA, and a TLS
// server on a loopback port chosen by the system.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/common/tls/client_tls.h"

namespace zevu::tls::testing {

std::string TestData(std::string_view name);

struct IssuedCert {
  std::string cert_pem;
  std::string key_pem;
};

// A server certificate for the DNS names and IP literals, issued by the
// fixture CA (testdata/ca.pem) or, with `untrusted`, by a fresh CA nobody
// trusts.
IssuedCert IssueServerCert(const std::vector<std::string>& names, bool untrusted = false);

struct ServerOptions {
  IssuedCert cert;
  // Ask for a client certificate issued by the fixture CA and refuse the
  // handshake without one.
  bool require_client_cert = false;
  // What the server writes after the handshake.
  std::string answer = "ok";
};

// Accepts TLS connections on 127.0.0.1 until destroyed; answers "ok" after
// each handshake and records the client certificate's common name.
class TlsServer {
 public:
  explicit TlsServer(ServerOptions options);
  ~TlsServer();
  uint16_t port() const { return port_; }
  std::vector<std::string> client_names();

 private:
  void Serve();
  void* ctx_ = nullptr;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<std::string> client_names_;
  std::thread thread_;
  std::string answer_;
};

// Connects to 127.0.0.1:port with the description, dialling `host` (SNI and
// the host-name check), and reads the server's answer. The error says why
// the handshake failed, with OpenSSL's verification text when the
// certificate was refused.
Result<std::string> Handshake(const ClientTLSConfig& config, std::string_view host, uint16_t port);

}  // namespace zevu::tls::testing

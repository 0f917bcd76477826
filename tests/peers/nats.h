// nats-server on loopback with JetStream, plain or with TLS.
#pragma once

#include "tests/peers/peer.h"

namespace zevu::peers {

struct NatsOptions {
  bool tls = false;              // clients must speak TLS (the test CA's server certificate)
  bool tls_client_auth = false;  // ... and show a certificate of the test CA (tlsverify)
  bool jetstream = true;
  int port = 0;      // the client port to listen on; 0: one the server picks
  std::string user;  // user and password clients must give; none when empty
  std::string password;
  Duration timeout{30000};
};

struct Nats : Peer {
  std::string host;      // "127.0.0.1"
  int port = 0;          // client port without TLS (0 with options.tls)
  int tls_port = 0;      // client port that requires TLS (0 without options.tls)
  int monitor_port = 0;  // HTTP monitoring: /varz, /jsz, /healthz
  std::string user;
  std::string password;
  TlsFiles tls;  // when options.tls
  // "nats://127.0.0.1:P" or "tls://127.0.0.1:P".
  std::string Url() const;
};

// Starts nats-server on ports it picks itself (reported in its ports file)
// and waits for its INFO greeting (and TLS handshake) on the client port
// and for /healthz (JetStream included) on the monitoring port.
Nats StartNats(const NatsOptions& options = {});

}  // namespace zevu::peers

// redis-server on loopback, plain and with TLS.
#pragma once

#include "tests/peers/peer.h"

namespace zevu::peers {

struct RedisOptions {
  bool tls = false;               // also serve TLS on tls_port (the test CA's server certificate)
  bool tls_client_auth = false;   // TLS clients must show a certificate of the test CA
  std::string password;           // requirepass (the default user's password); none when empty
  std::vector<std::string> args;  // more redis-server arguments, e.g. {"--maxmemory", "10mb"}
  Duration timeout{30000};
};

struct Redis : Peer {
  std::string host;  // "127.0.0.1"
  int port = 0;      // RESP without TLS
  int tls_port = 0;  // RESP over TLS, when options.tls
  std::string password;
  TlsFiles tls;  // when options.tls
};

// Starts redis-server (no persistence) and waits until PING answers PONG on
// each port.
Redis StartRedis(const RedisOptions& options = {});

}  // namespace zevu::peers

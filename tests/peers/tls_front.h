// stunnel as a TLS front for a server that has no TLS of its own.
#pragma once

#include "tests/peers/peer.h"

namespace zevu::peers {

struct TlsFrontOptions {
  int target_port = 0;       // plain TCP on 127.0.0.1 that the front forwards to
  bool client_auth = false;  // clients must show a certificate of the test CA
  Duration timeout{30000};
};

struct TlsFront : Peer {
  std::string host;  // "127.0.0.1"
  int tls_port = 0;  // TLS with the test CA's server certificate
  int target_port = 0;
  TlsFiles tls;
};

// Starts stunnel (foreground) in front of options.target_port and waits
// until a TLS handshake on tls_port succeeds.
TlsFront StartTlsFront(const TlsFrontOptions& options);

}  // namespace zevu::peers

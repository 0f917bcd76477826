// A WebSocket server of our own on loopback (ws_fake.js: npm ws under
// Node), for the live-session tests: an echo server that obeys commands
// sent as text ("!binary HEX", "!large N", "!close CODE REASON", "!drop",
// "!headers", "!stall", "!count"); handshakes on /refuse are refused (403),
// those on /slow never answered.
#pragma once

#include <string>

#include "tests/peers/peer.h"

namespace zevu::fakes {

struct WsFakeOptions {
  bool tls = false;  // wss with the test CA's server certificate (peers::TestTls())
  peers::Duration timeout{30000};
};

struct WsFake : peers::Peer {
  std::string host = "127.0.0.1";
  int port = 0;
  bool tls = false;
  // "ws://<host>:<port><path>" ("wss://" with TLS).
  std::string Url(const std::string& path = "/") const;
  // The handshakes so far as a JSON list of {path, headers: [[name, value],
  // ...], protocol}; throws peers::StartError when the fake does not answer.
  std::string Log() const;
};

WsFake StartWsFake(const WsFakeOptions& options = {});

}  // namespace zevu::fakes

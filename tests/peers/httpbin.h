// httpbin (python3-httpbin) on loopback: an HTTP server that echoes
// requests and answers with chosen statuses, delays, redirects, bodies.
#pragma once

#include <string_view>

#include "tests/peers/peer.h"

namespace zevu::peers {

struct HttpbinOptions {
  Duration timeout{30000};
};

struct Httpbin : Peer {
  std::string host;  // "127.0.0.1"
  int port = 0;
  // "http://127.0.0.1:P" + path.
  std::string Url(std::string_view path = "/") const;
};

// Starts httpbin under /usr/bin/python3 on a port the kernel picks, and
// waits until GET /get answers 200.
Httpbin StartHttpbin(const HttpbinOptions& options = {});

}  // namespace zevu::peers

// A WebSocket client connection (Beast), shared by the live sessions: the
// plain WebSocket sessions, the Socket.IO client's websocket transport and
// the GraphQL subscription client.
//
//   auto conn = live::WsConnection::Open(ctx, {.url = "wss://echo.example/ws",
//                                              .headers = {{"Authorization", "Bearer t"}},
//                                              .handshake_timeout = 5s});
//   if (!conn) return conn.error();
//   (void)(*conn)->Send({.binary = false, .data = "hello"});
//   while (auto m = (*conn)->Read(ctx)) Use(*m);   // until the peer closes, Close, or ctx ends
//
// Writes never block the caller on the network: Send queues the message and
// the connection's own writer puts it on the wire, one at a time, in the
// order of the calls. A peer that stops reading fills the queue (Send then
// fails at once) and a write that does not finish within write_timeout
// ends the connection; no lock is held while the network is written.
//
// Thread-safe: Read from one thread at a time, Send and Close from any.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"

namespace zevu::live {

struct WsOptions {
  // "ws://" or "wss://" (also "http://" and "https://" for the same), with
  // host, optional port, path and query.
  std::string url;
  // Extra handshake headers, sent in this order (a later one of the same
  // name is sent as well: the caller merges).
  std::vector<std::pair<std::string, std::string>> headers;
  // Offered in Sec-WebSocket-Protocol, in this order (none: no header).
  std::vector<std::string> subprotocols;
  // false: any server certificate is accepted (the user's own choice).
  bool verify_certificate = true;
  // DER certificates that are the only trusted roots for wss (empty: the
  // system's).
  std::vector<std::string> trusted_roots;
  // The opening handshake (name lookup, TCP, TLS and the HTTP upgrade)
  // must end within this; zero: only the context given to Open bounds it.
  std::chrono::milliseconds handshake_timeout{0};
  // A larger incoming message ends the connection (Read fails).
  size_t max_message_bytes = 32768;
  // A write that takes longer ends the connection.
  std::chrono::milliseconds write_timeout{10000};
  // Messages Send may queue before it fails.
  size_t send_queue = 256;
};

struct WsMessage {
  bool binary = false;
  std::string data;
};

class WsConnection {
 public:
  // Opens the connection under `ctx` (its end or its deadline stops the
  // handshake). The error says what failed: the address, the refusal, the
  // time limit, the certificate, or the server's answer to the upgrade
  // (its status line).
  static Result<std::shared_ptr<WsConnection>> Open(const Context& ctx, const WsOptions& options);

  virtual ~WsConnection() = default;

  // The sub-protocol the server chose ("" when none).
  virtual const std::string& protocol() const = 0;

  // The next message. Fails when the peer closed (with its close code and
  // reason in the text), a message was over the limit, a write timed out,
  // Close was called, or `ctx` ended; every later call fails at once.
  virtual Result<WsMessage> Read(const Context& ctx) = 0;

  // Queues one message without waiting for the network. Fails at once when
  // the connection has ended ("connection closed") or the queue is full
  // ("send queue full: the server is not reading").
  virtual Status Send(WsMessage message) = 0;

  // Sends a close frame with `code` and `reason` (after the messages
  // already queued, waiting at most a second for them) and ends the
  // connection; a Read under way returns. Idempotent; never blocks longer
  // than that second.
  virtual void Close(uint16_t code = 1000, std::string_view reason = {}) = 0;

  // Whether the connection has ended.
  virtual bool closed() const = 0;
};

}  // namespace zevu::live

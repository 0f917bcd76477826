// The Engine.IO client (protocol 4) under our Socket.IO client: its packets,
// the HTTP long-polling transport, the websocket transport, the upgrade from
// the one to the other, and the server's heartbeat.
//
//   auto eio = live::EngineSocket::Open(ctx, {.base_url = "http://127.0.0.1:3000",
//                                             .path = "/socket.io/"},
//                                       {.on_packet = [](live::EioPacket p) { … },
//                                        .on_close = [](std::string why) { … }});
//   (void)(*eio)->Send({.type = live::EioType::kMessage, .data = "2[\"hi\"]"});
//   (*eio)->Close();
//
// Open makes the handshake on the first transport allowed (polling unless
// only websocket is), then, when the server offers it and it is allowed,
// probes a websocket in the background and moves over to it once the probe
// answered; packets sent meanwhile wait and go out in order on the new
// transport. The server's pings are answered at once; a connection on which
// no ping came within pingInterval + pingTimeout has ended ("ping timeout").
//
// Writes never hold a lock on the network: polling posts are made by the
// socket's own writer task, each within write_timeout; the websocket
// transport queues (ws_client.h). Callbacks run on the socket's reading
// tasks, one at a time, in the order packets arrived; they must not call
// Close (hand that to another task). on_close is called once.
//
// Thread-safe: Send and Close from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"

namespace zevu::live {

// Engine.IO packet types; the digit on the wire is the value.
enum class EioType : uint8_t { kOpen = 0, kClose, kPing, kPong, kMessage, kUpgrade, kNoop };

struct EioPacket {
  EioType type = EioType::kMessage;
  std::string data;  // after the type digit (text), or the bytes of a binary message
  bool binary = false;

  friend bool operator==(const EioPacket&, const EioPacket&) = default;
};

// One packet as a websocket frame carries it: the type digit and the data,
// or for a binary message the bytes alone.
std::string EncodeEioPacket(const EioPacket& p);
// A text frame's packet (binary frames are messages as they stand). Fails
// on an empty text or an unknown type.
Result<EioPacket> DecodeEioPacket(std::string_view text);

// A polling body: the packets joined by the record separator (0x1e), a
// binary message written as "b" and its standard base64.
std::string EncodeEioPayload(const std::vector<EioPacket>& packets);
Result<std::vector<EioPacket>> DecodeEioPayload(std::string_view body);

// What the open packet tells.
struct EioHandshake {
  std::string sid;
  std::vector<std::string> upgrades;
  std::chrono::milliseconds ping_interval{25000};
  std::chrono::milliseconds ping_timeout{20000};
  int64_t max_payload = 1000000;
};
// The open packet's JSON; fails without a "sid".
Result<EioHandshake> ParseEioHandshake(std::string_view json);

struct EioOptions {
  // "http://host:port" or "https://host:port" (no path).
  std::string base_url;
  // The endpoint's path, with its leading and trailing "/".
  std::string path = "/engine.io/";
  // Extra query text ("a=1&b=2"), put before the protocol's own.
  std::string query;
  // Sent with every polling request and the websocket handshake.
  std::vector<std::pair<std::string, std::string>> headers;
  bool polling = true;
  bool websocket = true;
  // false: any server certificate is accepted (the user's own choice).
  bool verify_certificate = true;
  // The handshake (and a websocket probe) must end within this.
  std::chrono::milliseconds connect_timeout{20000};
  // One polling post must end within this.
  std::chrono::milliseconds write_timeout{10000};
  // Packets Send may hold before it fails.
  size_t send_queue = 1024;
};

struct EioHandlers {
  std::function<void(EioPacket)> on_packet;  // message packets only
  std::function<void(std::string reason)> on_close;
};

class EngineSocket {
 public:
  static Result<std::shared_ptr<EngineSocket>> Open(const Context& ctx, const EioOptions& options,
                                                    EioHandlers handlers);

  virtual ~EngineSocket() = default;

  virtual const EioHandshake& handshake() const = 0;
  // "polling" or "websocket": the transport in use now.
  virtual std::string transport() const = 0;

  // Queues one message packet ({kMessage, data, binary}). Fails at once
  // when the socket has ended or the queue is full.
  virtual Status Send(EioPacket packet) = 0;

  // Sends the close packet (best effort, bounded), ends the transports and
  // joins the socket's tasks. Idempotent; must not be called from a
  // callback.
  virtual void Close() = 0;

  virtual bool closed() const = 0;
};

}  // namespace zevu::live

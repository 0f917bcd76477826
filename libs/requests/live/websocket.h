// Live WebSocket sessions: the connection service that opens them, sends
// on them and closes them, and the hub destination "/app/ws/connect" that
// a window opens them through.
//
//   auto svc = std::make_shared<live::ws::ConnectionService>(params);
//   live::EventQueue<live::ws::Message> events(64);
//   ZEVU_ASSIGN_OR_RETURN(Context done, svc->Connect(ctx, id, request, events));
//   (void)svc->Send(id, "hello", /*binary=*/false);      // OUTBOUND event
//   while (auto m = events.Next(done)) Show(*m);         // INBOUND events
//   svc->Close(id);
//
// A session reads on a thread of its own and puts each message into the
// caller's queue, waiting for room; Send only queues on the connection (its
// writer puts the message on the wire under a time limit), so a server
// that stops reading never holds up the caller. The table of sessions is
// locked only to look up, enter or remove an entry.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/hub/contract.h"
#include "libs/common/model/gen/WebSocketRequestDto.h"
#include "libs/requests/live/event_queue.h"

namespace zevu::params {
class Service;  // libs/requests/params/service.h
}  // namespace zevu::params

namespace zevu::live::ws {

inline constexpr std::string_view kConnectDestination = "/app/ws/connect";
inline constexpr std::string_view kReplyDestination = "/user/queue/ws-connect-response";
inline constexpr std::string_view kMessagesPrefix = "/user/queue/ws-messages/";
inline constexpr std::string_view kSendPrefix = "/app/ws/send/";

// One message that passed on a session.
struct Message {
  std::string type;       // "text" or "binary"
  std::string payload;    // the text, or the bytes in standard Base64
  std::string direction;  // "INBOUND" or "OUTBOUND"; empty: left out
};
// {"type":…,"payload":…,"direction":…}
std::string EncodeMessage(const Message& m);

// The header name in canonical form: each dash-separated word with a
// capital first letter and the rest in lower case ("x-TOKEN" -> "X-Token").
std::string CanonicalHeaderKey(std::string_view key);

struct ServiceOptions {
  // A write that takes longer ends the session.
  std::chrono::milliseconds write_timeout{10000};
  // Messages a session may have waiting to be written; more fail Send.
  size_t send_queue = 256;
};

class ConnectionService {
 public:
  // `params` may be null: nothing is substituted then.
  explicit ConnectionService(std::shared_ptr<const params::Service> params, ServiceOptions options = {});
  ~ConnectionService();
  ConnectionService(const ConnectionService&) = delete;
  ConnectionService& operator=(const ConnectionService&) = delete;

  // Opens the session `id` (replacing the table's entry of that id, whose
  // session lives on unreachable) and starts reading. The done signal
  // fires once the session has ended (Close, `ctx`'s end, the peer's close,
  // a message over the limit, a write over its time) and the session no
  // longer touches `out`; `out` must live until then. A failed handshake
  // is the error.
  Result<Context> Connect(const Context& ctx, const std::string& id, const api::WebSocketRequestDto& request,
                          EventQueue<Message>& out);
  // Sends one message: text with the session's parameters put in, binary
  // from Base64 ("invalid base64 payload: …"). "connection not found: <id>"
  // when no session has the id. The OUTBOUND event is offered without
  // waiting (lost when the queue is full).
  Status Send(const std::string& id, std::string_view payload, bool binary);
  // Ends the session (close status 1000) without waiting for it; an unknown
  // id does nothing.
  void Close(const std::string& id);

  // How many sessions the table holds.
  size_t size() const;

 private:
  struct Session;
  struct Table;  // shared with the reading threads, which may outlive the service
  Result<std::string> Substitute(const Context& ctx, const Session& s, const std::string& text) const;

  std::shared_ptr<const params::Service> params_;
  ServiceOptions options_;
  std::shared_ptr<Table> table_;
};

// The hub's connect destination of WebSocket sessions (kConnectDestination):
// per request the messages destination (kMessagesPrefix + id) and the send
// destination (kSendPrefix + id, body {"payload":…,"binary":…}).
class WsWSHandler {
 public:
  explicit WsWSHandler(std::shared_ptr<ConnectionService> service,
                       std::chrono::milliseconds join_timeout = std::chrono::seconds(60));
  // The handlers of kConnectDestination.
  std::shared_ptr<const hub::CommandHandlers> Destination() const;

 private:
  std::shared_ptr<ConnectionService> service_;
  std::chrono::milliseconds join_timeout_;
};

}  // namespace zevu::live::ws

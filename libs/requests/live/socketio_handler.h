// The hub's Socket.IO sessions: a SEND of the stored request to
// "/app/socketio/connect" registers the session's events destination
// "/user/queue/socketio-events/<id>" and its emit destination
// "/app/socketio/emit/<id>", and answers at
// "/user/queue/socketio-connect-response" with
// {"eventsTopic":…,"emitPath":…,"connId":…} (or only "error": "invalid
// request body: …", "url is required"). Subscribing to the events
// destination opens the session (socketio.h); every event of it arrives
// there as {"name","args","direction"}; a SEND of {"eventName","args",
// "acknowledge"} to the emit destination emits (a failure comes back as an
// ERROR frame, e.g. "connection not found: <id>"); UNSUBSCRIBE ends it.
//
//   SocketIoWSHandler h(service);
//   (void)hub.Register({std::string(SocketIoWSHandler::kConnectPath), h.Destination()});
#pragma once

#include <memory>
#include <string_view>

#include "libs/common/hub/contract.h"

namespace zevu::live {

namespace socketio {
class ConnectionService;
}  // namespace socketio

class SocketIoWSHandler {
 public:
  static constexpr std::string_view kConnectPath = "/app/socketio/connect";
  static constexpr std::string_view kReplyDestination = "/user/queue/socketio-connect-response";
  static constexpr std::string_view kEventsPrefix = "/user/queue/socketio-events/";
  static constexpr std::string_view kEmitPrefix = "/app/socketio/emit/";

  explicit SocketIoWSHandler(std::shared_ptr<socketio::ConnectionService> service) : service_(std::move(service)) {}

  // The callbacks of kConnectPath (its OnSend).
  std::shared_ptr<const hub::CommandHandlers> Destination() const;

 private:
  std::shared_ptr<socketio::ConnectionService> service_;
};

}  // namespace zevu::live

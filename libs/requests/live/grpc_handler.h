// Live gRPC sessions over the hub: the connect destination
// "/app/grpc/connect" and the per-session destinations of each request.
//
//   SEND "/app/grpc/connect" {…GrpcRequestDto…}
//   -> "/user/queue/grpc-connect-response"
//      {"eventsTopic":"/user/queue/grpc-events/<id>","sendPath":"/app/grpc/send/<id>",
//       "closePath":"/app/grpc/close/<id>","connId":"<id>"}
//      (or only {"error":"invalid request body: …"})
//   SUBSCRIBE the events topic    -> the call is opened; each GrpcStreamEventDto
//                                    arrives as one JSON MESSAGE. A call that
//                                    cannot be opened gives one "ERROR" event
//                                    with sequence 0 and the reason.
//   SEND the send path {"payload":"…"} -> one more message; a failure (such as
//                                    "connection not found: <id>" once the call
//                                    ended) comes back as an ERROR frame
//   SEND the close path           -> the sending side is closed; the
//                                    responses go on
//   UNSUBSCRIBE the events topic  -> the call ends, the destinations go
//
//   live::GrpcWSHandler grpc(sessions);
//   (void)hub.Register({std::string(live::GrpcWSHandler::kConnectPath), grpc.Destination()});
#pragma once

#include <memory>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/common/hub/contract.h"

namespace zevu::grpc_run {
class ConnectionService;
}

namespace zevu::live {

class GrpcWSHandler {
 public:
  static constexpr std::string_view kConnectPath = "/app/grpc/connect";
  static constexpr std::string_view kReplyDestination = "/user/queue/grpc-connect-response";
  static constexpr std::string_view kEventsPrefix = "/user/queue/grpc-events/";
  static constexpr std::string_view kSendPrefix = "/app/grpc/send/";
  static constexpr std::string_view kClosePrefix = "/app/grpc/close/";
  // The payload prefix of an unexpected fault while the events are relayed.
  static constexpr std::string_view kStreamPanicPrefix = "grpc stream panic: ";

  explicit GrpcWSHandler(std::shared_ptr<grpc_run::ConnectionService> service);

  // The callbacks of kConnectPath (its OnSend).
  std::shared_ptr<const hub::CommandHandlers> Destination() const;

  // Offers one "ERROR" event (sequence 0, the current time, `error` as its
  // payload) to `out` without waiting; a full queue loses it.
  static void EmitStreamError(hub::MessageQueue& out, std::string_view error);

 private:
  std::shared_ptr<grpc_run::ConnectionService> service_;
};

}  // namespace zevu::live

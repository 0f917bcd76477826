/*
 * Builds the hub callbacks that tie a Socket.IO session to its STOMP destinations. Destination()
 * fills a route with the steps for decoding, checking, connecting, encoding and closing, and hands
 * it to live::Destination. The steps share one ConnectionService and name the session by its id.
 * An emit is first decoded from the message body and then passed to that service, whose error
 * becomes the result of the callback.
 */
#include "libs/requests/live/socketio_handler.h"

#include <optional>
#include <string>
#include <vector>

#include "libs/common/json/codec.h"
#include "libs/common/json/raw.h"
#include "libs/common/model/gen/SocketIoRequestDto.h"
#include "libs/requests/live/route.h"
#include "libs/requests/live/socketio.h"

namespace zevu::live {
namespace {

// A SEND to the emit destination.
struct SocketIoEmitRequest {
  std::string eventName;
  std::optional<std::vector<json::RawValue>> args;
  std::optional<bool> acknowledge;
};

Result<SocketIoEmitRequest> DecodeSocketIoEmit(std::string_view body) {
  ZEVU_ASSIGN_OR_RETURN(json::RawObject obj, json::RawObject::Parse(body, "websocket.socketIoEmitRequest"));
  SocketIoEmitRequest r;
  // A missing key leaves its field as it is, so {"eventName":"x"} emits without arguments and asks
  // for no acknowledgement. A value that does not decode ends the call with its error.
  if (const std::string* v = obj.Find("eventName")) ZEVU_RETURN_IF_ERROR(json::Decode(*v, r.eventName));
  if (const std::string* v = obj.Find("args")) ZEVU_RETURN_IF_ERROR(json::Decode(*v, r.args));
  if (const std::string* v = obj.Find("acknowledge")) ZEVU_RETURN_IF_ERROR(json::Decode(*v, r.acknowledge));
  return r;
}

}  // namespace

std::shared_ptr<const hub::CommandHandlers> SocketIoWSHandler::Destination() const {
  using socketio::Event;
  LiveRoute<api::SocketIoRequestDto, Event> r;
  r.reply_destination = std::string(kReplyDestination);
  r.events_key = "eventsTopic";
  r.events_prefix = std::string(kEventsPrefix);
  // The callbacks capture this copy and not the handler, so they keep the service alive and still
  // work once the handler is gone.
  std::shared_ptr<socketio::ConnectionService> svc = service_;
  r.paths = {{"emitPath", std::string(kEmitPrefix),
              [svc](const Context&, const std::string& id, const hub::BusMessage& msg) -> Status {
                ZEVU_ASSIGN_OR_RETURN(SocketIoEmitRequest e, DecodeSocketIoEmit(msg.Body));
                return svc->Emit(id, e.eventName, e.args.value_or(std::vector<json::RawValue>{}),
                                 e.acknowledge.value_or(false));
              }}};
  r.decode = [](std::string_view body) -> Result<api::SocketIoRequestDto> {
    api::SocketIoRequestDto req;
    ZEVU_RETURN_IF_ERROR(json::Decode(body, req));
    return req;
  };
  r.check = [](const api::SocketIoRequestDto& req) -> Status {
    if (!req.url || req.url->empty()) return Fail("url is required");
    return {};
  };
  r.connect = [svc](const Context& ctx, const std::string& id, const api::SocketIoRequestDto& req,
                    socketio::EventQueue& events) { return svc->Connect(ctx, id, req, events); };
  r.encode = [](const Event& e) { return socketio::EncodeEvent(e); };
  r.close = [svc](const std::string& id) { svc->Close(id); };
  return live::Destination(std::move(r));
}

}  // namespace zevu::live

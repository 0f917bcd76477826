#include "libs/requests/live/grpc_handler.h"

#include <string>
#include <utility>

#include "libs/common/json/codec.h"
#include "libs/common/json/types.h"
#include "libs/common/model/gen/GrpcRequestDto.h"
#include "libs/common/model/gen/GrpcStreamEventDto.h"
#include "libs/requests/grpc/session.h"
#include "libs/requests/live/route.h"

namespace zevu::live {

// The body of a SEND to a session's send path.
struct GrpcSendRequest {
  std::string payload;
};

Status ReadValue(json::Reader& r, GrpcSendRequest& v) {
  static constexpr std::string_view kKeys[] = {"payload"};
  return r.ReadObject("grpcSendRequest", [&](std::string_view key) -> Status {
    switch (json::MatchKey(key, kKeys)) {
      case 0: return json::ReadMember(r, "grpcSendRequest", "payload", v.payload);
      default: r.Skip(); return {};
    }
  });
}

namespace {

std::string EncodeGrpcEvent(const api::GrpcStreamEventDto& e) {
  auto body = json::Encode(e);
  return body ? std::move(*body) : std::string("{}");
}

}  // namespace

GrpcWSHandler::GrpcWSHandler(std::shared_ptr<grpc_run::ConnectionService> service) : service_(std::move(service)) {}

void GrpcWSHandler::EmitStreamError(hub::MessageQueue& out, std::string_view error) {
  api::GrpcStreamEventDto e;
  e.sequence = 0;
  e.type = api::GrpcStreamEventType(api::GrpcStreamEventType::kError);
  e.direction = api::StreamEventDirectionType(api::StreamEventDirectionType::kInbound);
  e.timestamp = json::Time::Now();
  if (!error.empty()) e.payload = std::string(error);
  (void)out.TryPush(std::make_shared<const hub::BusMessage>(internal::LiveJson(EncodeGrpcEvent(e))));
}

std::shared_ptr<const hub::CommandHandlers> GrpcWSHandler::Destination() const {
  using Event = api::GrpcStreamEventDto;
  std::shared_ptr<grpc_run::ConnectionService> svc = service_;
  LiveRoute<api::GrpcRequestDto, Event> r;
  r.reply_destination = std::string(kReplyDestination);
  r.events_key = "eventsTopic";
  r.events_prefix = std::string(kEventsPrefix);
  r.paths = {
      {"sendPath", std::string(kSendPrefix),
       [svc](const Context&, const std::string& id, const hub::BusMessage& msg) -> Status {
         GrpcSendRequest req;
         ZEVU_RETURN_IF_ERROR(json::Decode(msg.Body, req));
         return svc->SendMessage(id, req.payload);
       }},
      {"closePath", std::string(kClosePrefix),
       [svc](const Context&, const std::string& id, const hub::BusMessage&) -> Status { return svc->CloseSend(id); }},
  };
  r.decode = [](std::string_view body) -> Result<api::GrpcRequestDto> {
    api::GrpcRequestDto req;
    ZEVU_RETURN_IF_ERROR(json::Decode(body, req));
    return req;
  };
  // The url and the rest are the service's to check, when the stream opens.
  r.connect = [svc](const Context& ctx, const std::string& id, const api::GrpcRequestDto& request,
                    EventQueue<Event>& events) -> Result<Context> {
    return svc->Connect(ctx, id, request, [&events](Event e) { return events.TryPush(std::move(e)); });
  };
  r.encode = EncodeGrpcEvent;
  r.close = [svc](const std::string& id) { svc->Close(id); };
  r.connect_failed = [](const Error& err, hub::MessageQueue& out) -> Status {
    EmitStreamError(out, err.message());
    return {};
  };
  r.on_fault = [](const std::exception& fault, hub::MessageQueue& out) -> Status {
    EmitStreamError(out, std::string(kStreamPanicPrefix) + fault.what());
    return {};
  };
  return live::Destination(std::move(r));
}

}  // namespace zevu::live

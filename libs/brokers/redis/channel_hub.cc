/*
 * Lets a hub client follow a Redis channel or pattern as a topic. A request message is decoded, a
 * topic is registered for its target, and the topic's name, or an error, is sent back to the user.
 * The Redis subscription is opened only when someone subscribes to that topic; from then on its
 * messages are encoded as JSON and pass through the live forwarder to the subscriber's queue.
 */
#include "libs/brokers/redis/channel_hub.h"

#include "libs/common/json/codec.h"
#include "libs/common/json/record.h"

namespace zevu::redis {
namespace {

// The hub records of this destination.
struct ChannelSubscribeRequest {
  std::string brokerName;
  std::string channelName;
  std::string pattern;
};
constexpr json::FieldDesc kRequestFields[] = {
    json::Required<&ChannelSubscribeRequest::brokerName>("brokerName"),
    json::Required<&ChannelSubscribeRequest::channelName>("channelName"),
    json::Required<&ChannelSubscribeRequest::pattern>("pattern"),
};
Status ReadValue(json::Reader& r, ChannelSubscribeRequest& v) {
  return json::ReadRecord(r, &v, kRequestFields, "ChannelSubscribeRequest");
}

struct ErrorDto {
  std::string message;
};
constexpr json::FieldDesc kErrorFields[] = {json::Required<&ErrorDto::message>("message")};
void WriteValue(json::Writer& w, const ErrorDto& v) { json::WriteRecord(w, &v, kErrorFields); }
Status ReadValue(json::Reader& r, ErrorDto& v) { return json::ReadRecord(r, &v, kErrorFields, "ErrorDto"); }

// The senders here fill exactly one of the two: topic on success, error on failure.
struct ChannelSubscribeResponse {
  std::optional<std::string> topic;
  std::optional<ErrorDto> error;
};
constexpr json::FieldDesc kResponseFields[] = {
    json::Optional<&ChannelSubscribeResponse::topic>("topic"),
    json::Optional<&ChannelSubscribeResponse::error>("error"),
};
void WriteValue(json::Writer& w, const ChannelSubscribeResponse& v) { json::WriteRecord(w, &v, kResponseFields); }

struct ChannelMessageDto {
  std::string channel;
  std::string message;
  std::string timestamp;
  std::optional<std::string> pattern;
};
constexpr json::FieldDesc kMessageFields[] = {
    json::Required<&ChannelMessageDto::channel>("channel"),
    json::Required<&ChannelMessageDto::message>("message"),
    json::Required<&ChannelMessageDto::timestamp>("timestamp"),
    json::Optional<&ChannelMessageDto::pattern>("pattern"),
};
void WriteValue(json::Writer& w, const ChannelMessageDto& v) { json::WriteRecord(w, &v, kMessageFields); }

hub::BusMessage Json(std::string body) {
  return hub::BusMessage{{{"content-type", "application/json"}}, std::move(body)};
}

// If encoding fails, the error is returned and nothing is sent.
Status SendReply(const hub::StompSession& session, const ChannelSubscribeResponse& response) {
  auto body = json::Encode(response);
  if (!body) return Fail(body.error());
  return session->SendToUser(kChannelResponseDestination, Json(std::move(*body)));
}

// The returned status is that of sending the reply, so a refused request counts as handled once
// the client has been told.
Status ReplyChannelError(const hub::StompSession& session, std::string message) {
  return SendReply(session, {.topic = std::nullopt, .error = ErrorDto{std::move(message)}});
}

// One live subscription's messages as the topic's subscribers read them.
class ChannelSource final : public listen::LiveSource {
 public:
  explicit ChannelSource(std::unique_ptr<ChannelSubscription> sub) : sub_(std::move(sub)) {}
  // Gives a message or an error, never an empty optional. The timestamp is the moment the message
  // was taken from the subscription here, not one supplied by Redis.
  Result<std::optional<hub::BusMessage>> Next(const Context& ctx) override {
    ZEVU_ASSIGN_OR_RETURN(ChannelMessage m, sub_->Next(ctx));
    return std::optional<hub::BusMessage>(Json(EncodeChannelMessage(m, std::chrono::system_clock::now())));
  }

 private:
  // Owned by this source alone, so the subscription object is destroyed with it.
  std::unique_ptr<ChannelSubscription> sub_;
};

}  // namespace

// A time that cannot be formatted leaves the timestamp empty rather than losing the message. An
// empty pattern is passed on as no value, which is how a plain channel message differs from a
// pattern match.
std::string EncodeChannelMessage(const ChannelMessage& m, std::chrono::system_clock::time_point received) {
  auto stamp = json::Time::FromSys(std::chrono::time_point_cast<std::chrono::nanoseconds>(received)).Format();
  ChannelMessageDto dto{.channel = m.channel,
                        .message = m.payload,
                        .timestamp = stamp ? std::move(*stamp) : std::string(),
                        .pattern = m.pattern.empty() ? std::nullopt : std::optional<std::string>(m.pattern)};
  // Every text can be written (invalid UTF-8 becomes U+FFFD).
  auto body = json::Encode(dto);
  return body ? std::move(*body) : std::string();
}

ChannelHubHandler::ChannelHubHandler(std::shared_ptr<ChannelService> channels,
                                     std::shared_ptr<listen::LiveForwarder> live)
    : channels_(std::move(channels)), live_(std::move(live)) {}

// For broker "b1" and channel "news", an empty pattern gives a topic ending in "b1/news"; with
// pattern "n*" it ends in "b1/n*" and the channel name plays no part in it.
Status ChannelHubHandler::OnSend(const Context&, const hub::StompSession& session, const hub::BusMessage& msg) const {
  ChannelSubscribeRequest req;
  // A body that does not decode is answered with the decoder's message, and no topic is
  // registered.
  if (auto st = json::Decode(msg.Body, req); !st) return ReplyChannelError(session, st.error().message());

  // A pattern wins over a channel; the topic names the broker and what is
  // followed as the request gave them.
  const std::string topic =
      std::string(kChannelTopicPrefix) + req.brokerName + "/" + (req.pattern.empty() ? req.channelName : req.pattern);
  auto handlers = std::make_shared<hub::CommandHandlers>();
  // Captures copies of the shared pointers and the request, because the closure runs after OnSend
  // has returned and its locals are gone.
  handlers->OnSubscribe = [channels = channels_, live = live_, req](const Context& ctx, const hub::StompSession&,
                                                                    const std::string&,
                                                                    const std::shared_ptr<hub::MessageQueue>& out) {
    // The inner lambda refers to the outer closure's copies, so it must not be called once that
    // closure is destroyed. It subscribes under the context Run hands it, not the outer one.
    return live->Run(ctx, req.brokerName, out, [&](const Context& c) -> Result<std::unique_ptr<listen::LiveSource>> {
      ZEVU_ASSIGN_OR_RETURN(auto sub, channels->SubscribeToChannel(c, req.brokerName, req.channelName, req.pattern));
      return std::make_unique<ChannelSource>(std::move(sub));
    });
  };
  // A topic registered before (by this session or another of the user's)
  // keeps its first handlers, which follow the same broker and target.
  (void)session->RegisterTopic(topic, std::move(handlers));
  // Sent after registration, so the topic already exists when the client learns its name and
  // subscribes.
  return SendReply(session, {.topic = topic, .error = std::nullopt});
}

// The closure holds self, which keeps the handler alive for as long as the returned handlers are
// in use. Only OnSend is set: this destination takes requests, while subscribing happens on the
// topics it registers.
std::shared_ptr<const hub::CommandHandlers> ChannelHubHandler::Destination(
    std::shared_ptr<const ChannelHubHandler> self) {
  auto h = std::make_shared<hub::CommandHandlers>();
  h->OnSend = [self](const Context& ctx, const hub::StompSession& s, const hub::BusMessage& m) {
    return self->OnSend(ctx, s, m);
  };
  return h;
}

}  // namespace zevu::redis

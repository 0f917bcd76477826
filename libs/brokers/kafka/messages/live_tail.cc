/*
 * Turns a request to follow a topic into a destination registered on the session, and answers with
 * that destination's name. No records are read at that point: the tail is opened by the subscribe
 * handler. OnSend registers before it replies, so the client cannot learn a name the session does
 * not yet hold. The handlers run after OnSend has returned and therefore carry their own copies of
 * the request's values and of the shared pointers.
 */
#include "libs/brokers/kafka/messages/live_tail.h"

#include "libs/common/base/secrets.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/record.h"

namespace zevu::kafka {
namespace {

// Each field may be absent from the request; OnSend then goes on with an empty string or an empty
// list.
struct LiveMessagesRequest {
  std::optional<std::string> broker;
  std::optional<std::string> topicName;
  std::optional<std::string> keySerde;
  std::optional<std::string> valueSerde;
  std::optional<std::vector<int64_t>> partitions;
};
constexpr json::FieldDesc kRequestFields[] = {
    json::Optional<&LiveMessagesRequest::broker>("broker"),
    json::Optional<&LiveMessagesRequest::topicName>("topicName"),
    json::Optional<&LiveMessagesRequest::keySerde>("keySerde"),
    json::Optional<&LiveMessagesRequest::valueSerde>("valueSerde"),
    json::Optional<&LiveMessagesRequest::partitions>("partitions"),
};
Status ReadValue(json::Reader& r, LiveMessagesRequest& v) {
  return json::ReadRecord(r, &v, kRequestFields, "LiveMessagesRequest");
}

struct ErrorDto {
  std::optional<std::string> errorCode;
  std::optional<std::string> message;
};
constexpr json::FieldDesc kErrorFields[] = {
    json::Optional<&ErrorDto::errorCode>("errorCode"),
    json::Optional<&ErrorDto::message>("message"),
};
void WriteValue(json::Writer& w, const ErrorDto& v) { json::WriteRecord(w, &v, kErrorFields); }
Status ReadValue(json::Reader& r, ErrorDto& v) { return json::ReadRecord(r, &v, kErrorFields, "ErrorDto"); }

// OnSend fills one of the two: the destination's name once the request is decoded, or the error
// when it could not be.
struct ResponseDto {
  std::optional<std::string> topic;
  std::optional<ErrorDto> error;
};
constexpr json::FieldDesc kResponseFields[] = {
    json::Optional<&ResponseDto::topic>("topic"),
    json::Optional<&ResponseDto::error>("error"),
};
void WriteValue(json::Writer& w, const ResponseDto& v) { json::WriteRecord(w, &v, kResponseFields); }

struct TopicErrorDto {
  ErrorDto topicError;
};
constexpr json::FieldDesc kTopicErrorFields[] = {json::Required<&TopicErrorDto::topicError>("topicError")};
void WriteValue(json::Writer& w, const TopicErrorDto& v) { json::WriteRecord(w, &v, kTopicErrorFields); }

hub::BusMessage Json(std::string body) {
  return hub::BusMessage{{{"content-type", "application/json"}}, std::move(body)};
}

// A reply that cannot be encoded is returned as an error and nothing is sent.
Status Reply(const hub::StompSession& session, const ResponseDto& response) {
  auto body = json::Encode(response);
  if (!body) return Fail(body.error());
  return session->SendToUser(kLiveReplyDestination, Json(std::move(*body)));
}

// The text comes from an error and goes out to the client, so secrets are scrubbed first. If
// encoding fails, the fixed body keeps the same shape with an empty message, so the subscriber
// still gets a topicError.
std::string TopicErrorBody(std::string_view message) {
  auto body = json::Encode(TopicErrorDto{.topicError = {.errorCode = std::nullopt, .message = ScrubSecrets(message)}});
  return body ? std::move(*body) : std::string(R"({"topicError":{"message":""}})");
}

}  // namespace

// Broker "b1", topic "t1", no value serde, key serde "string" and no partitions give
// "/user/queue/kafka/b1/t1/string/default/all".
std::string LiveTailTopic(std::string_view broker, std::string_view topic, std::string_view key_serde,
                          std::string_view value_serde, const std::vector<int64_t>& partitions) {
  std::string serde = !value_serde.empty() ? std::string(value_serde)
                                           : (!key_serde.empty() ? std::string(key_serde) : std::string("default"));
  std::string parts;
  // The separator is left out while parts is empty: {2, 0} grows from "2" to "2-0". The list is
  // not sorted, so {0, 2} names another destination.
  for (int64_t p : partitions) parts += (parts.empty() ? "" : "-") + std::to_string(p);
  if (parts.empty()) parts = "all";
  return "/user/queue/kafka/" + std::string(broker) + "/" + std::string(topic) + "/" + serde + "/default/" + parts;
}

hub::BusMessage LiveTailError(std::string_view message) {
  hub::BusMessage m = Json(TopicErrorBody(message));
  // The header tells this event from the body sent when a tail could not start, which has the same
  // shape but no "event" header.
  m.Headers.emplace("event", "error");
  return m;
}

LiveTailHandler::LiveTailHandler(std::shared_ptr<const MessageService> messages,
                                 std::shared_ptr<listen::LiveForwarder> live)
    : messages_(std::move(messages)), live_(std::move(live)) {}

Status LiveTailHandler::OnSend(const Context&, const hub::StompSession& session, const hub::BusMessage& msg) const {
  LiveMessagesRequest req;
  if (auto st = json::Decode(msg.Body, req); !st) {
    return Reply(session, {.topic = std::nullopt, .error = ErrorDto{.errorCode = std::nullopt, .message = ScrubSecrets(st.error().message())}});
  }
  const std::string broker = req.broker.value_or("");
  const std::string topic_name = req.topicName.value_or("");
  const std::vector<int64_t> partitions = req.partitions.value_or(std::vector<int64_t>{});
  // The serdes go into the name only and are not passed to OpenTail. Requests that differ just in
  // the chosen serde get separate destinations that open their tails with the same arguments.
  const std::string topic =
      LiveTailTopic(broker, topic_name, req.keySerde.value_or(""), req.valueSerde.value_or(""), partitions);

  auto handlers = std::make_shared<hub::CommandHandlers>();
  handlers->OnSubscribe = [messages = messages_, live = live_, broker, topic_name, partitions](
                              const Context& ctx, const hub::StompSession&, const std::string&,
                              const std::shared_ptr<hub::MessageQueue>& out) -> Status {
    // The inner lambda captures by reference, so it must not be called once this handler has
    // returned.
    Status st = live->Run(ctx, broker, out, [&](const Context& c) {
      return messages->OpenTail(c, broker, topic_name, partitions);
    });
    // A tail that could not start says why, once.
    if (!st && !ctx.Done()) (void)out->Push(ctx, Json(TopicErrorBody(st.error().message())));
    // A failed start still counts as success here, because the subscriber is told through its
    // queue. When the context is already done, the failure is dropped without a message.
    return {};
  };
  // The destination goes with its subscription; a window starts every tail
  // with a request, which registers it again.
  handlers->OnUnsubscribe = [](const Context&, const hub::StompSession& s, const std::string& destination) {
    s->UnregisterTopic(destination);
  };
  // A destination registered before (the same request made again) keeps its
  // first handlers, which follow the same broker, topic and partitions.
  (void)session->RegisterTopic(topic, std::move(handlers));
  // Sent whatever the registration returned, so a repeated request is answered with the same name
  // as the first.
  return Reply(session, {.topic = topic, .error = std::nullopt});
}

// The lambda holds a shared pointer to the handler, which keeps it and its services alive for as
// long as the returned handlers exist.
std::shared_ptr<const hub::CommandHandlers> LiveTailHandler::Destination(std::shared_ptr<const LiveTailHandler> self) {
  auto h = std::make_shared<hub::CommandHandlers>();
  h->OnSend = [self](const Context& ctx, const hub::StompSession& s, const hub::BusMessage& m) {
    return self->OnSend(ctx, s, m);
  };
  return h;
}

}  // namespace zevu::kafka

/*
 * Decodes the JSON of scenario steps and passes the result on to Messages, which does the work
 * with the server. Send reads a template, Listen a selector, and ReadAll a selector with a filter;
 * each checks its input before it calls Messages, so a malformed step ends with an error and no
 * call. The object keeps no state beyond the shared Messages pointer.
 */
#include "libs/brokers/redis/steps.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "libs/brokers/redis/messages.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/record.h"
#include "libs/common/model/gen/RedisMessageTemplate.h"

namespace zevu::redis {
namespace {

// All fields are optional to the decoder, so a method that needs one has to check it itself, as
// Listen does.
constexpr json::FieldDesc kSelectorFields[] = {
    json::Optional<&core::StepSelector::broker_name>("brokerName"),
    json::Optional<&core::StepSelector::broker_type>("brokerType"),
    json::Optional<&core::StepSelector::group_name>("groupName"),
    json::Optional<&core::StepSelector::stream_name>("streamName"),
};

// "orderBy" is read and left unused: the listing keeps its own order.
constexpr json::FieldDesc kFilterFields[] = {
    json::Optional<&core::StepFilter::search>("search"),      json::Optional<&core::StepFilter::readonly>("readonly"),
    json::Optional<&core::StepFilter::order_by>("orderBy"),   json::Optional<&core::StepFilter::from_date>("fromDate"),
    json::Optional<&core::StepFilter::to_date>("toDate"),
};

// An absent value and an empty one are treated alike.
bool NoText(const std::optional<std::string>& s) { return !s || s->empty(); }

}  // namespace

Steps::Steps(std::shared_ptr<Messages> messages) : messages_(std::move(messages)) {}

// A template without a type is sent as REDIS. The group in queue.parent must be given, whereas a
// missing broker or stream name is passed on as empty text.
Status Steps::Send(const Context& ctx, const api::Queue& queue, std::string_view message_template) const {
  api::RedisMessageTemplate t;
  ZEVU_RETURN_IF_ERROR(json::Decode(message_template, t));
  api::RedisMessage m{.headers = t.headers,
                      .params = t.paramsV1,
                      .payload = t.payload,
                      .type = t.type.empty() ? api::BrokerType(api::BrokerType::kRedis) : t.type};
  if (NoText(queue.parent)) return Fail(Error("redis template: consumer group (queue.parent) is required"));
  return messages_->SendMessage(ctx, queue.brokerName.value_or(""), queue.name.value_or(""), *queue.parent, m);
}

Result<std::shared_ptr<listen::Subscription>> Steps::Listen(const Context& ctx, std::string_view selector) const {
  auto s = core::ReadStepSelector(selector, kSelectorFields, "RedisSelectorDto");
  if (!s) return Fail(Wrap("redis selector", s.error()));
  // A groupName in the selector is accepted but has no effect, since only the broker and the
  // stream are handed on.
  if (NoText(s->broker_name) || NoText(s->stream_name)) return Fail(Error("redis: brokerName and streamName required"));
  return messages_->Listen(ctx, *s->broker_name, *s->stream_name);
}

Result<std::vector<std::string>> Steps::ReadAll(const Context& ctx, std::string_view selector,
                                                std::string_view filter) const {
  std::string names[3];
  // The order must match the broker, stream and group arguments of GetMessages below, which takes
  // the names by index.
  const char* keys[3] = {"brokerName", "streamName", "groupName"};
  for (int i = 0; i < 3; ++i) {
    auto text = core::SelectorText(selector, keys[i]);
    if (!text) return Fail(Wrap("redis", text.error()));
    names[i] = std::move(*text);
  }
  auto f = core::ReadStepFilter(filter, kFilterFields, "redisListFilter");
  if (!f) return Fail(Wrap("redis filter", f.error()));
  // Every pending entry: the listing's own depth and count bounds are
  // lifted; the context bounds it.
  MessageFilter keep{.search = f->search.value_or(""),
                     .search_depth = std::numeric_limits<int64_t>::max(),
                     .max_results = std::numeric_limits<int64_t>::max(),
                     .from = f->from_date,
                     .to = f->to_date,
                     .readonly = f->readonly.value_or(false)};
  ZEVU_ASSIGN_OR_RETURN(auto messages, messages_->GetMessages(ctx, names[0], names[1], names[2], keep));
  std::vector<std::string> bodies;
  bodies.reserve(messages.size());
  // An entry without a payload gives an empty string, so there is one body for each message, in
  // the same order.
  for (api::RedisMessageDto& m : messages) bodies.push_back(std::move(m.payload).value_or(""));
  return bodies;
}

}  // namespace zevu::redis

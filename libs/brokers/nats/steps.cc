#include "libs/brokers/nats/steps.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "libs/brokers/nats/messages.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/record.h"
#include "libs/common/model/gen/NatsMessageTemplate.h"

namespace zevu::nats {
namespace {

constexpr json::FieldDesc kSelectorFields[] = {
    json::Optional<&core::StepSelector::broker_name>("brokerName"),
    json::Optional<&core::StepSelector::broker_type>("brokerType"),
    json::Optional<&core::StepSelector::group_name>("groupName"),
    json::Optional<&core::StepSelector::stream_name>("streamName"),
};

constexpr json::FieldDesc kFilterFields[] = {
    json::Optional<&core::StepFilter::durable_name>("durableName"),
    json::Optional<&core::StepFilter::subscribe_subject>("subscribeSubject"),
    json::Optional<&core::StepFilter::search>("search"),
    json::Optional<&core::StepFilter::order_by>("orderBy"),
    json::Optional<&core::StepFilter::from_date>("fromDate"),
    json::Optional<&core::StepFilter::to_date>("toDate"),
    json::Optional<&core::StepFilter::from_size>("fromSize"),
    json::Optional<&core::StepFilter::to_size>("toSize"),
};

// The most messages one read of all takes.
constexpr int64_t kReadAllLimit = std::numeric_limits<int32_t>::max();

bool NoText(const std::optional<std::string>& s) { return !s || s->empty(); }

}  // namespace

Steps::Steps(std::shared_ptr<Messages> messages) : messages_(std::move(messages)) {}

Status Steps::Send(const Context& ctx, const api::Queue& queue, std::string_view message_template) const {
  api::NatsMessageTemplate t;
  ZEVU_RETURN_IF_ERROR(json::Decode(message_template, t));
  if (NoText(t.subject)) return Fail(Error("nats template: subject is required"));
  api::NatsSendMessage m{.headers = t.headers,
                         .params = t.paramsV1,
                         .payload = t.payload,
                         .type = t.type.empty() ? api::BrokerType(api::BrokerType::kNats) : t.type};
  return messages_->Send(ctx, queue.brokerName.value_or(""), queue.name.value_or(""), t.subject, std::nullopt, m);
}

Result<std::shared_ptr<listen::Subscription>> Steps::Listen(const Context& ctx, std::string_view selector) const {
  auto s = core::ReadStepSelector(selector, kSelectorFields, "NatsSelectorDto");
  if (!s) return Fail(Wrap("nats selector", s.error()));
  if (NoText(s->broker_name) || NoText(s->stream_name)) return Fail(Error("nats: brokerName and streamName required"));
  return messages_->Listen(ctx, *s->broker_name, *s->stream_name);
}

Result<std::vector<std::string>> Steps::ReadAll(const Context& ctx, std::string_view selector,
                                                std::string_view filter) const {
  auto broker = core::SelectorText(selector, "brokerName");
  if (!broker) return Fail(Wrap("nats", broker.error()));
  auto stream = core::SelectorText(selector, "streamName");
  if (!stream) return Fail(Wrap("nats", stream.error()));
  auto f = core::ReadStepFilter(filter, kFilterFields, "natsListFilter");
  if (!f) return Fail(Wrap("nats filter", f.error()));
  std::optional<std::string> durable = f->durable_name;
  if (NoText(durable)) {
    if (auto group = core::SelectorText(selector, "groupName")) durable = std::move(*group);
  }
  MessageQuery q{.durable = std::move(durable),
                 .subject = f->subscribe_subject,
                 .search = f->search,
                 .limit = kReadAllLimit,
                 .order = f->order_by,
                 .from = f->from_date,
                 .to = f->to_date,
                 .from_size = f->from_size,
                 .to_size = f->to_size};
  ZEVU_ASSIGN_OR_RETURN(auto messages, messages_->GetAll(ctx, *broker, *stream, q));
  std::vector<std::string> bodies;
  bodies.reserve(messages.size());
  for (api::NatsMessageDto& m : messages) bodies.push_back(std::move(m.payload).value_or(""));
  return bodies;
}

}  // namespace zevu::nats

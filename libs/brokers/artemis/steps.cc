#include "libs/brokers/artemis/steps.h"

#include <string>
#include <utility>

#include "libs/brokers/artemis/messages.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/record.h"
#include "libs/common/model/gen/ArtemisMessageTemplate.h"

namespace zevu::artemis {
namespace {

constexpr json::FieldDesc kSelectorFields[] = {
    json::Optional<&core::StepSelector::address_name>("addressName"),
    json::Optional<&core::StepSelector::broker_name>("brokerName"),
    json::Optional<&core::StepSelector::broker_type>("brokerType"),
    json::Optional<&core::StepSelector::queue_name>("queueName"),
};

constexpr json::FieldDesc kFilterFields[] = {
    json::Optional<&core::StepFilter::search>("search"),      json::Optional<&core::StepFilter::order_by>("orderBy"),
    json::Optional<&core::StepFilter::from_date>("fromDate"), json::Optional<&core::StepFilter::to_date>("toDate"),
    json::Optional<&core::StepFilter::from_size>("fromSize"), json::Optional<&core::StepFilter::to_size>("toSize"),
    json::Optional<&core::StepFilter::durable>("durable"),
};

bool NoText(const std::optional<std::string>& s) { return !s || s->empty(); }

}  // namespace

Steps::Steps(std::shared_ptr<MessageService> messages) : messages_(std::move(messages)) {}

Status Steps::Send(const Context& ctx, const api::Queue& queue, std::string_view message_template) const {
  api::ArtemisMessageTemplate t;
  ZEVU_RETURN_IF_ERROR(json::Decode(message_template, t));
  api::ArtemisMessage m{.body = t.body,
                        .createMessageId = t.createMessageId,
                        .durable = t.durable,
                        .headers = t.headers,
                        .params = t.paramsV1,
                        .type = t.type};
  const std::string name = queue.name.value_or("");
  const std::string address = queue.parent && !queue.parent->empty() ? *queue.parent : name;
  return messages_->SendMessage(ctx, queue.brokerName.value_or(""), address, name, m);
}

Result<std::shared_ptr<listen::Subscription>> Steps::Listen(const Context& ctx, std::string_view selector) const {
  auto s = core::ReadStepSelector(selector, kSelectorFields, "ArtemisSelectorDto");
  if (!s) return Fail(Wrap("artemis selector", s.error()));
  if (NoText(s->broker_name) || NoText(s->address_name) || NoText(s->queue_name)) {
    return Fail(Error("artemis: brokerName, addressName and queueName required"));
  }
  return messages_->Listen(ctx, *s->broker_name, *s->address_name, *s->queue_name);
}

Result<std::vector<std::string>> Steps::ReadAll(const Context& ctx, std::string_view selector,
                                                std::string_view filter) const {
  std::string names[3];
  const char* keys[3] = {"brokerName", "addressName", "queueName"};
  for (int i = 0; i < 3; ++i) {
    auto text = core::SelectorText(selector, keys[i]);
    if (!text) return Fail(Wrap("artemis", text.error()));
    names[i] = std::move(*text);
  }
  auto f = core::ReadStepFilter(filter, kFilterFields, "artemisFilter");
  if (!f) return Fail(Wrap("artemis filter", f.error()));
  ReadQuery q{.search = f->search,
              .min_size = f->from_size,
              .max_size = f->to_size,
              .from = f->from_date,
              .to = f->to_date,
              .durable = f->durable,
              .order = f->order_by.value_or("NEWEST_FIRST")};
  ZEVU_ASSIGN_OR_RETURN(auto messages, messages_->ReadAllMessages(ctx, names[0], names[1], names[2], q));
  std::vector<std::string> bodies;
  bodies.reserve(messages.size());
  for (api::ArtemisMessageDto& m : messages) bodies.push_back(std::move(m.body).value_or(""));
  return bodies;
}

}  // namespace zevu::artemis

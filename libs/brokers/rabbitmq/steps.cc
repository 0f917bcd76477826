/*
 * Turns the text a scenario step carries (a template, a selector or a filter) into typed arguments
 * and hands the work to the shared Messages object. Each step method decodes its input first and
 * returns at the first failure, so a malformed step ends before Messages is called. Sending also
 * resolves the template's parameters and applies them to the message, while the reading side takes
 * the broker and queue names out of the selector. The step methods are const and keep nothing
 * between calls beyond the two shared pointers.
 */
#include "libs/brokers/rabbitmq/steps.h"

#include <string>
#include <utility>

#include "libs/brokers/rabbitmq/messages.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/record.h"
#include "libs/common/model/gen/RabbitMessageTemplate.h"
#include "libs/core/params/parameters.h"

namespace zevu::rabbitmq {
namespace {

// The fields are declared optional, so a selector without a name is not refused by its table
// entry; Listen and ReadOne refuse it afterwards through NoText.
constexpr json::FieldDesc kSelectorFields[] = {
    json::Optional<&core::StepSelector::broker_name>("brokerName"),
    json::Optional<&core::StepSelector::broker_type>("brokerType"),
    json::Optional<&core::StepSelector::queue_name>("queueName"),
};

constexpr json::FieldDesc kFilterFields[] = {
    json::Optional<&core::StepFilter::search>("search"),       json::Optional<&core::StepFilter::order_by>("orderBy"),
    json::Optional<&core::StepFilter::from_date>("fromDate"),  json::Optional<&core::StepFilter::to_date>("toDate"),
    json::Optional<&core::StepFilter::from_size>("fromSize"),  json::Optional<&core::StepFilter::to_size>("toSize"),
};

// An absent name and an empty one count the same: nullopt and "" both give true.
bool NoText(const std::optional<std::string>& s) { return !s || s->empty(); }

}  // namespace

Steps::Steps(std::shared_ptr<const Messages> messages, std::shared_ptr<const core::params::MessageParameters> params)
    : messages_(std::move(messages)), params_(std::move(params)) {}

Status Steps::Send(const Context& ctx, const api::Queue& queue, std::string_view message_template) const {
  api::RabbitMessageTemplate t;
  ZEVU_RETURN_IF_ERROR(json::Decode(message_template, t));
  // A template with no type is sent as kRabbitmq; the other fields are taken over unchanged, and
  // parameters are applied only in the final call.
  api::RabbitMessage m{.deliveryMode = t.deliveryMode,
                       .headers = t.headers,
                       .payload = t.payload,
                       .payloadEncoding = t.payloadEncoding,
                       .properties = t.properties,
                       .type = t.type.empty() ? api::BrokerType(api::BrokerType::kRabbitmq) : t.type};
  // Send publishes the message as it stands: the parameters are filled in
  // here, as the interface's send fills them for each copy.
  core::params::Values values;
  // With no resolver, no paramsV1 or an empty list, values stays empty and the message still goes
  // through ApplyParams.
  if (params_ && t.paramsV1 && !t.paramsV1->empty()) {
    ZEVU_ASSIGN_OR_RETURN(values, params_->Resolve(ctx, *t.paramsV1));
  }
  return messages_->Send(ctx, queue.brokerName.value_or(""), "ROUTING_KEY", queue.name.value_or(""), "",
                         ApplyParams(std::move(m), values));
}

Result<std::shared_ptr<listen::Subscription>> Steps::Listen(const Context& ctx, std::string_view selector) const {
  auto s = core::ReadStepSelector(selector, kSelectorFields, "RabbitSelectorDto");
  if (!s) return Fail(Wrap("rabbit selector", s.error()));
  // Must come before the dereferences below, since both names are optionals.
  if (NoText(s->broker_name) || NoText(s->queue_name)) return Fail(Error("rabbitmq: brokerName and queueName required"));
  return messages_->Listen(ctx, *s->broker_name, *s->queue_name);
}

Result<listen::Envelope> Steps::ReadOne(const Context& ctx, std::string_view selector, const core::MessageMatch& match,
                                        std::optional<std::chrono::milliseconds> within,
                                        const core::MessageUse& use) const {
  // Taken before the selector is parsed, so the time spent decoding counts against `within`.
  const std::optional<Context::Clock::time_point> deadline = core::ReadDeadline(within);
  auto s = core::ReadStepSelector(selector, kSelectorFields, "RabbitSelectorDto");
  if (!s) return Fail(Wrap("rabbit selector", s.error()));
  if (NoText(s->broker_name) || NoText(s->queue_name)) return Fail(Error("rabbitmq: brokerName and queueName required"));
  return messages_->ReadOne(ctx, *s->broker_name, *s->queue_name, match, deadline, use);
}

Result<std::vector<std::string>> Steps::ReadAll(const Context& ctx, std::string_view selector,
                                                std::string_view filter) const {
  // The two names are fetched one at a time, and a failure in either ends the read before the
  // filter is looked at.
  auto broker = core::SelectorText(selector, "brokerName");
  if (!broker) return Fail(Wrap("rabbitmq", broker.error()));
  auto queue = core::SelectorText(selector, "queueName");
  if (!queue) return Fail(Wrap("rabbitmq", queue.error()));
  auto f = core::ReadStepFilter(filter, kFilterFields, "rabbitFilter");
  if (!f) return Fail(Wrap("rabbit filter", f.error()));
  MessageFilter keep{.search = f->search,
                     .from = f->from_date,
                     .to = f->to_date,
                     .from_size = f->from_size,
                     .to_size = f->to_size};
  ZEVU_ASSIGN_OR_RETURN(api::RabbitMessagesResponseDto answer,
                        messages_->GetAllMessages(ctx, *broker, *queue, keep, f->order_by));
  std::vector<std::string> bodies;
  // An absent list gives an empty result, not a failure. A message without a payload still adds an
  // empty string, so there is one entry per message: payloads "a", none, "b" give "a", "", "b".
  if (answer.messages) {
    bodies.reserve(answer.messages->size());
    for (api::RabbitMessageDto& m : *answer.messages) bodies.push_back(std::move(m.payload).value_or(""));
  }
  return bodies;
}

}  // namespace zevu::rabbitmq

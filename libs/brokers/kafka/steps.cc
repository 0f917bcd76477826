/*
 * Sends, listens to and reads Kafka messages for steps whose settings arrive as JSON text. Each
 * method first decodes that text into typed values, returns an error if it cannot, and only then
 * calls the shared MessageService. The field tables tie JSON names to members of the selector and
 * filter types. The service pointer is the only state, so calls do not depend on one another.
 */
#include "libs/brokers/kafka/steps.h"

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "libs/brokers/kafka/messages/messages.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/record.h"
#include "libs/common/model/gen/KafkaMessageTemplate.h"

namespace zevu::kafka {
namespace {

// Listen picks brokerType out of this table by position, so that entry must stay second.
constexpr json::FieldDesc kSelectorFields[] = {
    json::Optional<&core::StepSelector::broker_name>("brokerName"),
    json::Optional<&core::StepSelector::broker_type>("brokerType"),
    json::Optional<&core::StepSelector::topic_name>("topicName"),
};

constexpr json::FieldDesc kFilterFields[] = {
    json::Optional<&core::StepFilter::from_offset>("fromOffset"),
    json::Optional<&core::StepFilter::to_offset>("toOffset"),
    json::Optional<&core::StepFilter::from_date>("fromDate"),
    json::Optional<&core::StepFilter::to_date>("toDate"),
    json::Optional<&core::StepFilter::partitions>("partitions"),
    json::Optional<&core::StepFilter::search>("search"),
    json::Optional<&core::StepFilter::seek_direction>("seekDirection"),
};

// An absent text and an empty one are treated alike.
bool NoText(const std::optional<std::string>& s) { return !s || s->empty(); }

}  // namespace

Steps::Steps(std::shared_ptr<const MessageService> messages) : messages_(std::move(messages)) {}

Status Steps::Send(const Context& ctx, const api::Queue& queue, std::string_view message_template) const {
  api::KafkaMessageTemplate t;
  ZEVU_RETURN_IF_ERROR(json::Decode(message_template, t));
  api::KafkaMessage m;
  // A template without a type is sent as Kafka, and one without a partition gets partition 0, the
  // same as an explicit 0.
  m.type = t.type.empty() ? api::BrokerType(api::BrokerType::kKafka) : t.type;
  m.partition = t.partition.value_or(0);
  m.content = t.content;
  m.headers = t.headers;
  m.key = t.key;
  // Set only when the template names one, so that "not given" still reaches the service as such.
  if (t.keySerde) m.keySerde = t.keySerde->str();
  if (t.valueSerde) m.valueSerde = t.valueSerde->str();
  m.params = t.paramsV1;
  // A queue without a broker or topic name is passed on with empty names; no check is made here.
  return messages_->SendMessage(ctx, queue.brokerName.value_or(""), queue.name.value_or(""), m);
}

Result<std::shared_ptr<listen::Subscription>> Steps::Listen(const Context& ctx, std::string_view selector) const {
  // A KSQLDB selector reads its cluster's topic; only its words differ.
  auto kind = core::ReadStepSelector(selector, std::span(kSelectorFields).subspan(1, 1), "KafkaSelectorDto");
  // If this first read fails, its error is dropped and the selector counts as plain Kafka. The
  // full read below then reports what is wrong.
  const bool ksql = kind && kind->broker_type == api::BrokerType::kKsqldb;
  auto s = core::ReadStepSelector(selector, kSelectorFields, ksql ? "KsqlDbSelectorDto" : "KafkaSelectorDto");
  if (!s) return Fail(Wrap(ksql ? "ksql selector" : "kafka selector", s.error()));
  // Both names must be present before they are dereferenced in the call below.
  if (NoText(s->broker_name) || NoText(s->topic_name)) {
    return Fail(Error(ksql ? "ksqldb: brokerName and topicName required" : "kafka: brokerName and topicName required"));
  }
  return messages_->Listen(ctx, *s->broker_name, *s->topic_name);
}

Result<std::vector<std::string>> Steps::ReadAll(const Context& ctx, std::string_view selector,
                                                std::string_view filter) const {
  auto broker = core::SelectorText(selector, "brokerName");
  if (!broker) return Fail(Wrap("kafka", broker.error()));
  auto topic = core::SelectorText(selector, "topicName");
  if (!topic) return Fail(Wrap("kafka", topic.error()));
  // A filter that sets no field still reads the topic: both offsets become 0, the partitions and
  // the search are empty, and the direction is FORWARD.
  auto f = core::ReadStepFilter(filter, kFilterFields, "kafkaFilter");
  if (!f) return Fail(Wrap("kafka filter", f.error()));
  // The whole topic: no page, no depth; the read's own budget bounds it.
  MessageQuery q{.from_offset = f->from_offset.value_or(0),
                 .to_offset = f->to_offset.value_or(0),
                 .from_date = f->from_date,
                 .to_date = f->to_date,
                 .limit = std::numeric_limits<int64_t>::max(),
                 .page = 1,
                 .partitions = f->partitions.value_or(std::vector<int64_t>{}),
                 .search = f->search.value_or(""),
                 .seek_direction = f->seek_direction.value_or("FORWARD"),
                 .search_depth = std::numeric_limits<int64_t>::max()};
  ZEVU_ASSIGN_OR_RETURN(api::KafkaTopicMessagesResponse answer, messages_->GetMessages(ctx, *broker, *topic, q));
  std::vector<std::string> bodies;
  // An answer without items gives an empty list, not an error.
  if (answer.items) {
    bodies.reserve(answer.items->size());
    // Bodies are moved out, as the answer is not used again. A message without content adds an
    // empty string, so the list keeps one entry per message, in the same order.
    for (api::TopicMessage& m : *answer.items) bodies.push_back(std::move(m.content).value_or(""));
  }
  return bodies;
}

}  // namespace zevu::kafka

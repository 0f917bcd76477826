// The Kafka family's scenario steps (the step contract of libs/core/steps.h)
// over its message service: a send is one record (SendMessage), a listen
// the group "zevu-listen-<uuid>" of Listen, a read of all one read of the
// whole topic (GetMessages: every partition from its first offset, within
// the read's time and memory budget). Selectors name "brokerName" and
// "topicName"; a selector of type KSQLDB reads the same topic.
#pragma once

#include <memory>

#include "libs/core/steps.h"

namespace zevu::kafka {

class MessageService;

class Steps final : public core::StepFamily {
 public:
  explicit Steps(std::shared_ptr<const MessageService> messages);

  core::BrokerType GetBrokerType() const override { return core::BrokerType::kKafka; }
  bool Serves(core::StepKind) const override { return true; }
  Status Send(const Context& ctx, const api::Queue& queue, std::string_view message_template) const override;
  Result<std::shared_ptr<listen::Subscription>> Listen(const Context& ctx, std::string_view selector) const override;
  Result<std::vector<std::string>> ReadAll(const Context& ctx, std::string_view selector,
                                           std::string_view filter) const override;

 private:
  std::shared_ptr<const MessageService> messages_;
};

}  // namespace zevu::kafka

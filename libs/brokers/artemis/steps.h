// The Artemis family's scenario steps (the step contract of
// libs/core/steps.h) over its message service: a send is one message to
// the queue under its address (the queue's "parent", else its name), a
// listen the polling of Listen (messages sent from its start on, left in
// the queue), a read of all one browse of the queue (ReadAllMessages,
// newest first unless the filter orders otherwise). Selectors name
// "brokerName", "addressName" and "queueName".
#pragma once

#include <memory>

#include "libs/core/steps.h"

namespace zevu::artemis {

class MessageService;

class Steps final : public core::StepFamily {
 public:
  explicit Steps(std::shared_ptr<MessageService> messages);

  core::BrokerType GetBrokerType() const override { return core::BrokerType::kArtemis; }
  bool Serves(core::StepKind) const override { return true; }
  Status Send(const Context& ctx, const api::Queue& queue, std::string_view message_template) const override;
  Result<std::shared_ptr<listen::Subscription>> Listen(const Context& ctx, std::string_view selector) const override;
  Result<std::vector<std::string>> ReadAll(const Context& ctx, std::string_view selector,
                                           std::string_view filter) const override;

 private:
  std::shared_ptr<MessageService> messages_;
};

}  // namespace zevu::artemis

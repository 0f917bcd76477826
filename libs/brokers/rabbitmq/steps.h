// The RabbitMQ family's scenario steps (the step contract of
// libs/core/steps.h) over its messages: a send is one publish to the
// default exchange with the queue's name as routing key (Send), a listen
// the consumer "zevu-listen-<uuid>" of Listen (messages already waiting
// included, each acknowledged once taken), a read of one a consumer of its
// own that passes messages by without taking them (Messages::ReadOne), a
// read of all one peek of the
// queue, or a read of a stream queue (GetAllMessages: the messages return
// to the queue). Selectors name "brokerName" and "queueName".
#pragma once

#include <memory>

#include "libs/core/steps.h"

namespace zevu::core::params {
class MessageParameters;  // libs/core/params/parameters.h
}

namespace zevu::rabbitmq {

class Messages;

class Steps final : public core::StepFamily {
 public:
  // `params` resolves a template's parameters; none: they are sent as
  // written.
  Steps(std::shared_ptr<const Messages> messages, std::shared_ptr<const core::params::MessageParameters> params);

  core::BrokerType GetBrokerType() const override { return core::BrokerType::kRabbitmq; }
  bool Serves(core::StepKind) const override { return true; }
  Status Send(const Context& ctx, const api::Queue& queue, std::string_view message_template) const override;
  Result<std::shared_ptr<listen::Subscription>> Listen(const Context& ctx, std::string_view selector) const override;
  using core::StepFamily::ReadOne;
  Result<listen::Envelope> ReadOne(const Context& ctx, std::string_view selector, const core::MessageMatch& match,
                                   std::optional<std::chrono::milliseconds> within,
                                   const core::MessageUse& use) const override;
  Result<std::vector<std::string>> ReadAll(const Context& ctx, std::string_view selector,
                                           std::string_view filter) const override;

 private:
  std::shared_ptr<const Messages> messages_;
  std::shared_ptr<const core::params::MessageParameters> params_;
};

}  // namespace zevu::rabbitmq

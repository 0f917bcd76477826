// The Redis family's scenario steps (the step contract of
// libs/core/steps.h) over its stream messages: a send is one entry added
// to the stream for the consumer group the template's queue names as its
// "parent" (SendMessage), a listen the group "zevu-listen-<uuid>" of Listen
// (entries added from then on), a read of all the pending entries of the
// selector's group (GetMessages, nothing acknowledged). Selectors name
// "brokerName" and "streamName", and for a read of all "groupName".
#pragma once

#include <memory>

#include "libs/core/steps.h"

namespace zevu::redis {

class Messages;

class Steps final : public core::StepFamily {
 public:
  explicit Steps(std::shared_ptr<Messages> messages);

  core::BrokerType GetBrokerType() const override { return core::BrokerType::kRedis; }
  bool Serves(core::StepKind) const override { return true; }
  Status Send(const Context& ctx, const api::Queue& queue, std::string_view message_template) const override;
  Result<std::shared_ptr<listen::Subscription>> Listen(const Context& ctx, std::string_view selector) const override;
  Result<std::vector<std::string>> ReadAll(const Context& ctx, std::string_view selector,
                                           std::string_view filter) const override;

 private:
  std::shared_ptr<Messages> messages_;
};

}  // namespace zevu::redis

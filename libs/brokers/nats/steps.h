// The NATS family's scenario steps (the step contract of libs/core/steps.h)
// over its messages: a send is one publish to the template's subject of
// the stream (Send), a listen the durable consumer "zevu-listen-<uuid>"
// of Listen (new messages of every subject), a read of all one read of
// the stream through a consumer of its own (GetAll). Selectors name
// "brokerName" and "streamName"; a read of all takes the selector's
// "groupName" as the durable consumer whose subject it reads when the
// filter names no "durableName".
#pragma once

#include <memory>

#include "libs/core/steps.h"

namespace zevu::nats {

class Messages;

class Steps final : public core::StepFamily {
 public:
  explicit Steps(std::shared_ptr<Messages> messages);

  core::BrokerType GetBrokerType() const override { return core::BrokerType::kNats; }
  bool Serves(core::StepKind) const override { return true; }
  Status Send(const Context& ctx, const api::Queue& queue, std::string_view message_template) const override;
  Result<std::shared_ptr<listen::Subscription>> Listen(const Context& ctx, std::string_view selector) const override;
  Result<std::vector<std::string>> ReadAll(const Context& ctx, std::string_view selector,
                                           std::string_view filter) const override;

 private:
  std::shared_ptr<Messages> messages_;
};

}  // namespace zevu::nats

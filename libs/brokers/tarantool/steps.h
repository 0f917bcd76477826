// The Tarantool family's scenario steps (the step contract of
// libs/core/steps.h) over its queue tubes: a listen takes the tube's tasks
// (Listen: those already waiting too, each acknowledged once taken), a
// read of one holds the tasks it passes by and gives them back (ReadOne), a
// read of all lists the tube's tasks (GetTasks) as the JSON of their data.
// Selectors name "brokerName" and "spaceName" (the tube). A template send
// is not served: a tube's task is put through the interface's task
// operation, which no template feeds.
#pragma once

#include <memory>

#include "libs/core/steps.h"

namespace zevu::tarantool {

class Queues;

class Steps final : public core::StepFamily {
 public:
  explicit Steps(std::shared_ptr<const Queues> queues);

  core::BrokerType GetBrokerType() const override { return core::BrokerType::kTarantool; }
  // Reads; a template is not sent.
  bool Serves(core::StepKind kind) const override { return kind != core::StepKind::kSend; }
  Result<std::shared_ptr<listen::Subscription>> Listen(const Context& ctx, std::string_view selector) const override;
  using core::StepFamily::ReadOne;
  Result<listen::Envelope> ReadOne(const Context& ctx, std::string_view selector, const core::MessageMatch& match,
                                   std::optional<std::chrono::milliseconds> within,
                                   const core::MessageUse& use) const override;
  Result<std::vector<std::string>> ReadAll(const Context& ctx, std::string_view selector,
                                           std::string_view filter) const override;

 private:
  std::shared_ptr<const Queues> queues_;
};

}  // namespace zevu::tarantool

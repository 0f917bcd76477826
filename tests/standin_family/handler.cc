/*
 * Answers queue lookups from the shared Service and sends each failure through the ErrorMap,
 * attaching the broker or field name as a detail where a sentinel is involved.
 */
#include "tests/standin_family/handler.h"

#include "tests/standin_family/errors.h"

namespace zevu::standin {

Handler::Handler(std::shared_ptr<Service> service, log::Logger logger)
    : service_(std::move(service)), errors_("standin handler error", ErrorTable(), std::move(logger)) {}

Result<std::vector<core::Queue>> Handler::GetQueues(const Context&, const std::string& broker) const {
  auto queues = service_->Queues(broker);
  if (!queues) return Fail(errors_.Map(queues.error(), {{"broker", broker}}));
  return queues;
}

Result<core::Queue> Handler::GetQueue(const Context& ctx, const std::string& broker, const std::string& queue) const {
  // Tested before the broker lookup, so an empty queue name on an unknown broker is a validation
  // error, not a missing broker.
  if (queue.empty()) return Fail(errors_.Map(Error(kErrQueueNameRequired), {{"field", std::string("queue")}}));
  auto queues = service_->Queues(broker);
  if (!queues) return Fail(errors_.Map(queues.error(), {{"broker", broker}}));
  for (auto& q : *queues) {
    if (q.Name == queue) return q;
  }
  // Not one of the family's sentinels: answered as "something went wrong".
  return Fail(errors_.Map(Error("queue " + queue + " vanished")));
}

}  // namespace zevu::standin

// The stand-in family's area of the generated interface. A real family
// implements its own area (RedisOperations, KafkaOperations …); the
// stand-in borrows the small "lookup" area so the tests can show a family's
// handler served on the real routes: GET /core/lookup/queues/all?search=B
// asks the family for broker B's queues, and every failure leaves through
// the family's error table.
#pragma once

#include <memory>

#include "api/gen/lookup/operations.h"
#include "tests/standin_family/handler.h"

namespace zevu::standin {

class LookupHandler : public api::LookupOperations {
 public:
  explicit LookupHandler(std::shared_ptr<Handler> handler) : handler_(std::move(handler)) {}

  Result<api::GetAllMessageQueuesResponseObject> GetAllMessageQueues(
      Context& ctx, api::GetAllMessageQueuesRequestObject request) override;

 private:
  std::shared_ptr<Handler> handler_;
};

}  // namespace zevu::standin

#include "tests/standin_family/lookup.h"

#include "api/gen/lookup/types.h"

namespace zevu::standin {

Result<api::GetAllMessageQueuesResponseObject> LookupHandler::GetAllMessageQueues(
    Context& ctx, api::GetAllMessageQueuesRequestObject request) {
  auto queues = handler_->GetQueues(ctx, request.Params.Search);
  if (!queues) return Fail(queues.error());
  // The operation has no answer of its own yet: the generated layer says so.
  return api::GetAllMessageQueuesResponseObject{};
}

}  // namespace zevu::standin

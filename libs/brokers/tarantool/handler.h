// The Tarantool family's handler: its area of the generated interface over
// the service, the spaces and the queues. Every failure leaves through the
// family's ErrorMap, bound once when the handler is made (errors.h holds
// the table).
#pragma once

#include <memory>

#include "api/gen/tarantool/operations.h"
#include "api/gen/tarantool/types.h"
#include "libs/brokers/tarantool/queues.h"
#include "libs/brokers/tarantool/service.h"
#include "libs/brokers/tarantool/spaces.h"
#include "libs/common/log/log.h"
#include "libs/core/error_map.h"

namespace zevu::tarantool {

// Keeps no state of a request: each method works on its own request object, taken by value, and on
// the members set by the constructor. Adding a member that changes between calls would make
// requests depend on one another. Results and failures both come back as a Result.
class Handler final : public api::TarantoolOperations {
 public:
  // Takes shared ownership of the three parts, so they live at least as long as the handler. The
  // logger goes to the error map and is not kept separately.
  Handler(std::shared_ptr<Service> service, std::shared_ptr<const Spaces> spaces, std::shared_ptr<const Queues> queues,
          log::Logger logger);
  Result<api::GetServerConfigResponseObject> GetServerConfig(Context& ctx,
                                                             api::GetServerConfigRequestObject request) override;
  Result<api::GetServerInfoResponseObject> GetServerInfo(Context& ctx,
                                                         api::GetServerInfoRequestObject request) override;
  Result<api::GetQueuesResponseObject> GetQueues(Context& ctx, api::GetQueuesRequestObject request) override;
  Result<api::DeleteTarantoolQueueResponseObject> DeleteTarantoolQueue(
      Context& ctx, api::DeleteTarantoolQueueRequestObject request) override;
  Result<api::GetTarantoolQueueResponseObject> GetTarantoolQueue(Context& ctx,
                                                                 api::GetTarantoolQueueRequestObject request) override;
  Result<api::CreateTarantoolQueueResponseObject> CreateTarantoolQueue(
      Context& ctx, api::CreateTarantoolQueueRequestObject request) override;
  Result<api::GetTarantoolQueueReviewResponseObject> GetTarantoolQueueReview(
      Context& ctx, api::GetTarantoolQueueReviewRequestObject request) override;
  Result<api::GetAllSpacesResponseObject> GetAllSpaces(Context& ctx, api::GetAllSpacesRequestObject request) override;
  Result<api::DeleteSpaceResponseObject> DeleteSpace(Context& ctx, api::DeleteSpaceRequestObject request) override;
  Result<api::GetSpaceResponseObject> GetSpace(Context& ctx, api::GetSpaceRequestObject request) override;
  Result<api::CreateSpaceResponseObject> CreateSpace(Context& ctx, api::CreateSpaceRequestObject request) override;
  Result<api::DeleteTupleResponseObject> DeleteTuple(Context& ctx, api::DeleteTupleRequestObject request) override;
  // The page is chosen by Spaces here, not by the handler as for the other lists.
  Result<api::GetTuplesResponseObject> GetTuples(Context& ctx, api::GetTuplesRequestObject request) override;
  Result<api::InsertTupleResponseObject> InsertTuple(Context& ctx, api::InsertTupleRequestObject request) override;
  Result<api::GetQueueTasksResponseObject> GetQueueTasks(Context& ctx,
                                                         api::GetQueueTasksRequestObject request) override;
  Result<api::CreateQueueTaskResponseObject> CreateQueueTask(Context& ctx,
                                                             api::CreateQueueTaskRequestObject request) override;
  // This method and the two after it are generated by one macro in handler.cc, so a search for
  // their definitions by name finds only the macro's uses. A change to the macro changes all
  // three.
  Result<api::DeleteQueueTaskResponseObject> DeleteQueueTask(Context& ctx,
                                                             api::DeleteQueueTaskRequestObject request) override;
  Result<api::AcknowledgeQueueTaskResponseObject> AcknowledgeQueueTask(
      Context& ctx, api::AcknowledgeQueueTaskRequestObject request) override;
  Result<api::BuryQueueTaskResponseObject> BuryQueueTask(Context& ctx,
                                                         api::BuryQueueTaskRequestObject request) override;

 private:
  // Used only for the broker's configuration and review.
  std::shared_ptr<Service> service_;
  // Held as const, as queues_ is: the handler can call only their const methods, even for requests
  // that create or delete something on the server.
  std::shared_ptr<const Spaces> spaces_;
  std::shared_ptr<const Queues> queues_;
  // Turns an error of a call into the one the client gets. Names of the broker, space, queue or
  // task are passed with each error, since the map itself knows nothing of the request.
  core::ErrorMap errors_;
};

}  // namespace zevu::tarantool

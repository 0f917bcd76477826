// The handlers of the interface's request collections, each serving an area
// of its own: RestCollectionsHandler the collections (the area
// "collections"), RestFoldersHandler their folders ("folders") and
// RestRequestsHandler the stored requests, saved responses, their sends and
// GraphQL ("api"). Import and export of whole collections are the exchange
// library's (libs/requests/exchange), gRPC calls and stored definitions the
// gRPC library's.
//
// RestCollectionsHandler and RestFoldersHandler answer a failure through
// the collection and folder mappings of errors.h, with the ids of the
// request as details (an id only when it is not zero). A body the
// operation needs and lacks is answered "invalid request body" before the
// service is called (over HTTP a request without a body arrives as an
// empty record, which the service judges).
//
// All are safe from any thread (the services keep no state).
#pragma once

#include <memory>
#include <utility>

#include "api/gen/collections/operations.h"
#include "api/gen/collections/types.h"
#include "api/gen/folders/operations.h"
#include "api/gen/folders/types.h"
#include "api/gen/requests/operations.h"
#include "api/gen/requests/types.h"
#include "libs/common/log/log.h"
#include "libs/requests/collections/service.h"

namespace zevu::http_run {
class SendOperations;
}  // namespace zevu::http_run

namespace zevu::requests::collections {
class RequestStore;
class RequestRunner;
}  // namespace zevu::requests::collections

namespace zevu::requests::collections {

class RestCollectionsHandler final : public api::CollectionsOperations {
 public:
  RestCollectionsHandler(std::shared_ptr<const CollectionsService> service,
                         std::shared_ptr<const FoldersService> folders, log::Logger logger);

  Result<api::GetCollectionsResponseObject> GetCollections(Context& ctx,
                                                           api::GetCollectionsRequestObject request) override;
  Result<api::CreateCollectionResponseObject> CreateCollection(Context& ctx,
                                                               api::CreateCollectionRequestObject request) override;
  Result<api::UpdateCollectionResponseObject> UpdateCollection(Context& ctx,
                                                               api::UpdateCollectionRequestObject request) override;
  Result<api::ShareCollectionResponseObject> ShareCollection(Context& ctx,
                                                             api::ShareCollectionRequestObject request) override;
  Result<api::SendCollectionResponseObject> SendCollection(Context& ctx,
                                                           api::SendCollectionRequestObject request) override;
  Result<api::DeleteCollectionResponseObject> DeleteCollection(Context& ctx,
                                                               api::DeleteCollectionRequestObject request) override;

 private:
  std::shared_ptr<const CollectionsService> service_;
  std::shared_ptr<const FoldersService> folders_;
  log::Logger logger_;
};

class RestFoldersHandler final : public api::FoldersOperations {
 public:
  RestFoldersHandler(std::shared_ptr<const FoldersService> service, log::Logger logger);

  Result<api::GetFolderContentResponseObject> GetFolderContent(Context& ctx,
                                                               api::GetFolderContentRequestObject request) override;
  Result<api::CreateFolderResponseObject> CreateFolder(Context& ctx, api::CreateFolderRequestObject request) override;
  Result<api::AddFolderDescriptionResponseObject> AddFolderDescription(
      Context& ctx, api::AddFolderDescriptionRequestObject request) override;
  Result<api::DuplicateFolderResponseObject> DuplicateFolder(Context& ctx,
                                                             api::DuplicateFolderRequestObject request) override;
  Result<api::MoveFolderResponseObject> MoveFolder(Context& ctx, api::MoveFolderRequestObject request) override;
  Result<api::RenameFolderResponseObject> RenameFolder(Context& ctx, api::RenameFolderRequestObject request) override;
  Result<api::DeleteFolderResponseObject> DeleteFolder(Context& ctx, api::DeleteFolderRequestObject request) override;

 private:
  std::shared_ptr<const FoldersService> service_;
  log::Logger logger_;
};

// Stored requests, saved responses, their re-execution and GraphQL. A
// failure is answered through the request mapping of errors.h where the
// operation maps (reading, listing, moving and copying requests, every
// saved-response operation, GraphQL, re-execution: with the ids of the
// request as details), and otherwise returned as it is (adding, updating
// and deleting a request: the frame answers 500 with its text). The sends
// fill the credentials the window sends back masked from the stored
// request, then go to `sends` (500 "unimplemented" while there is none).
class RestRequestsHandler final : public api::RequestsOperations {
 public:
  RestRequestsHandler(std::shared_ptr<const RequestStore> store, std::shared_ptr<const RequestRunner> runner,
                      std::shared_ptr<http_run::SendOperations> sends, log::Logger logger);

#define ZEVU_REQUESTS_OP_(Op) Result<api::Op##ResponseObject> Op(Context& ctx, api::Op##RequestObject request) override;
  ZEVU_REQUESTS_OP_(AddRequest)
  ZEVU_REQUESTS_OP_(GetRequest)
  ZEVU_REQUESTS_OP_(UpdateRequest)
  ZEVU_REQUESTS_OP_(DeleteRequest)
  ZEVU_REQUESTS_OP_(GetRequests)
  ZEVU_REQUESTS_OP_(MoveRequestById)
  ZEVU_REQUESTS_OP_(CopyRequest)
  ZEVU_REQUESTS_OP_(SendRequest)
  ZEVU_REQUESTS_OP_(SendRequestMultiple)
  ZEVU_REQUESTS_OP_(SaveResponse)
  ZEVU_REQUESTS_OP_(GetAllResponses)
  ZEVU_REQUESTS_OP_(GetResponse)
  ZEVU_REQUESTS_OP_(UpdateResponse)
  ZEVU_REQUESTS_OP_(DeleteResponse)
  ZEVU_REQUESTS_OP_(ExecuteResponseRequest)
  ZEVU_REQUESTS_OP_(SendGraphQLRequest)
  ZEVU_REQUESTS_OP_(GetGraphQLSchema)
#undef ZEVU_REQUESTS_OP_

 private:
  // The body with masked credentials filled from its stored request.
  Result<api::RequestDto> WithCredentials(const Context& ctx, const api::RequestDto& body) const;

  std::shared_ptr<const RequestStore> store_;
  std::shared_ptr<const RequestRunner> runner_;
  std::shared_ptr<http_run::SendOperations> sends_;
  log::Logger logger_;
};

}  // namespace zevu::requests::collections

// The interface's collections and folders, and the handler of the whole
// "api" area (collections, folders, stored requests, saved responses,
// GraphQL and gRPC).
//
// RestCollectionsHandler and RestFoldersHandler answer a failure through
// the collection and folder mappings of errors.h, with the ids of the
// request as details (an id only when it is not zero). A body the
// operation needs and lacks is answered "invalid request body" before the
// service is called (over HTTP a request without a body arrives as an
// empty record, which the service judges).
//
// RequestsArea serves the area: collections, folders, stored requests,
// saved responses and GraphQL here, import and export of collections by the
// exchange (set_exchange), every other operation by `rest` (the gRPC
// handler wraps the area instead), or 500 "unimplemented" while there is
// none.
//
// All are safe from any thread (the services keep no state).
#pragma once

#include <memory>
#include <utility>

#include "api/gen/requests/operations.h"
#include "api/gen/requests/types.h"
#include "libs/common/log/log.h"
#include "libs/requests/collections/service.h"

namespace zevu::requests::collections {
class RequestStore;
class RequestRunner;
}  // namespace zevu::requests::collections

namespace zevu::requests::collections {

class RestCollectionsHandler {
 public:
  RestCollectionsHandler(std::shared_ptr<const CollectionsService> service,
                         std::shared_ptr<const FoldersService> folders, log::Logger logger);

  Result<api::GetCollectionsResponseObject> GetCollections(Context& ctx, api::GetCollectionsRequestObject request);
  Result<api::CreateCollectionResponseObject> CreateCollection(Context& ctx,
                                                               api::CreateCollectionRequestObject request);
  Result<api::UpdateCollectionResponseObject> UpdateCollection(Context& ctx,
                                                               api::UpdateCollectionRequestObject request);
  Result<api::ShareCollectionResponseObject> ShareCollection(Context& ctx, api::ShareCollectionRequestObject request);
  Result<api::SendCollectionResponseObject> SendCollection(Context& ctx, api::SendCollectionRequestObject request);
  Result<api::DeleteCollectionResponseObject> DeleteCollection(Context& ctx,
                                                               api::DeleteCollectionRequestObject request);

 private:
  std::shared_ptr<const CollectionsService> service_;
  std::shared_ptr<const FoldersService> folders_;
  log::Logger logger_;
};

class RestFoldersHandler {
 public:
  RestFoldersHandler(std::shared_ptr<const FoldersService> service, log::Logger logger);

  Result<api::GetFolderContentResponseObject> GetFolderContent(Context& ctx,
                                                               api::GetFolderContentRequestObject request);
  Result<api::CreateFolderResponseObject> CreateFolder(Context& ctx, api::CreateFolderRequestObject request);
  Result<api::AddFolderDescriptionResponseObject> AddFolderDescription(Context& ctx,
                                                                       api::AddFolderDescriptionRequestObject request);
  Result<api::DuplicateFolderResponseObject> DuplicateFolder(Context& ctx, api::DuplicateFolderRequestObject request);
  Result<api::MoveFolderResponseObject> MoveFolder(Context& ctx, api::MoveFolderRequestObject request);
  Result<api::RenameFolderResponseObject> RenameFolder(Context& ctx, api::RenameFolderRequestObject request);
  Result<api::DeleteFolderResponseObject> DeleteFolder(Context& ctx, api::DeleteFolderRequestObject request);

 private:
  std::shared_ptr<const FoldersService> service_;
  log::Logger logger_;
};

// Import and export of whole collections, served by the exchange library.
class CollectionExchange {
 public:
  virtual ~CollectionExchange() = default;
  virtual Result<api::ImportCollectionResponseObject> ImportCollection(Context& ctx,
                                                                       api::ImportCollectionRequestObject request) = 0;
  virtual Result<api::ExportCollectionResponseObject> ExportCollection(Context& ctx,
                                                                       api::ExportCollectionRequestObject request) = 0;
};

// Stored requests, saved responses, their re-execution and GraphQL. A
// failure is answered through the request mapping of errors.h where the
// operation maps (reading, listing, moving and copying requests, every
// saved-response operation, GraphQL, re-execution: with the ids of the
// request as details), and otherwise returned as it is (adding, updating
// and deleting a request: the frame answers 500 with its text). The sends
// fill the credentials the window sends back masked from the stored
// request, then go to `sends`.
class RestRequestsHandler {
 public:
  RestRequestsHandler(std::shared_ptr<const RequestStore> store, std::shared_ptr<const RequestRunner> runner,
                      std::shared_ptr<api::RequestsOperations> sends, log::Logger logger);

#define ZEVU_REQUESTS_OP_(Op) Result<api::Op##ResponseObject> Op(Context& ctx, api::Op##RequestObject request);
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
  std::shared_ptr<api::RequestsOperations> sends_;
  log::Logger logger_;
};

class RequestsArea final : public api::RequestsOperations {
 public:
  // `requests` and `rest` may be null.
  RequestsArea(std::shared_ptr<RestCollectionsHandler> collections, std::shared_ptr<RestFoldersHandler> folders,
               std::shared_ptr<RestRequestsHandler> requests = nullptr,
               std::shared_ptr<api::RequestsOperations> rest = nullptr);

  // Import and export go to `exchange` once it is set (before the area
  // serves), else to `rest`.
  void set_exchange(std::shared_ptr<CollectionExchange> exchange) { exchange_ = std::move(exchange); }

  Result<api::GetCollectionsResponseObject> GetCollections(Context& ctx,
                                                           api::GetCollectionsRequestObject request) override;
  Result<api::CreateCollectionResponseObject> CreateCollection(Context& ctx,
                                                               api::CreateCollectionRequestObject request) override;
  Result<api::UpdateCollectionResponseObject> UpdateCollection(Context& ctx,
                                                               api::UpdateCollectionRequestObject request) override;
  Result<api::ImportCollectionResponseObject> ImportCollection(Context& ctx,
                                                               api::ImportCollectionRequestObject request) override;
  Result<api::SendCollectionResponseObject> SendCollection(Context& ctx,
                                                           api::SendCollectionRequestObject request) override;
  Result<api::ShareCollectionResponseObject> ShareCollection(Context& ctx,
                                                             api::ShareCollectionRequestObject request) override;
  Result<api::DeleteCollectionResponseObject> DeleteCollection(Context& ctx,
                                                               api::DeleteCollectionRequestObject request) override;
  Result<api::ExportCollectionResponseObject> ExportCollection(Context& ctx,
                                                               api::ExportCollectionRequestObject request) override;
  Result<api::GetFolderContentResponseObject> GetFolderContent(Context& ctx,
                                                               api::GetFolderContentRequestObject request) override;
  Result<api::CreateFolderResponseObject> CreateFolder(Context& ctx, api::CreateFolderRequestObject request) override;
  Result<api::DuplicateFolderResponseObject> DuplicateFolder(Context& ctx,
                                                             api::DuplicateFolderRequestObject request) override;
  Result<api::DeleteFolderResponseObject> DeleteFolder(Context& ctx, api::DeleteFolderRequestObject request) override;
  Result<api::MoveFolderResponseObject> MoveFolder(Context& ctx, api::MoveFolderRequestObject request) override;
  Result<api::AddFolderDescriptionResponseObject> AddFolderDescription(
      Context& ctx, api::AddFolderDescriptionRequestObject request) override;
  Result<api::RenameFolderResponseObject> RenameFolder(Context& ctx, api::RenameFolderRequestObject request) override;
  Result<api::GetGrpcMethodsResponseObject> GetGrpcMethods(Context& ctx,
                                                           api::GetGrpcMethodsRequestObject request) override;
  Result<api::CreateGrpcProtoResponseObject> CreateGrpcProto(Context& ctx,
                                                             api::CreateGrpcProtoRequestObject request) override;
  Result<api::DeleteGrpcProtoResponseObject> DeleteGrpcProto(Context& ctx,
                                                             api::DeleteGrpcProtoRequestObject request) override;
  Result<api::GetGrpcProtoResponseObject> GetGrpcProto(Context& ctx, api::GetGrpcProtoRequestObject request) override;
  Result<api::UpdateGrpcProtoResponseObject> UpdateGrpcProto(Context& ctx,
                                                             api::UpdateGrpcProtoRequestObject request) override;
  Result<api::SendGraphQLRequestResponseObject> SendGraphQLRequest(
      Context& ctx, api::SendGraphQLRequestRequestObject request) override;
  Result<api::GetGraphQLSchemaResponseObject> GetGraphQLSchema(Context& ctx,
                                                               api::GetGraphQLSchemaRequestObject request) override;
  Result<api::SendGrpcRequestResponseObject> SendGrpcRequest(Context& ctx,
                                                             api::SendGrpcRequestRequestObject request) override;
  Result<api::UpdateRequestResponseObject> UpdateRequest(Context& ctx,
                                                         api::UpdateRequestRequestObject request) override;
  Result<api::CopyRequestResponseObject> CopyRequest(Context& ctx, api::CopyRequestRequestObject request) override;
  Result<api::GetRequestsResponseObject> GetRequests(Context& ctx, api::GetRequestsRequestObject request) override;
  Result<api::SendRequestResponseObject> SendRequest(Context& ctx, api::SendRequestRequestObject request) override;
  Result<api::SendRequestMultipleResponseObject> SendRequestMultiple(
      Context& ctx, api::SendRequestMultipleRequestObject request) override;
  Result<api::AddRequestResponseObject> AddRequest(Context& ctx, api::AddRequestRequestObject request) override;
  Result<api::DeleteRequestResponseObject> DeleteRequest(Context& ctx,
                                                         api::DeleteRequestRequestObject request) override;
  Result<api::GetRequestResponseObject> GetRequest(Context& ctx, api::GetRequestRequestObject request) override;
  Result<api::MoveRequestByIdResponseObject> MoveRequestById(Context& ctx,
                                                             api::MoveRequestByIdRequestObject request) override;
  Result<api::GetResponseResponseObject> GetResponse(Context& ctx, api::GetResponseRequestObject request) override;
  Result<api::ExecuteResponseRequestResponseObject> ExecuteResponseRequest(
      Context& ctx, api::ExecuteResponseRequestRequestObject request) override;
  Result<api::GetAllResponsesResponseObject> GetAllResponses(Context& ctx,
                                                             api::GetAllResponsesRequestObject request) override;
  Result<api::SaveResponseResponseObject> SaveResponse(Context& ctx, api::SaveResponseRequestObject request) override;
  Result<api::DeleteResponseResponseObject> DeleteResponse(Context& ctx,
                                                           api::DeleteResponseRequestObject request) override;
  Result<api::UpdateResponseResponseObject> UpdateResponse(Context& ctx,
                                                           api::UpdateResponseRequestObject request) override;

 private:
  std::shared_ptr<RestCollectionsHandler> collections_;
  std::shared_ptr<RestFoldersHandler> folders_;
  std::shared_ptr<RestRequestsHandler> requests_;
  std::shared_ptr<api::RequestsOperations> rest_;
  std::shared_ptr<CollectionExchange> exchange_;
};

}  // namespace zevu::requests::collections

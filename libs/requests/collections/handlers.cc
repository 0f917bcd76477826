#include "libs/requests/collections/handlers.h"

#include <utility>

#include "api/runtime/unimplemented.h"
#include "libs/requests/collections/errors.h"

namespace zevu::requests::collections {
namespace {

using apierror::Details;

template <class Response, class Dto>
Response As(Dto dto) {
  Response r;
  static_cast<Dto&>(r) = std::move(dto);
  return r;
}

Details CollectionDetails(int64_t collection_id) { return WithID({}, "collectionId", collection_id); }
Details FolderDetails(int64_t collection_id, int64_t folder_id) {
  return WithID(CollectionDetails(collection_id), "folderId", folder_id);
}

}  // namespace

// ---- collections ----

RestCollectionsHandler::RestCollectionsHandler(std::shared_ptr<const CollectionsService> service,
                                               std::shared_ptr<const FoldersService> folders, log::Logger logger)
    : service_(std::move(service)), folders_(std::move(folders)), logger_(std::move(logger)) {}

Result<api::GetCollectionsResponseObject> RestCollectionsHandler::GetCollections(
    Context& ctx, api::GetCollectionsRequestObject request) {
  std::optional<std::string> kind;
  if (request.Params.Type) {
    const std::string& t = request.Params.Type->str();
    if (t != kPersonal && t != kManaged && t != kCommon)
      return Fail(ValidationError("invalid collection type", "type"));
    kind = t;
  }
  auto listing = service_->GetCollections(ctx, request.Params.OnlyFavorites.value_or(false), kind);
  if (!listing) {
    logger_.Error("failed to get rest collections", {log::Err(listing.error())});
    return Fail(CollectionsHTTPError(logger_, listing.error()));
  }
  std::vector<api::CollectionDto> out = std::move(listing->collections);
  for (auto& c : out) {
    auto it = listing->content.find(c.id.value_or(0));
    if (it != listing->content.end() && !it->second.empty()) c.content = std::move(it->second);
  }
  return api::GetCollections200JSONResponse{std::move(out)};
}

Result<api::CreateCollectionResponseObject> RestCollectionsHandler::CreateCollection(
    Context& ctx, api::CreateCollectionRequestObject request) {
  if (!request.Body) return Fail(InvalidBodyError());
  auto dto = service_->CreateCollection(ctx, *request.Body);
  if (!dto) return Fail(CollectionsHTTPError(logger_, dto.error()));
  return As<api::CreateCollection200JSONResponse>(std::move(*dto));
}

Result<api::UpdateCollectionResponseObject> RestCollectionsHandler::UpdateCollection(
    Context& ctx, api::UpdateCollectionRequestObject request) {
  if (!request.Body) return Fail(InvalidBodyError());
  auto dto = service_->UpdateCollection(ctx, *request.Body);
  if (!dto) return Fail(CollectionsHTTPError(logger_, dto.error(), CollectionDetails(request.Body->id.value_or(0))));
  return As<api::UpdateCollection200JSONResponse>(std::move(*dto));
}

Result<api::ShareCollectionResponseObject> RestCollectionsHandler::ShareCollection(
    Context& ctx, api::ShareCollectionRequestObject request) {
  if (!request.Body) return Fail(InvalidBodyError());
  auto dto = service_->ShareCollection(ctx, request.Id, *request.Body);
  if (!dto) return Fail(CollectionsHTTPError(logger_, dto.error(), CollectionDetails(request.Id)));
  return As<api::ShareCollection200JSONResponse>(std::move(*dto));
}

Result<api::SendCollectionResponseObject> RestCollectionsHandler::SendCollection(
    Context& ctx, api::SendCollectionRequestObject request) {
  if (!request.Body) return Fail(InvalidBodyError());
  auto dto = service_->SendCollection(ctx, request.Id, *request.Body);
  if (!dto) return Fail(CollectionsHTTPError(logger_, dto.error(), CollectionDetails(request.Id)));
  return As<api::SendCollection200JSONResponse>(std::move(*dto));
}

Result<api::DeleteCollectionResponseObject> RestCollectionsHandler::DeleteCollection(
    Context& ctx, api::DeleteCollectionRequestObject request) {
  auto name = service_->DeleteCollection(ctx, request.Id, request.Params.ForceDelete.value_or(false));
  if (!name) return Fail(CollectionsHTTPError(logger_, name.error(), CollectionDetails(request.Id)));
  return api::DeleteCollection200Response{};
}

// ---- folders ----

RestFoldersHandler::RestFoldersHandler(std::shared_ptr<const FoldersService> service, log::Logger logger)
    : service_(std::move(service)), logger_(std::move(logger)) {}

Result<api::GetFolderContentResponseObject> RestFoldersHandler::GetFolderContent(
    Context& ctx, api::GetFolderContentRequestObject request) {
  auto list = service_->GetContentByFolderID(ctx, request.CollectionId, request.Params.FolderId,
                                             request.Params.ShowInternal.value_or(false));
  if (!list) {
    return Fail(FoldersHTTPError(logger_, list.error(), FolderDetails(request.CollectionId, request.Params.FolderId)));
  }
  return api::GetFolderContent200JSONResponse{std::move(*list)};
}

Result<api::CreateFolderResponseObject> RestFoldersHandler::CreateFolder(Context& ctx,
                                                                         api::CreateFolderRequestObject request) {
  auto dto = service_->CreateFolder(ctx, request.CollectionId, request.Params.ParentId.value_or(0));
  if (!dto) return Fail(FoldersHTTPError(logger_, dto.error(), CollectionDetails(request.CollectionId)));
  return As<api::CreateFolder200JSONResponse>(std::move(*dto));
}

Result<api::AddFolderDescriptionResponseObject> RestFoldersHandler::AddFolderDescription(
    Context& ctx, api::AddFolderDescriptionRequestObject request) {
  auto dto = service_->AddFolderDescription(ctx, request.CollectionId, request.FolderId, request.Params.Description);
  if (!dto) return Fail(FoldersHTTPError(logger_, dto.error(), FolderDetails(request.CollectionId, request.FolderId)));
  return As<api::AddFolderDescription200JSONResponse>(std::move(*dto));
}

Result<api::DuplicateFolderResponseObject> RestFoldersHandler::DuplicateFolder(
    Context& ctx, api::DuplicateFolderRequestObject request) {
  auto dto = service_->DuplicateFolder(ctx, request.CollectionId, request.SourceFolderId);
  if (!dto) {
    return Fail(FoldersHTTPError(logger_, dto.error(), FolderDetails(request.CollectionId, request.SourceFolderId)));
  }
  return As<api::DuplicateFolder200JSONResponse>(std::move(*dto));
}

Result<api::MoveFolderResponseObject> RestFoldersHandler::MoveFolder(Context& ctx,
                                                                     api::MoveFolderRequestObject request) {
  auto dto =
      service_->MoveFolder(ctx, request.CollectionId, request.FolderId, request.Params.TargetParentId.value_or(0));
  if (!dto) return Fail(FoldersHTTPError(logger_, dto.error(), FolderDetails(request.CollectionId, request.FolderId)));
  return As<api::MoveFolder200JSONResponse>(std::move(*dto));
}

Result<api::RenameFolderResponseObject> RestFoldersHandler::RenameFolder(Context& ctx,
                                                                         api::RenameFolderRequestObject request) {
  // The route has decoded the name once already ("a%2Fb" arrives as "a/b").
  auto dto = service_->RenameFolder(ctx, request.CollectionId, request.FolderId, request.TargetName);
  if (!dto) {
    Details details = FolderDetails(request.CollectionId, request.FolderId);
    details.insert_or_assign("folderName", request.TargetName);
    return Fail(FoldersHTTPError(logger_, dto.error(), std::move(details)));
  }
  return As<api::RenameFolder200JSONResponse>(std::move(*dto));
}

Result<api::DeleteFolderResponseObject> RestFoldersHandler::DeleteFolder(Context& ctx,
                                                                         api::DeleteFolderRequestObject request) {
  auto st =
      service_->DeleteFolder(ctx, request.CollectionId, request.FolderId, request.Params.ForceDelete.value_or(false));
  if (!st) return Fail(FoldersHTTPError(logger_, st.error(), FolderDetails(request.CollectionId, request.FolderId)));
  return api::DeleteFolder200Response{};
}

// ---- the area ----

RequestsArea::RequestsArea(std::shared_ptr<RestCollectionsHandler> collections,
                           std::shared_ptr<RestFoldersHandler> folders, std::shared_ptr<api::RequestsOperations> rest)
    : collections_(std::move(collections)), folders_(std::move(folders)), rest_(std::move(rest)) {}

#define ZEVU_SERVED_BY(member, Name)                                                               \
  Result<api::Name##ResponseObject> RequestsArea::Name(Context& ctx, api::Name##RequestObject r) { \
    return member->Name(ctx, std::move(r));                                                        \
  }
ZEVU_SERVED_BY(collections_, GetCollections)
ZEVU_SERVED_BY(collections_, CreateCollection)
ZEVU_SERVED_BY(collections_, UpdateCollection)
ZEVU_SERVED_BY(collections_, SendCollection)
ZEVU_SERVED_BY(collections_, ShareCollection)
ZEVU_SERVED_BY(collections_, DeleteCollection)
ZEVU_SERVED_BY(folders_, GetFolderContent)
ZEVU_SERVED_BY(folders_, CreateFolder)
ZEVU_SERVED_BY(folders_, DuplicateFolder)
ZEVU_SERVED_BY(folders_, DeleteFolder)
ZEVU_SERVED_BY(folders_, MoveFolder)
ZEVU_SERVED_BY(folders_, AddFolderDescription)
ZEVU_SERVED_BY(folders_, RenameFolder)
#undef ZEVU_SERVED_BY

Result<api::ImportCollectionResponseObject> RequestsArea::ImportCollection(Context& ctx,
                                                                           api::ImportCollectionRequestObject r) {
  if (exchange_) return exchange_->ImportCollection(ctx, std::move(r));
  if (!rest_) return std::unexpected(api::Unimplemented());
  return rest_->ImportCollection(ctx, std::move(r));
}
Result<api::ExportCollectionResponseObject> RequestsArea::ExportCollection(Context& ctx,
                                                                           api::ExportCollectionRequestObject r) {
  if (exchange_) return exchange_->ExportCollection(ctx, std::move(r));
  if (!rest_) return std::unexpected(api::Unimplemented());
  return rest_->ExportCollection(ctx, std::move(r));
}

// Served by the area's other handlers once they exist.
#define ZEVU_SERVED_ELSEWHERE(Name)                                                                \
  Result<api::Name##ResponseObject> RequestsArea::Name(Context& ctx, api::Name##RequestObject r) { \
    if (!rest_) return std::unexpected(api::Unimplemented());                                      \
    return rest_->Name(ctx, std::move(r));                                                         \
  }
ZEVU_SERVED_ELSEWHERE(GetGrpcMethods)
ZEVU_SERVED_ELSEWHERE(CreateGrpcProto)
ZEVU_SERVED_ELSEWHERE(DeleteGrpcProto)
ZEVU_SERVED_ELSEWHERE(GetGrpcProto)
ZEVU_SERVED_ELSEWHERE(UpdateGrpcProto)
ZEVU_SERVED_ELSEWHERE(SendGraphQLRequest)
ZEVU_SERVED_ELSEWHERE(GetGraphQLSchema)
ZEVU_SERVED_ELSEWHERE(SendGrpcRequest)
ZEVU_SERVED_ELSEWHERE(UpdateRequest)
ZEVU_SERVED_ELSEWHERE(CopyRequest)
ZEVU_SERVED_ELSEWHERE(GetRequests)
ZEVU_SERVED_ELSEWHERE(SendRequest)
ZEVU_SERVED_ELSEWHERE(SendRequestMultiple)
ZEVU_SERVED_ELSEWHERE(AddRequest)
ZEVU_SERVED_ELSEWHERE(DeleteRequest)
ZEVU_SERVED_ELSEWHERE(GetRequest)
ZEVU_SERVED_ELSEWHERE(MoveRequestById)
ZEVU_SERVED_ELSEWHERE(GetResponse)
ZEVU_SERVED_ELSEWHERE(ExecuteResponseRequest)
ZEVU_SERVED_ELSEWHERE(GetAllResponses)
ZEVU_SERVED_ELSEWHERE(SaveResponse)
ZEVU_SERVED_ELSEWHERE(DeleteResponse)
ZEVU_SERVED_ELSEWHERE(UpdateResponse)
#undef ZEVU_SERVED_ELSEWHERE

}  // namespace zevu::requests::collections

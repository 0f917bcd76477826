/*
 * Answers the typed API operations for collections, folders and stored requests by calling the
 * matching service, store, runner or sender and wrapping the result in the operation's response
 * object. An operation that needs a body refuses its absence first; then the call is made, and a
 * failure is turned into an API error carrying the ids the client sent. Most stored-request
 * failures go through the request mapping too, but adding, reading, updating and deleting pass
 * failures outside a chosen set on unchanged. Sends take an extra step: credentials are filled in
 * from the store before the body goes to the sender.
 */
#include "libs/requests/collections/handlers.h"

#include <utility>

#include "api/runtime/unimplemented.h"
#include "libs/requests/collections/errors.h"
#include "libs/requests/collections/execution.h"
#include "libs/requests/collections/mappers.h"
#include "libs/requests/collections/requests.h"
#include "libs/requests/http/handler.h"

namespace zevu::requests::collections {
namespace {

using apierror::Details;

// Builds a response type that derives from its DTO by assigning only the base part. Dto is deduced
// from the argument, so the argument must have exactly the type the response derives from;
// otherwise the cast to Dto& does not compile.
template <class Response, class Dto>
Response As(Dto dto) {
  // The response is default-constructed first because the DTO can only be moved into its base
  // subobject, not passed to a constructor.
  Response r;
  static_cast<Dto&>(r) = std::move(dto);
  return r;
}

// Error details for one collection. Zero ids are left out, so an update whose body has no id
// reports no collectionId rather than 0.
Details CollectionDetails(int64_t collection_id) { return WithID({}, "collectionId", collection_id); }
// Adds the folder to the collection's details. For collection 4 and folder 9 both ids are
// reported; for folder 0 only collectionId remains.
Details FolderDetails(int64_t collection_id, int64_t folder_id) {
  return WithID(CollectionDetails(collection_id), "folderId", folder_id);
}

}  // namespace

// ---- collections ----

RestCollectionsHandler::RestCollectionsHandler(std::shared_ptr<const CollectionsService> service,
                                               std::shared_ptr<const FoldersService> folders, log::Logger logger)
    : service_(std::move(service)), folders_(std::move(folders)), logger_(std::move(logger)) {}

// Lists collections and joins each with its content, which the service returns separately in a map
// keyed by collection id. The type filter is checked here, so an unknown type fails as a
// validation error on "type" without a service call.
Result<api::GetCollectionsResponseObject> RestCollectionsHandler::GetCollections(
    Context& ctx, api::GetCollectionsRequestObject request) {
  // Stays empty when the client gives no type, which keeps "no filter asked for" apart from a
  // filter with a value.
  std::optional<std::string> kind;
  if (request.Params.Type) {
    // A reference into the request, which this method owns by value, so it stays valid until the
    // copy into kind below.
    const std::string& t = request.Params.Type->str();
    if (t != kPersonal && t != kManaged && t != kCommon)
      return Fail(ValidationError("invalid collection type", "type"));
    kind = t;
  }
  auto listing = service_->GetCollections(ctx, request.Params.OnlyFavorites.value_or(false), kind);
  // The failure is logged here with its cause before it is mapped, so the log names the operation
  // that failed.
  if (!listing) {
    logger_.Error("failed to get rest collections", {log::Err(listing.error())});
    return Fail(CollectionsHTTPError(logger_, listing.error()));
  }
  // The list is moved out of the listing, while the content map stays in place for the loop that
  // follows.
  std::vector<api::CollectionDto> out = std::move(listing->collections);
  for (auto& c : out) {
    // A collection without an id looks up key 0. An id missing from the map, or mapped to an empty
    // list, leaves content absent instead of setting an empty list. The entry is moved out, so
    // this relies on an id occurring once in the list.
    auto it = listing->content.find(c.id.value_or(0));
    if (it != listing->content.end() && !it->second.empty()) c.content = std::move(it->second);
  }
  return api::GetCollections200JSONResponse{std::move(out)};
}

// Creates a collection from the body. Its error carries no details, since there is no id to name
// before the collection exists.
Result<api::CreateCollectionResponseObject> RestCollectionsHandler::CreateCollection(
    Context& ctx, api::CreateCollectionRequestObject request) {
  if (!request.Body) return Fail(InvalidBodyError());
  auto dto = service_->CreateCollection(ctx, *request.Body);
  if (!dto) return Fail(CollectionsHTTPError(logger_, dto.error()));
  return As<api::CreateCollection200JSONResponse>(std::move(*dto));
}

// The collection to change is named by the id inside the body, not by the route, so the error
// details are taken from there too.
Result<api::UpdateCollectionResponseObject> RestCollectionsHandler::UpdateCollection(
    Context& ctx, api::UpdateCollectionRequestObject request) {
  if (!request.Body) return Fail(InvalidBodyError());
  auto dto = service_->UpdateCollection(ctx, *request.Body);
  // The body is passed to the service by dereference, not moved, so its id can still be read here
  // for the details.
  if (!dto) return Fail(CollectionsHTTPError(logger_, dto.error(), CollectionDetails(request.Body->id.value_or(0))));
  return As<api::UpdateCollection200JSONResponse>(std::move(*dto));
}

// Here the collection id comes from the request itself and the body only says how to share it; the
// same id goes to the service and into the error details.
Result<api::ShareCollectionResponseObject> RestCollectionsHandler::ShareCollection(
    Context& ctx, api::ShareCollectionRequestObject request) {
  if (!request.Body) return Fail(InvalidBodyError());
  auto dto = service_->ShareCollection(ctx, request.Id, *request.Body);
  if (!dto) return Fail(CollectionsHTTPError(logger_, dto.error(), CollectionDetails(request.Id)));
  return As<api::ShareCollection200JSONResponse>(std::move(*dto));
}

// Follows the same path as sharing: the body is required, the id comes from the request, and the
// DTO returned by the service becomes the 200 answer.
Result<api::SendCollectionResponseObject> RestCollectionsHandler::SendCollection(
    Context& ctx, api::SendCollectionRequestObject request) {
  if (!request.Body) return Fail(InvalidBodyError());
  auto dto = service_->SendCollection(ctx, request.Id, *request.Body);
  if (!dto) return Fail(CollectionsHTTPError(logger_, dto.error(), CollectionDetails(request.Id)));
  return As<api::SendCollection200JSONResponse>(std::move(*dto));
}

// Deletes a collection. Force is false unless the client asks for it, so an omitted parameter
// never forces a deletion.
Result<api::DeleteCollectionResponseObject> RestCollectionsHandler::DeleteCollection(
    Context& ctx, api::DeleteCollectionRequestObject request) {
  // On success the service returns a name. It is used only to tell success from failure, because
  // the 200 answer has no content.
  auto name = service_->DeleteCollection(ctx, request.Id, request.Params.ForceDelete.value_or(false));
  if (!name) return Fail(CollectionsHTTPError(logger_, name.error(), CollectionDetails(request.Id)));
  return api::DeleteCollection200Response{};
}

// ---- folders ----

RestFoldersHandler::RestFoldersHandler(std::shared_ptr<const FoldersService> service, log::Logger logger)
    : service_(std::move(service)), logger_(std::move(logger)) {}

// Returns the content of one folder. The folder id is a query parameter here, whereas most of the
// other folder operations take it from the request's own fields; showInternal counts as false when
// omitted.
Result<api::GetFolderContentResponseObject> RestFoldersHandler::GetFolderContent(
    Context& ctx, api::GetFolderContentRequestObject request) {
  auto list = service_->GetContentByFolderID(ctx, request.CollectionId, request.Params.FolderId,
                                             request.Params.ShowInternal.value_or(false));
  if (!list) {
    return Fail(FoldersHTTPError(logger_, list.error(), FolderDetails(request.CollectionId, request.Params.FolderId)));
  }
  // This response wraps the list as a member and is brace-initialised, so it does not go through
  // As, which serves responses derived from a DTO.
  return api::GetFolderContent200JSONResponse{std::move(*list)};
}

// Creates a folder under a parent. A missing parent id is passed to the service as 0, and
// MoveFolder does the same with its target.
Result<api::CreateFolderResponseObject> RestFoldersHandler::CreateFolder(Context& ctx,
                                                                         api::CreateFolderRequestObject request) {
  auto dto = service_->CreateFolder(ctx, request.CollectionId, request.Params.ParentId.value_or(0));
  // Only the collection is named in the error: the new folder has no id yet.
  if (!dto) return Fail(FoldersHTTPError(logger_, dto.error(), CollectionDetails(request.CollectionId)));
  return As<api::CreateFolder200JSONResponse>(std::move(*dto));
}

// Sets the description of an existing folder. The text is a request parameter, so there is no body
// to check.
Result<api::AddFolderDescriptionResponseObject> RestFoldersHandler::AddFolderDescription(
    Context& ctx, api::AddFolderDescriptionRequestObject request) {
  auto dto = service_->AddFolderDescription(ctx, request.CollectionId, request.FolderId, request.Params.Description);
  if (!dto) return Fail(FoldersHTTPError(logger_, dto.error(), FolderDetails(request.CollectionId, request.FolderId)));
  return As<api::AddFolderDescription200JSONResponse>(std::move(*dto));
}

// Duplicates the source folder within the collection. The error details name the source, since a
// failed copy has no id of its own.
Result<api::DuplicateFolderResponseObject> RestFoldersHandler::DuplicateFolder(
    Context& ctx, api::DuplicateFolderRequestObject request) {
  auto dto = service_->DuplicateFolder(ctx, request.CollectionId, request.SourceFolderId);
  if (!dto) {
    return Fail(FoldersHTTPError(logger_, dto.error(), FolderDetails(request.CollectionId, request.SourceFolderId)));
  }
  return As<api::DuplicateFolder200JSONResponse>(std::move(*dto));
}

// Moves a folder inside its collection; only the parent changes, as no target collection is taken.
Result<api::MoveFolderResponseObject> RestFoldersHandler::MoveFolder(Context& ctx,
                                                                     api::MoveFolderRequestObject request) {
  auto dto =
      service_->MoveFolder(ctx, request.CollectionId, request.FolderId, request.Params.TargetParentId.value_or(0));
  // The details name the folder being moved. The target parent is not among them, so an error
  // about the target still shows the moved folder's id.
  if (!dto) return Fail(FoldersHTTPError(logger_, dto.error(), FolderDetails(request.CollectionId, request.FolderId)));
  return As<api::MoveFolder200JSONResponse>(std::move(*dto));
}

// Renames a folder. The name must be used as it arrives: decoding it again would turn a name
// holding a literal "%2F" into one with a slash.
Result<api::RenameFolderResponseObject> RestFoldersHandler::RenameFolder(Context& ctx,
                                                                         api::RenameFolderRequestObject request) {
  // The route has decoded the name once already ("a%2Fb" arrives as "a/b").
  auto dto = service_->RenameFolder(ctx, request.CollectionId, request.FolderId, request.TargetName);
  // The wanted name is added to the details besides the two ids, because a rename can fail over
  // the name itself.
  if (!dto) {
    Details details = FolderDetails(request.CollectionId, request.FolderId);
    details.insert_or_assign("folderName", request.TargetName);
    return Fail(FoldersHTTPError(logger_, dto.error(), std::move(details)));
  }
  return As<api::RenameFolder200JSONResponse>(std::move(*dto));
}

// Deletes a folder, without force unless the client asks for it. The service returns a status with
// no value, so success is answered with an empty 200.
Result<api::DeleteFolderResponseObject> RestFoldersHandler::DeleteFolder(Context& ctx,
                                                                         api::DeleteFolderRequestObject request) {
  auto st =
      service_->DeleteFolder(ctx, request.CollectionId, request.FolderId, request.Params.ForceDelete.value_or(false));
  if (!st) return Fail(FoldersHTTPError(logger_, st.error(), FolderDetails(request.CollectionId, request.FolderId)));
  return api::DeleteFolder200Response{};
}

// ---- stored requests, saved responses, GraphQL ----

namespace {
// Error details for a stored request. The GraphQL operations pass 0 when the body names no
// request, and the id is then left out.
Details RequestDetails(int64_t id) { return WithID({}, "requestId", id); }
// Error details for operations addressed by a saved response's id; kept apart from the request id
// so that the client sees which of the two was meant.
Details ResponseDetails(int64_t id) { return WithID({}, "responseId", id); }
}  // namespace

RestRequestsHandler::RestRequestsHandler(std::shared_ptr<const RequestStore> store,
                                         std::shared_ptr<const RequestRunner> runner,
                                         std::shared_ptr<http_run::SendOperations> sends, log::Logger logger)
    : store_(std::move(store)), runner_(std::move(runner)), sends_(std::move(sends)), logger_(std::move(logger)) {}

namespace {

// A collection, folder or request that does not exist is the client's
// mistake, answered 404 with its catalogue entry; the stored requests'
// other failures keep their own text.
bool NotFound(const Error& e) {
  return e.Is(kErrCollectionNotFound) || e.Is(kErrFolderNotFound) || e.Is(kErrRequestNotFound);
}

// So is a record of a protocol no mapper takes, or one without its name or
// path: VALIDATION_ERROR (400) with the error's text.
bool Mapped(const Error& e) {
  return NotFound(e) || e.Is(kErrUnsupportedProtocol) || e.Is(kErrNameAndPathRequired);
}

}  // namespace

// Stores a new request. Failures the client can correct are mapped with the collection's id, and
// the rest are returned unchanged.
Result<api::AddRequestResponseObject> RestRequestsHandler::AddRequest(Context& ctx,
                                                                      api::AddRequestRequestObject request) {
  if (!request.Body) return Fail(InvalidBodyError());
  // The body is moved into the store, so nothing after this line may read it; the details below
  // use the collection id only.
  auto dto = store_->Add(ctx, request.CollectionId, std::move(*request.Body), request.Params.ParentId,
                         request.Params.Internal);
  if (!dto) {
    if (Mapped(dto.error())) {
      return Fail(RequestsHTTPError(logger_, dto.error(), CollectionDetails(request.CollectionId)));
    }
    return Fail(dto.error());
  }
  return As<api::AddRequest200JSONResponse>(std::move(*dto));
}

// Reads one stored request. Only the not-found errors are mapped, since the protocol and name
// checks concern records being written.
Result<api::GetRequestResponseObject> RestRequestsHandler::GetRequest(Context& ctx,
                                                                      api::GetRequestRequestObject request) {
  auto dto = store_->Get(ctx, request.Id);
  if (!dto) {
    if (NotFound(dto.error())) return Fail(RequestsHTTPError(logger_, dto.error(), RequestDetails(request.Id)));
    return Fail(dto.error());
  }
  return As<api::GetRequest200JSONResponse>(std::move(*dto));
}

// Updates a stored request named by its body. The same set of errors is mapped as when adding one.
Result<api::UpdateRequestResponseObject> RestRequestsHandler::UpdateRequest(Context& ctx,
                                                                            api::UpdateRequestRequestObject request) {
  if (!request.Body) return Fail(InvalidBodyError());
  auto dto = store_->Update(ctx, *request.Body);
  if (!dto) {
    if (Mapped(dto.error())) {
      // Empty details are passed on purpose to the mapping: this operation takes no id outside the
      // body.
      return Fail(RequestsHTTPError(logger_, dto.error(), {}));
    }
    return Fail(dto.error());
  }
  return As<api::UpdateRequest200JSONResponse>(std::move(*dto));
}

// Deletes a stored request. The status is scoped to the if, so past it the deletion has succeeded.
Result<api::DeleteRequestResponseObject> RestRequestsHandler::DeleteRequest(Context& ctx,
                                                                            api::DeleteRequestRequestObject request) {
  if (auto st = store_->Delete(ctx, request.Id); !st) {
    if (NotFound(st.error())) return Fail(RequestsHTTPError(logger_, st.error(), RequestDetails(request.Id)));
    return Fail(st.error());
  }
  return api::DeleteRequest200Response{};
}

// Lists the requests of a collection. Unlike the single read, any failure goes through the mapping
// here, with the collection's id.
Result<api::GetRequestsResponseObject> RestRequestsHandler::GetRequests(Context& ctx,
                                                                        api::GetRequestsRequestObject request) {
  auto list = store_->List(ctx, request.CollectionId, request.Params.ShowInternal.value_or(false));
  if (!list) return Fail(RequestsHTTPError(logger_, list.error(), CollectionDetails(request.CollectionId)));
  return api::GetRequests200JSONResponse{std::move(*list)};
}

// Moves a request to a collection and parent. Both targets are handed to the store as given, with
// no default applied here, and the error names the moved request.
Result<api::MoveRequestByIdResponseObject> RestRequestsHandler::MoveRequestById(
    Context& ctx, api::MoveRequestByIdRequestObject request) {
  auto dto = store_->Move(ctx, request.Id, request.Params.CollectionId, request.Params.TargetParentId);
  if (!dto) return Fail(RequestsHTTPError(logger_, dto.error(), RequestDetails(request.Id)));
  return As<api::MoveRequestById200JSONResponse>(std::move(*dto));
}

// Copies a request. The copy returned by the store only proves success; the client gets an empty
// 200 and has to list the requests to see it.
Result<api::CopyRequestResponseObject> RestRequestsHandler::CopyRequest(Context& ctx,
                                                                        api::CopyRequestRequestObject request) {
  auto dto = store_->Copy(ctx, request.RequestId);
  if (!dto) return Fail(RequestsHTTPError(logger_, dto.error(), RequestDetails(request.RequestId)));
  return api::CopyRequest200Response{};
}

// Prepares a body for sending by completing it from the stored request with the same id. It reads
// the envelope as an HTTP record, and a body that cannot be read so, or has no id, is returned
// untouched. An error can come only from filling the credentials or from building the new
// envelope.
Result<api::RequestDto> RestRequestsHandler::WithCredentials(const Context& ctx, const api::RequestDto& body) const {
  auto dto = FromRequestDto<api::HttpRequestDto>(body);
  if (!dto || !dto->id) return body;
  // True when the authorization came back with masked values in it; sending those as they are
  // would use the mask as the credential.
  const bool masked_auth = dto->authorization && RequestSecrets::HasMasked(*dto->authorization);
  // The store is asked only when there is something to fill: a masked authorization, or a URL that
  // may hold credentials. With neither, the body goes on without a store access.
  if (!masked_auth && (!dto->url || dto->url->empty())) return body;
  // Copied before the fill, which works on dto in place; without the copy there would be nothing
  // to compare the URL with.
  const std::optional<std::string> url = dto->url;
  ZEVU_RETURN_IF_ERROR(store_->FillCredentials(ctx, *dto));
  // When the fill changed nothing, the client's own envelope is returned, so it does not take the
  // detour through the HTTP record. With a masked authorization the rebuilt envelope is always
  // used.
  if (!masked_auth && dto->url == url) return body;
  return collections::ToRequestDto(*dto);
}

// Sends one request. The sender is optional, and without it the operation answers unimplemented
// before the store is touched.
Result<api::SendRequestResponseObject> RestRequestsHandler::SendRequest(Context& ctx,
                                                                        api::SendRequestRequestObject request) {
  if (!sends_) return std::unexpected(api::Unimplemented());
  // A missing body is not refused here; the request goes on to the sender without one, which
  // decides the answer.
  if (request.Body) {
    auto body = WithCredentials(ctx, *request.Body);
    if (!body) return Fail(RequestsHTTPError(logger_, body.error()));
    // The completed body replaces the client's in the request, so the sender receives it the usual
    // way.
    request.Body = std::move(*body);
  }
  return sends_->SendRequest(ctx, std::move(request));
}

// The counterpart of SendRequest for repeated sends. The credentials are filled once, before the
// sender takes over, and not for each send.
Result<api::SendRequestMultipleResponseObject> RestRequestsHandler::SendRequestMultiple(
    Context& ctx, api::SendRequestMultipleRequestObject request) {
  if (!sends_) return std::unexpected(api::Unimplemented());
  if (request.Body) {
    auto body = WithCredentials(ctx, *request.Body);
    if (!body) return Fail(RequestsHTTPError(logger_, body.error()));
    request.Body = std::move(*body);
  }
  return sends_->SendRequestMultiple(ctx, std::move(request));
}

// Saves a response under a stored request. The saved response has no id until this succeeds, so
// errors name the request.
Result<api::SaveResponseResponseObject> RestRequestsHandler::SaveResponse(Context& ctx,
                                                                          api::SaveResponseRequestObject request) {
  if (!request.Body) return Fail(InvalidBodyError());
  auto dto = store_->SaveResponse(ctx, request.RequestId, *request.Body);
  if (!dto) return Fail(RequestsHTTPError(logger_, dto.error(), RequestDetails(request.RequestId)));
  return As<api::SaveResponse200JSONResponse>(std::move(*dto));
}

// Lists the saved responses of one request, addressed by the request's id; the operations on a
// single saved response use the response's id instead.
Result<api::GetAllResponsesResponseObject> RestRequestsHandler::GetAllResponses(
    Context& ctx, api::GetAllResponsesRequestObject request) {
  auto list = store_->GetAllResponses(ctx, request.RequestId);
  if (!list) return Fail(RequestsHTTPError(logger_, list.error(), RequestDetails(request.RequestId)));
  return api::GetAllResponses200JSONResponse{std::move(*list)};
}

// Reads one saved response by its own id; the request it belongs to is not needed.
Result<api::GetResponseResponseObject> RestRequestsHandler::GetResponse(Context& ctx,
                                                                        api::GetResponseRequestObject request) {
  auto dto = store_->GetResponse(ctx, request.ResponseId);
  if (!dto) return Fail(RequestsHTTPError(logger_, dto.error(), ResponseDetails(request.ResponseId)));
  return As<api::GetResponse200JSONResponse>(std::move(*dto));
}

// Updates a saved response. The id from the request decides which one is changed, and the body
// supplies the new values.
Result<api::UpdateResponseResponseObject> RestRequestsHandler::UpdateResponse(
    Context& ctx, api::UpdateResponseRequestObject request) {
  if (!request.Body) return Fail(InvalidBodyError());
  auto dto = store_->UpdateResponse(ctx, request.ResponseId, *request.Body);
  if (!dto) return Fail(RequestsHTTPError(logger_, dto.error(), ResponseDetails(request.ResponseId)));
  return As<api::UpdateResponse200JSONResponse>(std::move(*dto));
}

// Deletes a saved response; any failure is mapped with its id, unlike DeleteRequest, which maps
// the not-found errors alone.
Result<api::DeleteResponseResponseObject> RestRequestsHandler::DeleteResponse(
    Context& ctx, api::DeleteResponseRequestObject request) {
  if (auto st = store_->DeleteResponse(ctx, request.ResponseId); !st) {
    return Fail(RequestsHTTPError(logger_, st.error(), ResponseDetails(request.ResponseId)));
  }
  return api::DeleteResponse200Response{};
}

// Runs the request behind a saved response through the runner. It does not pass through
// WithCredentials, which serves the two plain sends.
Result<api::ExecuteResponseRequestResponseObject> RestRequestsHandler::ExecuteResponseRequest(
    Context& ctx, api::ExecuteResponseRequestRequestObject request) {
  if (!request.Body) return Fail(InvalidBodyError());
  auto dto = runner_->ExecuteResponseRequest(ctx, request.ResponseId, *request.Body);
  if (!dto) return Fail(RequestsHTTPError(logger_, dto.error(), ResponseDetails(request.ResponseId)));
  return As<api::ExecuteResponseRequest200JSONResponse>(std::move(*dto));
}

// Sends a GraphQL request through the runner, not through the optional sender, so it works without
// one.
Result<api::SendGraphQLRequestResponseObject> RestRequestsHandler::SendGraphQLRequest(
    Context& ctx, api::SendGraphQLRequestRequestObject request) {
  if (!request.Body) return Fail(InvalidBodyError());
  // Read before the body is moved into the runner; afterwards the id could no longer be relied on
  // for the error details.
  const int64_t id = request.Body->id.value_or(0);
  auto dto = runner_->SendGraphQLRequest(ctx, std::move(*request.Body));
  if (!dto) return Fail(RequestsHTTPError(logger_, dto.error(), RequestDetails(id)));
  return As<api::SendGraphQLRequest200JSONResponse>(std::move(*dto));
}

// Fetches a GraphQL schema. As in the GraphQL send, the id is saved first because the body is
// moved away; 0 stands for a body that names no request.
Result<api::GetGraphQLSchemaResponseObject> RestRequestsHandler::GetGraphQLSchema(
    Context& ctx, api::GetGraphQLSchemaRequestObject request) {
  if (!request.Body) return Fail(InvalidBodyError());
  const int64_t id = request.Body->requestId.value_or(0);
  auto dto = runner_->GetGraphQLSchema(ctx, std::move(*request.Body));
  if (!dto) return Fail(RequestsHTTPError(logger_, dto.error(), RequestDetails(id)));
  return As<api::GetGraphQLSchema200JSONResponse>(std::move(*dto));
}

}  // namespace zevu::requests::collections

/*
 * Stores the requests of a collection and the responses saved with them, and hands the parts a
 * send needs back with their secrets opened. A write checks access to the collection, then
 * StoredRow picks the mapper of the protocol, keeps masked credentials from the old row and seals
 * the rest before the row is saved. Answers to clients are built from rows whose secrets are still
 * sealed, while GetRequestDTO, FillCredentials and PartsToSend open them for sending. A saved
 * response has no access rule of its own: access is decided by the collection of the request it
 * belongs to.
 */
#include <string>
#include <type_traits>
#include <utility>

#include "libs/common/model/param_types.h"
#include "libs/common/model/request_defaults.h"
#include "libs/requests/collections/errors.h"
#include "libs/requests/collections/paths.h"
#include "libs/requests/collections/requests.h"
#include "libs/requests/http/errors.h"

namespace zevu::requests::collections {
namespace {

// Lets StoredRow leave out the credential steps at compile time for a DTO without an authorization
// member, where that code would not compile.
template <class T>
concept HasAuthorization = requires(T t) { t.authorization; };

// Calls f.template operator()<Dto>(mapper) for the protocol's mapper.
template <class R, class F>
Result<R> ByProtocol(const Registry& r, std::string_view protocol, F&& f) {
  // Each branch instantiates f with another DTO type, so the body of f has to compile for all
  // five. An unknown protocol gives an error and f is not called.
  if (protocol == HttpMapper::kRequestType) return f.template operator()<api::HttpRequestDto>(r.http);
  if (protocol == GrpcMapper::kRequestType) return f.template operator()<api::GrpcRequestDto>(r.grpc);
  if (protocol == GraphqlMapper::kRequestType) return f.template operator()<api::GraphQlRequestDto>(r.graphql);
  if (protocol == WebSocketMapper::kRequestType) return f.template operator()<api::WebSocketRequestDto>(r.websocket);
  if (protocol == SocketIoMapper::kRequestType) return f.template operator()<api::SocketIoRequestDto>(r.socketio);
  return Fail(UnsupportedProtocol(protocol));
}

// Names the same protocols as ByProtocol, and the two have to be changed together: one added just
// there would still be refused by Add and Update. It lets those two reject a protocol before they
// touch the database.
bool IsProtocol(std::string_view p) {
  return p == HttpMapper::kRequestType || p == GrpcMapper::kRequestType || p == GraphqlMapper::kRequestType ||
         p == WebSocketMapper::kRequestType || p == SocketIoMapper::kRequestType;
}

// The row of the envelope as it will be stored: for a new request from the
// mapper, for an update merged into `stored`; credentials sealed, masked
// ones kept from `stored`.
Result<RequestEntity> StoredRow(const Registry& registry, const RequestSecrets& secrets, const api::RequestDto& body,
                                const RequestEntity* stored) {
  Result<RequestEntity> row = ByProtocol<RequestEntity>(
      registry, body.protocol.str(), [&]<class T>(const auto& mapper) -> Result<RequestEntity> {
        // An early return in here leaves the lambda, not StoredRow; the error ends up in row.
        ZEVU_ASSIGN_OR_RETURN(T dto, FromRequestDto<T>(body));
        // A parameter of a kind the parameter service does not know is not stored.
        if (auto bad = api::UnknownParamType(dto.params, "params")) {
          return Fail(ValidationError(bad->message, bad->field));
        }
        if constexpr (HasAuthorization<T>) {
          if (stored != nullptr) {
            // No secret is opened here, so the values taken over from the stored row are still
            // sealed. KeepMasked has to run before SealIn, which then meets both newly typed
            // secrets and ones sealed earlier.
            T before = mapper.FromEntity(*stored, nullptr);
            RequestSecrets::KeepMasked(dto.authorization, before.authorization);
          }
          ZEVU_RETURN_IF_ERROR(secrets.SealIn(dto));
        }
        if (stored == nullptr) return mapper.ToEntity(dto);
        // The gRPC merge also takes the envelope. The choice is made at compile time because the
        // mappers' merge methods differ in name and parameters.
        if constexpr (std::is_same_v<T, api::GrpcRequestDto>) {
          return mapper.MergeWithExistingForUpdate(dto, *stored, body);
        } else {
          return mapper.MergeWithExisting(dto, *stored);
        }
      });
  // The password in a URL is part of the row and not of the authorization, so it is sealed in a
  // separate step once the mapper has built the row. This runs for each protocol, with stored null
  // for a new request.
  if (row) ZEVU_RETURN_IF_ERROR(secrets.SealUrl(*row, stored));
  return row;
}

}  // namespace

// collections must not be null, as it is dereferenced here. collections_ is set from
// collections_holder_, so the holder has to be declared before it in the class: members are
// initialised in the order of declaration, not of this list.
RequestStore::RequestStore(std::shared_ptr<const CollectionsService> collections,
                           std::shared_ptr<const FoldersService> folders, store::DB db,
                           std::shared_ptr<const Registry> registry, std::shared_ptr<const RequestSecrets> secrets,
                           std::shared_ptr<const ResponseRegistry> responses, log::Logger logger)
    : collections_holder_(std::move(collections)),
      folders_holder_(std::move(folders)),
      collections_(*collections_holder_),
      db_(db),
      requests_(db),
      responses_(db),
      registry_(std::move(registry)),
      secrets_(std::move(secrets)),
      response_registry_(std::move(responses)),
      logger_(std::move(logger)) {}

// An unknown id gives "not found", while an existing request in a collection the user cannot read
// gives the access error. The row is returned as stored, with its secrets sealed.
Result<RequestEntity> RequestStore::AccessibleRequest(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(auto row, requests_.FindByID(ctx, id));
  if (!row) return Fail(kErrRequestNotFound);
  ZEVU_RETURN_IF_ERROR(collections_.EnsureCollectionReadAccess(ctx, row->CollectionID));
  return std::move(*row);
}

// Checks no access. A caller has to pass the row's RequestID to AccessibleRequest before it
// returns or changes anything.
Result<ResponseEntity> RequestStore::FindResponse(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(auto row, responses_.FindByID(ctx, id));
  if (!row) return Fail(kErrResponseNotFound);
  return std::move(*row);
}

Result<std::string> RequestStore::FolderPath(const Context& ctx, int64_t collection_id,
                                             std::optional<int64_t> parent_id) const {
  // No parent and parent 0 both mean the root of the collection.
  if (!parent_id || *parent_id == 0) return std::string("/");
  ZEVU_ASSIGN_OR_RETURN(auto folder, collections_.tables().folders.FindByID(ctx, *parent_id));
  // A folder of another collection is reported as missing, so a request cannot be given a path
  // that belongs elsewhere.
  if (!folder || folder->CollectionID != collection_id) return Fail(kErrFolderNotFound);
  return AbsolutePath(folder->ContextPath, folder->Name);
}

// Opens no secrets: the row goes to the registry with its credentials as they are stored.
Result<api::RequestDto> RequestStore::Answer(const RequestEntity& row, const UserEntity* user) const {
  return registry_->ToRequestDto(row, user);
}

// ---- stored requests ----

Result<api::RequestDto> RequestStore::Add(const Context& ctx, int64_t collection_id, api::RequestDto body,
                                          std::optional<int64_t> parent_id, std::optional<bool> internal) const {
  const std::string protocol = body.protocol.str();
  if (!IsProtocol(protocol)) return Fail(UnsupportedProtocol(protocol));
  ZEVU_RETURN_IF_ERROR(collections_.EnsureCollectionReadAccess(ctx, collection_id));
  ZEVU_ASSIGN_OR_RETURN(std::string path, FolderPath(ctx, collection_id, parent_id));
  // The path comes from the folder looked up above and replaces whatever path the body carried.
  body.path = path;
  // The argument wins over the body, and the default is false. With the argument false and the
  // body true the result is false; without the argument it is true.
  body.internal = internal ? *internal : body.internal.value_or(false);
  ZEVU_ASSIGN_OR_RETURN(UserEntity user, collections_.users().GetUser(ctx));
  ZEVU_ASSIGN_OR_RETURN(RequestEntity row, StoredRow(*registry_, *secrets_, body, nullptr));
  // An id in the body is dropped, so adding cannot write over an existing request. The fields
  // below are set on the row for the same reason: they come from the checked arguments and the
  // current user, not from the body.
  row.ID = 0;
  row.CollectionID = collection_id;
  row.AuthorID = user.ID;
  row.Path = path;
  row.Internal = *body.internal;
  ZEVU_RETURN_IF_ERROR(requests_.Save(ctx, row));
  return Answer(row, &user);
}

Result<api::RequestDto> RequestStore::Get(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(RequestEntity row, AccessibleRequest(ctx, id));
  ZEVU_ASSIGN_OR_RETURN(UserEntity user, collections_.users().GetUser(ctx));
  return Answer(row, &user);
}

Result<std::vector<api::RequestDto>> RequestStore::List(const Context& ctx, int64_t collection_id,
                                                        bool show_internal) const {
  ZEVU_RETURN_IF_ERROR(collections_.EnsureCollectionReadAccess(ctx, collection_id));
  ZEVU_ASSIGN_OR_RETURN(UserEntity user, collections_.users().GetUser(ctx));
  ZEVU_ASSIGN_OR_RETURN(auto rows, requests_.FindAllByCollectionID(ctx, collection_id));
  std::vector<api::RequestDto> out;
  for (const auto& row : rows) {
    // A list holds the user's own requests. Those of other members are left out even though Get
    // returns them by id, and internal ones appear just when asked for.
    if (row.AuthorID != user.ID || (row.Internal && !show_internal)) continue;
    auto dto = Answer(row, &user);
    // A row that cannot be converted is logged and skipped, so that one bad row does not cost the
    // user the whole list.
    if (!dto) {
      logger_.Warn("stored request left out of the list", {log::F("requestId", row.ID), log::Err(dto.error())});
      continue;
    }
    out.push_back(std::move(*dto));
  }
  return out;
}

Result<api::RequestDto> RequestStore::Update(const Context& ctx, const api::RequestDto& body) const {
  const std::string protocol = body.protocol.str();
  if (!IsProtocol(protocol)) return Fail(UnsupportedProtocol(protocol));
  const int64_t id = body.id.value_or(0);
  if (id == 0) return Fail(kErrRequestNotFound);
  // The lookup uses the type as well, so an update cannot change the protocol: a GRAPHQL body with
  // the id of an HTTP request is "not found".
  ZEVU_ASSIGN_OR_RETURN(auto stored, requests_.FindByIDAndType(ctx, id, protocol));
  if (!stored) return Fail(kErrRequestNotFound);
  ZEVU_RETURN_IF_ERROR(collections_.EnsureCollectionReadAccess(ctx, stored->CollectionID));
  ZEVU_ASSIGN_OR_RETURN(RequestEntity merged, StoredRow(*registry_, *secrets_, body, &*stored));
  // These fields are taken back from the stored row after the merge, whatever the body said. The
  // author thus stays the same when another member edits the request, and the request cannot
  // change its collection this way.
  merged.ID = stored->ID;
  merged.CollectionID = stored->CollectionID;
  merged.AuthorID = stored->AuthorID;
  merged.Created = stored->Created;
  merged.Type = stored->Type;
  ZEVU_RETURN_IF_ERROR(requests_.Save(ctx, merged));
  ZEVU_ASSIGN_OR_RETURN(UserEntity user, collections_.users().GetUser(ctx));
  return Answer(merged, &user);
}

Status RequestStore::Delete(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(auto row, requests_.FindByID(ctx, id));
  // An unknown id counts as success, so deleting twice is no error.
  if (!row) return {};
  ZEVU_RETURN_IF_ERROR(collections_.EnsureCollectionReadAccess(ctx, row->CollectionID));
  // The request and its saved responses are removed in one transaction, so a failure does not
  // leave responses without their request.
  return collections_.tables().Transaction(
      ctx, [&](const store::repository::CollectionTables& t) { return t.requests.DeleteWithResponses(ctx, id); });
}

Result<api::RequestDto> RequestStore::Move(const Context& ctx, int64_t id, int64_t collection_id,
                                           std::optional<int64_t> parent_id) const {
  ZEVU_ASSIGN_OR_RETURN(auto row, requests_.FindByID(ctx, id));
  // Requests of other protocols are treated as missing: a move works for HTTP requests alone.
  if (!row || row->Type != HttpMapper::kRequestType) return Fail(kErrRequestNotFound);
  ZEVU_RETURN_IF_ERROR(collections_.EnsureCollectionReadAccess(ctx, row->CollectionID));
  ZEVU_RETURN_IF_ERROR(collections_.EnsureCollectionReadAccess(ctx, collection_id));
  // The target has to be the collection the request is already in, so a move changes the folder
  // and nothing else. Access to the target is checked first, so a user without it gets the access
  // error instead of this one.
  if (collection_id != row->CollectionID) return Fail(kErrCollectionNotFound);
  ZEVU_ASSIGN_OR_RETURN(std::string path, FolderPath(ctx, collection_id, parent_id));
  row->Path = path;
  ZEVU_RETURN_IF_ERROR(requests_.Save(ctx, *row));
  return Get(ctx, id);
}

Result<api::RequestDto> RequestStore::Copy(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(RequestEntity row, AccessibleRequest(ctx, id));
  if (!IsProtocol(row.Type)) return Fail("unsupported request type: " + row.Type);
  ZEVU_ASSIGN_OR_RETURN(auto siblings, requests_.FindAllByCollectionIDAndPath(ctx, row.CollectionID, row.Path));
  std::vector<std::string> taken;
  for (const auto& s : siblings) {
    // Names count as taken within the same folder, author and type. The original is among its own
    // siblings, so its name is taken as well.
    if (s.AuthorID == row.AuthorID && s.Type == row.Type) taken.push_back(s.Name);
  }
  const std::string name = UniqueName(row.Name, taken);
  int64_t copy_id = 0;
  // The copy and its saved responses are written together: if copying the responses fails, the new
  // request is rolled back too. copy_id lives outside the lambda because Get reads the finished
  // copy after the commit.
  ZEVU_RETURN_IF_ERROR(collections_.tables().Transaction(ctx, [&](const store::repository::CollectionTables& t) -> Status {
    ZEVU_ASSIGN_OR_RETURN(copy_id, t.requests.InsertCopy(ctx, id, name, json::Time::Now()));
    auto copied = t.requests.CopyResponses(ctx, id, copy_id);
    if (!copied) return Fail(Wrap("copy saved responses", copied.error()));
    return {};
  }));
  return Get(ctx, copy_id);
}

// ---- what a send reads ----

Result<api::HttpRequestDto> RequestStore::GetRequestDTO(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(auto row, requests_.FindByID(ctx, id));
  if (!row || row->Type != HttpMapper::kRequestType) return Fail(http_run::kErrRequestNotFound);
  // The access error is replaced by "not found", so the caller of a send cannot tell a request it
  // may not read from one that does not exist.
  if (auto access = collections_.EnsureCollectionReadAccess(ctx, row->CollectionID); !access) {
    return Fail(http_run::kErrRequestNotFound);
  }
  // A failed user lookup is tolerated here: the mapper then gets a null user and the request can
  // still be sent.
  auto user = collections_.users().GetUser(ctx);
  // The order matters: the URL is opened in the row before the mapper reads it, while the other
  // secrets are opened in the DTO after mapping. The result holds clear secrets and is meant for a
  // send, not for an answer to a client.
  ZEVU_RETURN_IF_ERROR(secrets_->OpenUrlRow(*row));
  api::HttpRequestDto dto = registry_->http.FromEntity(*row, user ? &*user : nullptr);
  api::FillHttpRequestDefaults(dto);
  ZEVU_RETURN_IF_ERROR(secrets_->OpenIn(dto));
  return dto;
}

Result<int64_t> RequestStore::HttpRequestCollection(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(auto row, requests_.FindByID(ctx, id));
  if (!row || row->Type != HttpMapper::kRequestType) return Fail(http_run::kErrRequestNotFound);
  // Unlike GetRequestDTO, this passes the access error on as it is.
  ZEVU_RETURN_IF_ERROR(collections_.EnsureCollectionReadAccess(ctx, row->CollectionID));
  return row->CollectionID;
}

Status RequestStore::FillCredentials(const Context& ctx, int64_t id, std::string_view type,
                                     std::optional<api::HttpAuthorization>& auth) const {
  // Nothing needs filling for an unsaved request, one without authorization, or one whose secrets
  // were all typed in by the caller.
  if (id == 0 || !auth || !RequestSecrets::HasMasked(*auth)) return {};
  auto row = requests_.FindByID(ctx, id);
  // A missing row, another type or lack of access is not reported as an error. The authorization
  // stays masked and the send goes on, so the remote server is the one to refuse it. A stored
  // secret that cannot be opened, below, does stop the send.
  if (!row || !*row || (*row)->Type != type) return {};
  if (!collections_.EnsureCollectionReadAccess(ctx, (*row)->CollectionID)) return {};
  ZEVU_ASSIGN_OR_RETURN(SendParts stored, PartsToSend(**row));
  // Only the stored secrets are opened: a sealed value in the caller's
  // own authorization stays as it came.
  RequestSecrets::KeepMasked(auth, stored.authorization);
  return {};
}

Status RequestStore::FillCredentials(const Context& ctx, api::HttpRequestDto& request) const {
  const int64_t id = request.id.value_or(0);
  if (id == 0) return {};
  ZEVU_RETURN_IF_ERROR(FillCredentials(ctx, id, HttpMapper::kRequestType, request.authorization));
  if (!request.url || request.url->empty()) return {};
  // The row is read again because the overload above returns just a status. The same conditions
  // apply as there: without access the URL stays as the caller sent it.
  auto row = requests_.FindByID(ctx, id);
  if (!row || !*row || (*row)->Type != HttpMapper::kRequestType) return {};
  if (!collections_.EnsureCollectionReadAccess(ctx, (*row)->CollectionID)) return {};
  ZEVU_ASSIGN_OR_RETURN(request.url, secrets_->UrlToSend(**row, *request.url));
  return {};
}

Result<RequestStore::SendParts> RequestStore::PartsToSend(const RequestEntity& row) const {
  SendParts out;
  // Types other than HTTP and GraphQL give empty parts and no error. In the two handled cases the
  // authorization comes out of the mapper sealed and is opened below, while the params are
  // returned as mapped.
  if (row.Type == HttpMapper::kRequestType) {
    api::HttpRequestDto dto = registry_->http.FromEntity(row, nullptr);
    out.authorization = std::move(dto.authorization);
    out.params = std::move(dto.params);
  } else if (row.Type == GraphqlMapper::kRequestType) {
    api::GraphQlRequestDto dto = registry_->graphql.FromEntity(row, nullptr);
    out.authorization = std::move(dto.authorization);
    out.params = std::move(dto.params);
  }
  if (out.authorization) ZEVU_RETURN_IF_ERROR(secrets_->Open(*out.authorization));
  return out;
}

// ---- saved responses ----

Result<api::SavedRequestResponseDto> RequestStore::SaveResponse(const Context& ctx, int64_t request_id,
                                                                const api::SavedRequestResponseDto& record) const {
  ZEVU_ASSIGN_OR_RETURN(RequestEntity request, AccessibleRequest(ctx, request_id));
  // A GRAPHQL record cannot be saved under an HTTP request. kErrResponseMismatch is wrapped as the
  // cause, so the error can still be recognised behind the longer message.
  if (record.protocol.str() != request.Type) {
    return Fail(Error("response protocol " + record.protocol.str() + " does not match request type " + request.Type,
                      Error(kErrResponseMismatch)));
  }
  ZEVU_ASSIGN_OR_RETURN(ResponseEntity row, response_registry_->ToEntity(request_id, record, request.Path));
  // A record with an id replaces an existing response. That id comes from the caller and may
  // belong to another request than request_id, so access to that request is checked as well. The
  // creation time of the old row is kept.
  if (row.ID != 0) {
    ZEVU_ASSIGN_OR_RETURN(ResponseEntity existing, FindResponse(ctx, row.ID));
    ZEVU_RETURN_IF_ERROR(AccessibleRequest(ctx, existing.RequestID));
    row.Created = existing.Created;
  }
  ZEVU_RETURN_IF_ERROR(responses_.Save(ctx, row));
  return response_registry_->SavedFromEntity(row);
}

Result<std::vector<api::SavedRequestResponseDto>> RequestStore::GetAllResponses(const Context& ctx,
                                                                                int64_t request_id) const {
  ZEVU_RETURN_IF_ERROR(AccessibleRequest(ctx, request_id));
  ZEVU_ASSIGN_OR_RETURN(auto rows, responses_.FindAllByRequestID(ctx, request_id));
  std::vector<api::SavedRequestResponseDto> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    // One response that cannot be converted fails the whole call, unlike List, which skips such
    // rows.
    ZEVU_ASSIGN_OR_RETURN(auto dto, response_registry_->SavedFromEntity(row));
    out.push_back(std::move(dto));
  }
  return out;
}

Result<api::SavedRequestResponseDto> RequestStore::GetResponse(const Context& ctx, int64_t response_id) const {
  ZEVU_ASSIGN_OR_RETURN(ResponseEntity row, FindResponse(ctx, response_id));
  // The row has to be read first, since it names the request that decides access.
  ZEVU_RETURN_IF_ERROR(AccessibleRequest(ctx, row.RequestID));
  return response_registry_->SavedFromEntity(row);
}

Result<api::SavedRequestResponseDto> RequestStore::UpdateResponse(const Context& ctx, int64_t response_id,
                                                                  const api::SavedRequestResponseDto& record) const {
  ZEVU_ASSIGN_OR_RETURN(ResponseEntity row, FindResponse(ctx, response_id));
  ZEVU_RETURN_IF_ERROR(AccessibleRequest(ctx, row.RequestID));
  // Changes the loaded row in place. If it fails, the method returns before Save and the stored
  // response stays as it was.
  ZEVU_RETURN_IF_ERROR(response_registry_->ApplyUpdate(row, record, response_id));
  ZEVU_RETURN_IF_ERROR(responses_.Save(ctx, row));
  return response_registry_->SavedFromEntity(row);
}

Status RequestStore::DeleteResponse(const Context& ctx, int64_t response_id) const {
  ZEVU_ASSIGN_OR_RETURN(auto row, responses_.FindByID(ctx, response_id));
  // As with Delete, an unknown id is a success. For an existing one the request's access rule
  // applies before anything is removed.
  if (!row) return {};
  ZEVU_RETURN_IF_ERROR(AccessibleRequest(ctx, row->RequestID));
  return responses_.DeleteByID(ctx, response_id);
}

Result<RequestStore::ResponseAndRequest> RequestStore::GetResponseForExecution(const Context& ctx,
                                                                              int64_t response_id) const {
  ZEVU_ASSIGN_OR_RETURN(ResponseEntity row, FindResponse(ctx, response_id));
  // Access is settled here, before the caller gets anything to send. The request row goes along
  // still sealed, and PartsToSend opens what a send needs from it.
  ZEVU_ASSIGN_OR_RETURN(RequestEntity request, AccessibleRequest(ctx, row.RequestID));
  return ResponseAndRequest{std::move(row), std::move(request)};
}

}  // namespace zevu::requests::collections

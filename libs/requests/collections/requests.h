// Stored requests of the five protocols and their saved responses.
//
// A stored request lies in a collection under a folder path; every
// operation first checks that the caller may read its collection (the
// author and every linked user may). Requests are added, read, listed,
// updated (merging, mappers.h), deleted with their saved responses, moved
// to another folder of their collection and copied beside themselves with
// their saved responses.
//
// Credentials (Basic password, bearer token, AWS secret key and session
// token, the password in an HTTP request URL's user-info) are sealed
// before a request or a GraphQL snapshot is stored and masked in every
// answer (secrets.h); an update that sends them back masked keeps the
// stored ones, and only GetRequestDTO, FillCredentials and a saved
// response's re-execution, which feed a send, open them.
//
// Writes that belong together run in one store transaction: a copy and the
// copies of its saved responses, a deletion of a request and of its saved
// responses. A copy whose responses could not be copied is not kept, and
// the failure says so ("copy saved responses: ...").
//
//   RequestStore store(collections, folders, db, registry, secrets, responses, logger);
//   auto added = store.Add(ctx, collection_id, body, parent_id, internal);
//   auto saved = store.SaveResponse(ctx, added->id.value(), record);
//
// Keeps no state between calls: safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/HttpRequestDto.h"
#include "libs/common/model/gen/RequestDto.h"
#include "libs/common/model/gen/SavedRequestResponseDto.h"
#include "libs/requests/collections/mappers.h"
#include "libs/requests/collections/responses.h"
#include "libs/requests/collections/secrets.h"
#include "libs/requests/collections/service.h"
#include "libs/requests/http/pipeline.h"
#include "libs/store/db.h"

namespace zevu::requests::collections {

class RequestStore final : public http_run::StoredRequests {
 public:
  RequestStore(std::shared_ptr<const CollectionsService> collections, std::shared_ptr<const FoldersService> folders,
               store::DB db,
               std::shared_ptr<const Registry> registry, std::shared_ptr<const RequestSecrets> secrets,
               std::shared_ptr<const ResponseRegistry> responses, log::Logger logger);

  // ---- stored requests ----

  // In the folder `parent_id` (none or 0: the root; the body's path is
  // ignored), internal when `internal` says so, else as the body says.
  // "unsupported protocol: X" for another protocol; kErrFolderNotFound.
  Result<api::RequestDto> Add(const Context& ctx, int64_t collection_id, api::RequestDto body,
                              std::optional<int64_t> parent_id, std::optional<bool> internal) const;
  // Any protocol; kErrRequestNotFound when there is no such row.
  Result<api::RequestDto> Get(const Context& ctx, int64_t id) const;
  // The caller's own requests of the collection, by name; internal ones
  // only when asked. A row that cannot be read is left out.
  Result<std::vector<api::RequestDto>> List(const Context& ctx, int64_t collection_id, bool show_internal) const;
  // The body's id and protocol name the stored request; a stored request
  // of another protocol (or none, or no id) is kErrRequestNotFound.
  Result<api::RequestDto> Update(const Context& ctx, const api::RequestDto& body) const;
  // With its saved responses; no row is no error.
  Status Delete(const Context& ctx, int64_t id) const;
  // Into the folder `parent_id` (none or 0: the root) of `collection_id`,
  // which must be the request's own collection (kErrCollectionNotFound
  // otherwise). Only HTTP requests move; another is kErrRequestNotFound.
  Result<api::RequestDto> Move(const Context& ctx, int64_t id, int64_t collection_id,
                               std::optional<int64_t> parent_id) const;
  // A copy beside the request, named unique among the requests of its
  // folder of the same author and protocol ("Login (1)"), with copies of its
  // saved responses; the copy.
  Result<api::RequestDto> Copy(const Context& ctx, int64_t id) const;

  // ---- what a send reads ----

  // The stored HTTP request with its defaults and its credentials opened;
  // http_run::kErrRequestNotFound for no row, another protocol or a
  // collection the caller may not read.
  Result<api::HttpRequestDto> GetRequestDTO(const Context& ctx, int64_t id) const override;
  // The collection of the stored HTTP request `id`, once the caller may
  // read it (a scenario's request step checks it against its own):
  // http_run::kErrRequestNotFound for no row or another protocol, the
  // access check's error (kErrCollectionNotFound, kErrNotAllowed).
  Result<int64_t> HttpRequestCollection(const Context& ctx, int64_t id) const;
  // A request to send whose id names a stored request of `type` the caller
  // may read: each credential `auth` holds masked (empty or left out) is
  // taken from the stored one, opened, when the authorization types match. Any other request is left as it is.
  Status FillCredentials(const Context& ctx, int64_t id, std::string_view type,
                         std::optional<api::HttpAuthorization>& auth) const;
  // The same for an HTTP request, and its URL: one that is the stored
  // request's URL as answered (its password taken out) becomes the stored
  // whole URL.
  Status FillCredentials(const Context& ctx, api::HttpRequestDto& request) const;
  // What a send takes from a stored HTTP or GraphQL request: its
  // authorization, opened, and its parameters.
  struct SendParts {
    std::optional<api::HttpAuthorization> authorization;
    std::optional<std::vector<api::Param>> params;
  };
  Result<SendParts> PartsToSend(const RequestEntity& row) const;

  // ---- saved responses ----

  // The record's protocol must be the request's ("response protocol X does
  // not match request type Y"). With an "id", the save writes over that
  // response (kErrResponseNotFound when there is none).
  Result<api::SavedRequestResponseDto> SaveResponse(const Context& ctx, int64_t request_id,
                                                    const api::SavedRequestResponseDto& record) const;
  // Newest first; one row that cannot be read fails the list.
  Result<std::vector<api::SavedRequestResponseDto>> GetAllResponses(const Context& ctx, int64_t request_id) const;
  Result<api::SavedRequestResponseDto> GetResponse(const Context& ctx, int64_t response_id) const;
  Result<api::SavedRequestResponseDto> UpdateResponse(const Context& ctx, int64_t response_id,
                                                      const api::SavedRequestResponseDto& record) const;
  // No row is no error.
  Status DeleteResponse(const Context& ctx, int64_t response_id) const;
  // The saved response and its request, after the access check.
  struct ResponseAndRequest {
    ResponseEntity response;
    RequestEntity request;
  };
  Result<ResponseAndRequest> GetResponseForExecution(const Context& ctx, int64_t response_id) const;

  const RequestSecrets& secrets() const { return *secrets_; }

 private:
  // The row, then read access to its collection; kErrRequestNotFound.
  Result<RequestEntity> AccessibleRequest(const Context& ctx, int64_t id) const;
  // The absolute path of the folder `parent_id` of the collection (none or
  // 0: the root); kErrFolderNotFound for a folder of another collection.
  Result<std::string> FolderPath(const Context& ctx, int64_t collection_id, std::optional<int64_t> parent_id) const;
  Result<ResponseEntity> FindResponse(const Context& ctx, int64_t id) const;
  // The interface form of a row, credentials masked.
  Result<api::RequestDto> Answer(const RequestEntity& row, const UserEntity* user) const;

  std::shared_ptr<const CollectionsService> collections_holder_;
  std::shared_ptr<const FoldersService> folders_holder_;
  const CollectionsService& collections_;
  store::DB db_;
  store::repository::RequestRepository requests_;
  store::repository::ResponseRepository responses_;
  std::shared_ptr<const Registry> registry_;
  std::shared_ptr<const RequestSecrets> secrets_;
  std::shared_ptr<const ResponseRegistry> response_registry_;
  log::Logger logger_;
};

}  // namespace zevu::requests::collections

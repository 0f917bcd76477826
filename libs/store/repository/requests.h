// Stored requests and saved responses of the request collections, message
// template headers, bodies and sharing links, uploaded gRPC definitions and
// reviews.
//
// Each repository holds only the main store handle; any number of them over
// one handle behave alike, from any thread. Every operation takes the call's
// context first. A finder of one row answers nothing (and no error) when no
// row matches; a finder of many rows answers an empty list. Errors are the
// operation's text, ": " and the store's error, which stays reachable.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/json/types.h"
#include "libs/store/db.h"
#include "libs/store/model/columns.h"

namespace zevu::store::repository {

// The protocol of a stored request: "HTTP", "GRAPHQL", "GRPC", "WEBSOCKET"
// or "SOCKETIO" (the same type as model::RequestType).
using RequestType = std::string;
using model::JSONColumn;

struct RequestEntity {
  int64_t ID = 0;
  int64_t CollectionID = 0;
  int64_t AuthorID = 0;
  bool Internal = false;
  std::string Path{};  // the folder path inside the collection
  std::string Name{};
  json::Time Updated{};
  json::Time Created{};
  RequestType Type{};
  JSONColumn Params{};   // JSON array
  JSONColumn Request{};  // JSON object of the protocol's request
};

struct ResponseEntity {
  int64_t ID = 0;
  int64_t RequestID = 0;
  std::string Path{};
  std::string Name{};
  json::Time Updated{};
  json::Time Created{};
  RequestType Type{};
  JSONColumn Request{};   // the request as it was sent
  JSONColumn Response{};  // the response
};

class RequestRepository {
 public:
  explicit RequestRepository(DB db) : db_(std::move(db)) {}

  Result<std::optional<RequestEntity>> FindByID(const Context& ctx, int64_t id) const;
  Result<std::optional<RequestEntity>> FindByIDAndType(const Context& ctx, int64_t id, const RequestType& type) const;
  // Ordered by name.
  Result<std::vector<RequestEntity>> FindAllByCollectionID(const Context& ctx, int64_t collection_id) const;
  // Exact path; ordered by name.
  Result<std::vector<RequestEntity>> FindAllByCollectionIDAndPath(const Context& ctx, int64_t collection_id,
                                                                  const std::string& path) const;
  // Ordered by collection id, then name. An empty list answers an empty list
  // without touching the store; any length of list is answered.
  Result<std::vector<RequestEntity>> FindAllByCollectionIDsAndPath(const Context& ctx,
                                                                   const std::vector<int64_t>& collection_ids,
                                                                   const std::string& path) const;
  Result<std::vector<RequestEntity>> FindAllByCollectionIDAndType(const Context& ctx, int64_t collection_id,
                                                                  const RequestType& type) const;
  // ID 0 inserts (keeping a Created or Updated the caller set) and sets ID;
  // otherwise updates every column but created, and sets Updated. Empty
  // Params and Request are stored as "[]" and "{}".
  Status Save(const Context& ctx, RequestEntity& r) const;
  // Only the request row; its saved responses are left to the caller.
  Status DeleteByID(const Context& ctx, int64_t id) const;
  Result<bool> ExistsByCollectionID(const Context& ctx, int64_t collection_id) const;
  // The collection's saved responses, then its requests, in one transaction.
  Status DeleteByCollectionID(const Context& ctx, int64_t collection_id) const;
  // The same for the earlier HTTP-only tables.
  Status DeleteLegacyHTTPRequestsByCollectionID(const Context& ctx, int64_t collection_id) const;

 private:
  DB db_;
};

class ResponseRepository {
 public:
  explicit ResponseRepository(DB db) : db_(std::move(db)) {}

  Result<std::optional<ResponseEntity>> FindByID(const Context& ctx, int64_t id) const;
  // Newest (highest id) first.
  Result<std::vector<ResponseEntity>> FindAllByRequestID(const Context& ctx, int64_t request_id) const;
  // As RequestRepository::Save; empty Request and Response become "{}".
  Status Save(const Context& ctx, ResponseEntity& r) const;
  Status DeleteByID(const Context& ctx, int64_t id) const;
  Result<int64_t> CountByRequestID(const Context& ctx, int64_t request_id) const;
  // Request id -> number of saved responses; requests without any are
  // absent. An empty list answers an empty map without touching the store.
  Result<std::map<int64_t, int64_t>> CountByRequestIDs(const Context& ctx,
                                                       const std::vector<int64_t>& request_ids) const;

 private:
  DB db_;
};

struct TemplateHeaderEntity {
  int64_t ID = 0;
  int64_t AuthorID = 0;
  std::string Name{};
  json::Time CreationDate{};
  std::string Queue{};  // the template's target as JSON
  bool Internal = false;
};

struct TemplateEntity {
  int64_t ID = 0;
  int64_t TemplateHeaderID = 0;  // one body per header
  std::string Template{};        // the message template as JSON
};

struct UserTemplateEntity {
  int64_t ID = 0;
  int64_t UserID = 0;
  int64_t HeaderID = 0;
};

class TemplateHeaderRepository {
 public:
  explicit TemplateHeaderRepository(DB db) : db_(std::move(db)) {}
  Result<std::optional<TemplateHeaderEntity>> FindByID(const Context& ctx, int64_t id) const;
  // ID 0 inserts and sets ID; otherwise updates (store errors unwrapped).
  Status Save(const Context& ctx, TemplateHeaderEntity& h) const;
  Status Delete(const Context& ctx, int64_t id) const;

 private:
  DB db_;
};

class TemplateRepository {
 public:
  explicit TemplateRepository(DB db) : db_(std::move(db)) {}
  Result<std::optional<TemplateEntity>> FindByHeaderID(const Context& ctx, int64_t header_id) const;
  Status Save(const Context& ctx, TemplateEntity& t) const;
  Status DeleteByHeaderID(const Context& ctx, int64_t header_id) const;

 private:
  DB db_;
};

class UserTemplateRepository {
 public:
  explicit UserTemplateRepository(DB db) : db_(std::move(db)) {}
  Result<std::vector<UserTemplateEntity>> FindByUserID(const Context& ctx, int64_t user_id) const;
  // Links of the user whose header name contains `text`, letter case aside;
  // "%" and "_" in the text match themselves.
  Result<std::vector<UserTemplateEntity>> FindByUserIDAndHeaderNameLike(const Context& ctx, int64_t user_id,
                                                                        std::string_view text) const;
  Result<std::vector<UserTemplateEntity>> FindByHeaderID(const Context& ctx, int64_t header_id) const;
  Result<bool> Exists(const Context& ctx, int64_t user_id, int64_t header_id) const;
  // A pair that exists already is left as it is (no error, ID unchanged).
  Status Save(const Context& ctx, UserTemplateEntity& ut) const;
  Status DeleteByUserAndHeader(const Context& ctx, int64_t user_id, int64_t header_id) const;
  Status DeleteByHeaderID(const Context& ctx, int64_t header_id) const;

 private:
  DB db_;
};

// The writes of one template that belong together, each in one
// transaction: a failure leaves no header without its body or link.
class TemplateWrites {
 public:
  explicit TemplateWrites(DB db) : db_(std::move(db)) {}
  // Inserts the header, its body and its author's link; sets the three IDs
  // and the body's and link's header ID.
  Status Create(const Context& ctx, TemplateHeaderEntity& h, TemplateEntity& body, UserTemplateEntity& link) const;
  // Saves the header and, when given, its body (by header ID: updated, or
  // inserted when the header has none).
  Status Update(const Context& ctx, const TemplateHeaderEntity& h, const std::string* body) const;
  // Removes every link of the header, its body and the header.
  Status Delete(const Context& ctx, int64_t header_id) const;

 private:
  DB db_;
};

// The text of a missing definition (store::kErrNotFound).
inline constexpr std::string_view kGrpcProtoNotFound = "grpc proto not found";

struct GrpcProtoEntity {
  int64_t ID = 0;
  json::Time Created{};
  json::Time Updated{};
  std::string Name{};
  Bytes File{};  // the uploaded definition file
};

class GrpcProtoRepository {
 public:
  explicit GrpcProtoRepository(DB db) : db_(std::move(db)) {}
  Result<std::optional<GrpcProtoEntity>> FindByID(const Context& ctx, int64_t id) const;
  // ID 0 inserts with Created = Updated = now; otherwise updates name, file
  // and Updated, failing with "grpc proto not found" (store::kErrNotFound)
  // when no row has the id.
  Status Save(const Context& ctx, GrpcProtoEntity& p) const;
  // "grpc proto not found" (store::kErrNotFound) when no row has the id.
  Status Delete(const Context& ctx, int64_t id) const;

 private:
  DB db_;
};

struct ReviewEntity {
  int64_t ID = 0;
  std::string Company{};
  std::string Author{};
  json::Time CreationDate{};
  std::string Rate{};
  std::string Comment{};
};

class ReviewsRepository {
 public:
  explicit ReviewsRepository(DB db) : db_(std::move(db)) {}
  // Null: "review is nil". A zero CreationDate becomes now.
  Status Create(const Context& ctx, ReviewEntity* review) const;

 private:
  DB db_;
};

}  // namespace zevu::store::repository

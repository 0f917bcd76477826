// The stored form of a request of each protocol and its interface forms.
//
// A stored request is one row of the table requests: the columns hold its
// collection, author, internal flag, folder path, name, times and protocol
// ("type"), the params column its parameters as a JSON list, and the request
// column one JSON document per protocol with everything else. One mapper per
// protocol turns the protocol's record into a row (ToEntity), a row back
// into the record (FromEntity), and merges an update into a stored row:
// members the update lacks keep their stored values, members it carries
// (even an empty list or text) replace them.
//
//   Registry registry;
//   auto row = registry.ToEntity(envelope);               // by its protocol
//   auto dto = registry.ToRequestDto(stored, &author);    // by the row's type
//
// The documents are written member by member in a fixed order:
//   HTTP       url, method, auth, headers, body, settings, httpParams, scripts
//              (absent members as null; "http_params" is read for httpParams
//              too, and "method" may be an ordinal 0..8 of GET, HEAD, POST,
//              PUT, PATCH, DELETE, OPTIONS, TRACE, QUERY)
//   gRPC       url (left out when empty), proto (a number, or null for server
//              reflection; an older {"type":"FILE","id":n} is read too),
//              method, metadata, settings, authorization, scripts, messages
//   GraphQL    authorization, headers, localSchema, operation (always),
//              schemaSource, scripts, settings, subscriptionProtocol, url
//              (always); absent members left out
//   Socket.IO  url (always), settings, messageEditor, eventListeners
//   WebSocket  url (always), headers, httpParams, settings, messageEditor
// WebSocket and Socket.IO requests keep no parameters. A document or member
// that cannot be read counts as absent, and the HTTP and gRPC records then
// take their defaults; a GraphQL document that cannot be read gives an empty
// record. The rows returned carry no id, collection, author or times: the
// caller sets those. Nothing here touches the store; no state: safe from any
// thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/common/model/gen/GraphQlRequestDto.h"
#include "libs/common/model/gen/GrpcRequestDto.h"
#include "libs/common/model/gen/HttpRequestDto.h"
#include "libs/common/model/gen/RequestDto.h"
#include "libs/common/model/gen/SocketIoRequestDto.h"
#include "libs/common/model/gen/Storable.h"
#include "libs/common/model/gen/WebSocketRequestDto.h"
#include "libs/common/model/param_types.h"
#include "libs/store/repository/requests.h"
#include "libs/store/repository/users.h"

namespace zevu::requests::collections {

using store::repository::RequestEntity;
using store::repository::UserEntity;

// Saved responses per request id.
using ResponseCounts = std::map<int64_t, int64_t>;

// "name and path are required": a record without a name or a path.
inline constexpr Sentinel kErrNameAndPathRequired{"name and path are required"};
// "unsupported protocol: X": an envelope whose protocol no mapper takes.
inline constexpr Sentinel kErrUnsupportedProtocol{"unsupported protocol"};
inline Error UnsupportedProtocol(std::string_view protocol) {
  return Error("unsupported protocol: " + std::string(protocol), Error(kErrUnsupportedProtocol));
}

class HttpMapper {
 public:
  static constexpr std::string_view kRequestType = "HTTP";
  std::string_view RequestType() const { return kRequestType; }
  // The record with its defaults; kErrNameAndPathRequired without a name or
  // a path (an empty one passes).
  Result<RequestEntity> ToEntity(const api::HttpRequestDto& record) const;
  // `author`: who to show as the author (id and login), or none.
  api::HttpRequestDto FromEntity(const RequestEntity& row, const UserEntity* author) const;
  Result<RequestEntity> MergeWithExisting(const api::HttpRequestDto& update, const RequestEntity& stored) const;
};

class GrpcMapper {
 public:
  static constexpr std::string_view kRequestType = "GRPC";
  std::string_view RequestType() const { return kRequestType; }
  // The protocol must be "GRPC" (checked before the defaults), then as HTTP.
  Result<RequestEntity> ToEntity(const api::GrpcRequestDto& record) const;
  api::GrpcRequestDto FromEntity(const RequestEntity& row, const UserEntity* author) const;
  // A proto the update lacks (or gives as null) keeps the stored one.
  Result<RequestEntity> MergeWithExisting(const api::GrpcRequestDto& update, const RequestEntity& stored) const;
  // As MergeWithExisting, except that "proto": null in the update's envelope
  // as it arrived drops the stored proto.
  Result<RequestEntity> MergeWithExistingForUpdate(const api::GrpcRequestDto& update, const RequestEntity& stored,
                                                   const api::RequestDto& envelope) const;

 private:
  Result<RequestEntity> Merge(const api::GrpcRequestDto& update, const RequestEntity& stored,
                              bool proto_explicitly_null) const;
};

class GraphqlMapper {
 public:
  static constexpr std::string_view kRequestType = "GRAPHQL";
  std::string_view RequestType() const { return kRequestType; }
  // A missing path is "/"; the name may be empty.
  Result<RequestEntity> ToEntity(const api::GraphQlRequestDto& record) const;
  api::GraphQlRequestDto FromEntity(const RequestEntity& row, const UserEntity* author) const;
  // An empty name or url keeps the stored one; an operation with none of
  // its members set keeps the stored one, any other replaces it whole.
  Result<RequestEntity> MergeWithExisting(const api::GraphQlRequestDto& update, const RequestEntity& stored) const;
};

class SocketIoMapper {
 public:
  static constexpr std::string_view kRequestType = "SOCKETIO";
  std::string_view RequestType() const { return kRequestType; }
  // The protocol must be "SOCKETIO"; a name and a path are required, a
  // missing url is stored as "".
  Result<RequestEntity> ToEntity(const api::SocketIoRequestDto& record) const;
  api::SocketIoRequestDto FromEntity(const RequestEntity& row, const UserEntity* author) const;
  // Listeners of the update without an id are numbered after the highest
  // stored id.
  Result<RequestEntity> MergeWithExisting(const api::SocketIoRequestDto& update, const RequestEntity& stored) const;
};

class WebSocketMapper {
 public:
  static constexpr std::string_view kRequestType = "WEBSOCKET";
  std::string_view RequestType() const { return kRequestType; }
  // As Socket.IO, with "WEBSOCKET".
  Result<RequestEntity> ToEntity(const api::WebSocketRequestDto& record) const;
  api::WebSocketRequestDto FromEntity(const RequestEntity& row, const UserEntity* author) const;
  Result<RequestEntity> MergeWithExisting(const api::WebSocketRequestDto& update, const RequestEntity& stored) const;
};

// One mapper of each protocol, dispatched by protocol.
class Registry {
 public:
  // By the envelope's protocol; "unsupported protocol: X" for another.
  Result<RequestEntity> ToEntity(const api::RequestDto& envelope) const;
  // By the row's type, every credential masked (secrets.h); "unsupported
  // request type: X" for another.
  Result<api::RequestDto> ToRequestDto(const RequestEntity& row, const UserEntity* author) const;
  // The same with the credentials as the row holds them (sealed where they
  // are sealed): only for the export that the user asked to carry them.
  Result<api::RequestDto> ToRequestDtoAsStored(const RequestEntity& row, const UserEntity* author) const;
  // The tree entry of the row (credentials masked); with `counts`, hasSavedResponses tells
  // whether the row's count is above 0 (left out when `counts` lacks it).
  Result<api::Storable> ToStorable(const RequestEntity& row, const UserEntity* author,
                                   const ResponseCounts* counts) const;

  HttpMapper http;
  SocketIoMapper socketio;
  GrpcMapper grpc;
  WebSocketMapper websocket;
  GraphqlMapper graphql;
};

// The envelope of a protocol record: its content the whole record, its own
// members (author, hasSavedResponses, id, internal, name, path, protocol,
// type, updated, url) copied from it.
Result<api::RequestDto> ToRequestDto(const api::HttpRequestDto& record);
Result<api::RequestDto> ToRequestDto(const api::GrpcRequestDto& record);
Result<api::RequestDto> ToRequestDto(const api::GraphQlRequestDto& record);
Result<api::RequestDto> ToRequestDto(const api::WebSocketRequestDto& record);
Result<api::RequestDto> ToRequestDto(const api::SocketIoRequestDto& record);

// The protocol record of an envelope: its content with its own members
// written over it, read as T (the envelope's members win).
template <class T>
Result<T> FromRequestDto(const api::RequestDto& envelope);

// The first parameter of the envelope's record whose value names no known
// kind, named under `field` ("requests[2].params" gives
// "requests[2].params[0].value.type"); none for a protocol no mapper takes.
std::optional<api::UnknownParam> UnknownParamType(const api::RequestDto& envelope, std::string_view field);

// The tree entry of an envelope: path and type read from it, content the
// whole envelope.
Result<api::Storable> ToStorable(const api::RequestDto& envelope);

// The id of the proto source a stored "proto" member names: a number above
// 0, or {"type": "FILE", "id": n above 0}; anything else names none.
std::optional<int64_t> ParseStoredProtoID(std::string_view raw);

}  // namespace zevu::requests::collections

// The stored form of a saved response and its interface form.
//
// A saved response is one row of the table responses, owned by a stored
// request: its path and name, the protocol ("type"), the request column
// the request as it was sent (the protocol's modified-request record) and
// the response column what came back (the protocol's saved-response
// record), each a JSON document with "protocol" set to the row's protocol;
// "{}" when there is none.
//
//   protocol   pair variant                 request record               response record
//   HTTP       HttpRequestResponseDto       HttpModifiedRequestDto       HttpSavedResponseDto
//   GRAPHQL    GraphQlRequestResponseDto    GraphQlModifiedRequestDto    GraphQlSavedResponseDto
//   GRPC       GrpcRequestResponseDto       GrpcModifiedRequestDto       GrpcStreamLogSavedResponseDto
//   WEBSOCKET  WebSocketRequestResponseDto  WebSocketModifiedRequestDto  WebSocketSavedResponseDto
//   SOCKETIO   SocketIoRequestResponseDto   SocketIoModifiedRequestDto   SocketIoSavedResponseDto
//
// A record is read with every key it carries (the records keep what they do
// not name). The request record gets its snapshot defaults
// (FillSnapshotDefaults: the owning request's id where it has none, the
// HTTP lists and body); the GraphQL one carries an authorization, whose
// credentials are sealed in the store and masked in answers like those of
// a stored request (secrets.h), an update sending them back masked keeping
// the stored ones.
//
// Stateless but for the sealing codec: safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/common/model/gen/SavedRequestResponseDto.h"
#include "libs/requests/collections/secrets.h"
#include "libs/store/repository/requests.h"

namespace zevu::requests::collections {

using store::repository::ResponseEntity;

class ResponseRegistry {
 public:
  // `secrets` seals the credentials of GraphQL snapshots; null stores them
  // as they come (tests of the forms alone).
  explicit ResponseRegistry(std::shared_ptr<const RequestSecrets> secrets);

  // A new row of the request `request_id` (whose folder path is
  // `request_path`) from the record, by its protocol: path the record's
  // when not empty, else the request's; name the record's when not empty,
  // else "Response"; ID the record's "id" (0 when it has none: a new row).
  // "response dto is nil" without content, "unsupported response protocol:
  // X" for another protocol.
  Result<ResponseEntity> ToEntity(int64_t request_id, const api::SavedRequestResponseDto& record,
                                  std::string_view request_path) const;
  // The record's parts written over `row` (name and path even when empty,
  // request and response when present). "response protocol X does not
  // match stored type Y", "id in body does not match responseId in path".
  Status ApplyUpdate(ResponseEntity& row, const api::SavedRequestResponseDto& record, int64_t response_id) const;
  // The interface form (type "RESPONSE", id, name, path, created and the
  // protocol of the row), credentials masked. "unsupported response type:
  // X", "unmarshal request snapshot: ...", "unmarshal saved response: ...".
  Result<api::SavedRequestResponseDto> SavedFromEntity(const ResponseEntity& row) const;

  struct Summary {
    int64_t id = 0;
    std::string name;
    std::string protocol;
    std::optional<std::string> status;  // HTTP/GraphQL status, gRPC code,
                                        // handshake status, "true"/"false"
  };
  // The row's id, name, protocol and status text; with an error the
  // summary so far.
  std::pair<Summary, Status> ToSummary(const ResponseEntity& row) const;

  const RequestSecrets* secrets() const { return secrets_.get(); }

 private:
  std::shared_ptr<const RequestSecrets> secrets_;
};

}  // namespace zevu::requests::collections

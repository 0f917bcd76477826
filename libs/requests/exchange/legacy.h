// The per-column form of a stored request that the foreign exchange formats
// (OpenAPI 3, Postman collections) are written from, and the way requests of
// protocols those formats do not know travel through them.
//
// Those formats know only HTTP. A request of another protocol goes out as an
// HTTP POST to its url whose body is RAW and holds the protocol envelope
//
//   {"__zevuProtocol": "GRPC", "data": {"method": {...}, "messages": [...]}}
//
// and an imported HTTP request whose RAW body holds such an envelope comes
// back as a request of the protocol it names. Everything else imports as
// HTTP. What each protocol puts into "data":
//   GRAPHQL    its operation
//   GRPC       "method", "messages" as stored
//   SOCKETIO   "messageEditor", "eventListeners"
//   WEBSOCKET  "messageEditor"
// Proto sources, settings, scripts and parameters of those four protocols
// do not travel.
//
// Pure functions over the mappers; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "libs/common/base/error.h"
#include "libs/common/json/types.h"
#include "libs/common/model/gen/HttpBody.h"
#include "libs/common/model/gen/HttpRequestDto.h"
#include "libs/common/model/gen/RequestDto.h"
#include "libs/requests/collections/mappers.h"

namespace zevu::requests::exchange {

// A stored request column by column; the text members hold JSON texts (an
// empty text: none). Built and read in memory only.
struct LegacyRequestEntity {
  int64_t ID = 0;
  std::string Name;
  int64_t AuthorID = 0;
  int64_t UserID = 0;
  std::string Url;
  std::string Method;
  std::string HttpParams;     // list of HttpParam
  std::string Authorization;  // HttpAuthorization
  std::string Headers;        // list of headers
  std::string Body;           // HttpBody
  int64_t CollectionID = 0;
  std::string Path;
  std::string Settings;
  bool Internal = false;
  std::string Params;
  json::Time CreatedAt{};
  json::Time UpdatedAt{};
  std::string Scripts;
};

// The envelope a RAW body of a non-HTTP request holds.
struct ProtocolEnvelope {
  std::string protocol;  // "__zevuProtocol"
  std::string data;      // "data", raw JSON
};

// The row as a legacy record, by the row's type; "unsupported request type:
// X" for a type no mapper knows, "not a gRPC request" (and so on) when a
// row reaches the wrong protocol, a store document that is not JSON as its
// decoding error.
Result<LegacyRequestEntity> ToLegacyExportEntity(const collections::Registry& registry,
                                                 const store::repository::RequestEntity& row);

// The imported HTTP record as the request of its own protocol (an envelope
// in its RAW body names it), or as HTTP.
Result<api::RequestDto> FromLegacyImportEntity(const collections::Registry& registry,
                                               const api::HttpRequestDto& imported);

// The JSON text of the RAW body carrying `data` (raw JSON) for `protocol`.
Result<std::string> MarshalRawExportBody(std::string_view protocol, std::string_view data);

// The envelope in `body`: none unless it is RAW with content that is an
// envelope naming a protocol.
std::optional<ProtocolEnvelope> ExtractProtocolExportEnvelope(const std::optional<api::HttpBody>& body);

}  // namespace zevu::requests::exchange

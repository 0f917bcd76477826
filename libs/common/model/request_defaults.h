// What the request services fill into stored requests and saved responses
// of the interface model before they store, return or send them, and the
// texts they cut before storing. The records stay as the interface reads
// them; these steps are the only place where absent members get values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/model/values.h"

namespace zevu::api {

struct FolderDto;
struct GraphQlModifiedRequestDto;
struct GrpcModifiedRequestDto;
struct GrpcRequestDto;
struct HttpAuthorization;
struct HttpBody;
struct HttpModifiedRequestDto;
struct HttpRequestDto;
struct SocketIoEventListenerDto;
struct SocketIoModifiedRequestDto;
struct WebSocketModifiedRequestDto;

// `text` cut to at most `limit` bytes, never inside a UTF-8 sequence: a
// character that does not fit whole is left out. Bytes that are no valid
// UTF-8 are cut where the limit falls.
std::string CutAtCharacter(std::string_view text, std::size_t limit);

// The most bytes of a folder's description that are stored.
inline constexpr std::size_t kFolderDescriptionLimit = 250;
// Cuts a present description to kFolderDescriptionLimit bytes on a
// character boundary.
void CutFolderDescription(FolderDto& folder);

// The authorization of a request that has none: the base record read from
// {"type":"NO_AUTH"}, so that its held text is that object.
HttpAuthorization NoAuthorization();
// The body of a request that has none: read from {"type":"NONE"}.
HttpBody EmptyBody();

// The defaults of a stored HTTP request, filled before it is stored, after
// it is read back and before it is sent. A present member is never
// replaced, except an empty type, protocol or method, and an authorization
// or body whose type is empty:
//   type "REQUEST", protocol "HTTP", url "", method "GET";
//   headers, httpParams, params: empty lists;
//   authorization NoAuthorization(), body EmptyBody();
//   settings, member by member (ssl and redirect too): enableStrictHttpParser
//   false, redirect {allowAutomaticallyRedirects true, maxNumbersOfRedirect
//   50}, requestTimeout 0, ssl {SSLEnabled true, cipherSuites [],
//   protocolsDisabled [], useServerCipherSuite false}, urlEncodingEnabled true.
void FillHttpRequestDefaults(HttpRequestDto& request);

// Who fills a gRPC request: the collection service when it stores or
// returns one, the sender before it runs one (the sender leaves url and
// method as they are).
enum class GrpcDefaultsFor { kStore, kSend };
// type "REQUEST", protocol "GRPC"; url "" and method {name "", serviceName
// "", type "UNARY"} (kStore only); params, metadata, messages: empty lists;
// authorization NoAuthorization(); settings member by member: authority "",
// connectionTimeoutMs 0, includeDefaultValuesInResponse true,
// maxResponseMessageSizeMb 10, serverCertificateVerificationEnabled true,
// serverNameOverride "", tlsEnabled false.
void FillGrpcRequestDefaults(GrpcRequestDto& request, GrpcDefaultsFor who);

// The definition id a stored gRPC request keeps after an update with
// `update`: "proto" absent keeps `stored`, null clears it, a number
// replaces it.
std::optional<int64_t> UpdatedProto(const Nullable<int64_t>& update, std::optional<int64_t> stored);

// The event listeners of a Socket.IO request after an update: each listener
// of `update` without an id gets the next number after the highest id among
// `stored` (the listeners the stored request had), counting up in list
// order; listeners with an id keep it.
void NumberEventListeners(std::vector<SocketIoEventListenerDto>& update,
                          const std::vector<SocketIoEventListenerDto>& stored);

// The request snapshot kept with a saved response, before it is stored:
// "protocol" becomes the pair's protocol and an absent id the id of the
// stored request the response belongs to (the GraphQL id, always present,
// when it is 0); the HTTP snapshot also gets empty headers, httpParams and
// params lists and EmptyBody() where they are absent (the body also when
// its type is empty).
void FillSnapshotDefaults(HttpModifiedRequestDto& snapshot, std::string_view protocol, int64_t request_id);
void FillSnapshotDefaults(GraphQlModifiedRequestDto& snapshot, std::string_view protocol, int64_t request_id);
void FillSnapshotDefaults(GrpcModifiedRequestDto& snapshot, std::string_view protocol, int64_t request_id);
void FillSnapshotDefaults(WebSocketModifiedRequestDto& snapshot, std::string_view protocol, int64_t request_id);
void FillSnapshotDefaults(SocketIoModifiedRequestDto& snapshot, std::string_view protocol, int64_t request_id);

}  // namespace zevu::api

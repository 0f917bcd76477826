#include "libs/requests/exchange/legacy.h"

#include <utility>

#include "libs/common/model/gen/GraphQlRequestDto.h"
#include "libs/common/model/gen/GrpcRequestDto.h"
#include "libs/common/model/gen/RawHttpBody.h"
#include "libs/common/model/gen/SocketIoRequestDto.h"
#include "libs/common/model/gen/WebSocketRequestDto.h"
#include "libs/requests/exchange/jsonutil.h"
#include "libs/store/model/rest/http_method.h"

namespace zevu::requests::exchange {
namespace {

using store::repository::RequestEntity;

bool IsNullOrEmpty(const Doc& d) { return d.is_null() || (d.is_string() && d.get<std::string>().empty()); }

// The stored document of a row; an empty column is an empty object.
Result<Doc> StoredDocument(const RequestEntity& row) {
  if (!row.Request.bytes || row.Request.bytes->empty()) return Doc::object();
  Doc d = ParseDoc(*row.Request.bytes);
  if (d.is_discarded()) return Fail("decode request " + std::to_string(row.ID) + ": the stored document is not JSON");
  if (d.is_null()) return Doc::object();
  if (!d.is_object()) return Fail("decode request " + std::to_string(row.ID) + ": the stored document is no object");
  return d;
}

// A member's JSON exactly as stored, "" when the document lacks it.
std::string StoredText(const Doc& stored, const char* key) {
  auto it = stored.find(key);
  if (it == stored.end()) return {};
  return Compact(*it);
}

// A member of a record as re-encoded: the text null when absent.
std::string Reencoded(const Doc& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end()) return "null";
  return Compact(*it);
}

LegacyRequestEntity Columns(const RequestEntity& row, const Doc& stored) {
  LegacyRequestEntity e;
  e.ID = row.ID;
  e.Name = row.Name;
  e.AuthorID = row.AuthorID;
  e.UserID = row.AuthorID;
  e.CollectionID = row.CollectionID;
  e.Path = row.Path;
  e.Internal = row.Internal;
  e.CreatedAt = row.Created;
  e.UpdatedAt = row.Updated;
  e.Url = Text(stored, "url");
  e.Method = "POST";
  return e;
}

Status WrongType(const RequestEntity& row, std::string_view want, const char* message) {
  if (row.Type != want) return Fail(message);
  return {};
}

// The data object of a protocol, from the typed record: the named members
// in order, each left out when the record lacks it.
Doc Pick(const Doc& record, std::initializer_list<const char*> keys) {
  Doc data = Doc::object();
  for (const char* k : keys) {
    auto it = record.find(k);
    if (it != record.end() && !it->is_null()) data[k] = *it;
  }
  return data;
}

Result<LegacyRequestEntity> ExportHttp(const RequestEntity& row) {
  ZEVU_RETURN_IF_ERROR(WrongType(row, "HTTP", "not an HTTP request"));
  ZEVU_ASSIGN_OR_RETURN(Doc stored, StoredDocument(row));
  LegacyRequestEntity e = Columns(row, stored);
  auto m = stored.find("method");
  e.Method = store::model::rest::ParseHTTPMethodJSON(m == stored.end() ? "" : Compact(*m));
  auto hp = stored.find("httpParams");
  if (hp != stored.end() && !IsNullOrEmpty(*hp)) {
    e.HttpParams = Compact(*hp);
  } else {
    e.HttpParams = StoredText(stored, "http_params");
  }
  e.Authorization = StoredText(stored, "auth");
  e.Headers = StoredText(stored, "headers");
  e.Body = StoredText(stored, "body");
  e.Settings = StoredText(stored, "settings");
  e.Scripts = StoredText(stored, "scripts");
  if (row.Params.bytes) e.Params = *row.Params.bytes;
  return e;
}

template <class Record, class Mapper>
Result<Doc> RecordDoc(const Mapper& mapper, const RequestEntity& row) {
  Record r = mapper.FromEntity(row, nullptr);
  return ToDoc(r);
}

Result<LegacyRequestEntity> ExportGraphql(const collections::Registry& reg, const RequestEntity& row) {
  ZEVU_RETURN_IF_ERROR(WrongType(row, "GRAPHQL", "not a GraphQL request"));
  ZEVU_ASSIGN_OR_RETURN(Doc stored, StoredDocument(row));
  ZEVU_ASSIGN_OR_RETURN(Doc record, (RecordDoc<api::GraphQlRequestDto>(reg.graphql, row)));
  LegacyRequestEntity e = Columns(row, stored);
  Doc op = record.contains("operation") ? record["operation"] : Doc::object();
  ZEVU_ASSIGN_OR_RETURN(e.Body, MarshalRawExportBody("GRAPHQL", Compact(op)));
  if (record.contains("authorization") && !record["authorization"].is_null())
    e.Authorization = Compact(record["authorization"]);
  e.Headers = Reencoded(record, "headers");
  return e;
}

Result<LegacyRequestEntity> ExportGrpc(const RequestEntity& row) {
  ZEVU_RETURN_IF_ERROR(WrongType(row, "GRPC", "not a gRPC request"));
  ZEVU_ASSIGN_OR_RETURN(Doc stored, StoredDocument(row));
  LegacyRequestEntity e = Columns(row, stored);
  ZEVU_ASSIGN_OR_RETURN(e.Body, MarshalRawExportBody("GRPC", Compact(Pick(stored, {"method", "messages"}))));
  e.Authorization = StoredText(stored, "authorization");
  e.Headers = StoredText(stored, "metadata");
  return e;
}

Result<LegacyRequestEntity> ExportSocketIo(const collections::Registry& reg, const RequestEntity& row) {
  ZEVU_RETURN_IF_ERROR(WrongType(row, "SOCKETIO", "not a SocketIO request"));
  ZEVU_ASSIGN_OR_RETURN(Doc stored, StoredDocument(row));
  ZEVU_ASSIGN_OR_RETURN(Doc record, (RecordDoc<api::SocketIoRequestDto>(reg.socketio, row)));
  LegacyRequestEntity e = Columns(row, stored);
  ZEVU_ASSIGN_OR_RETURN(e.Body,
                        MarshalRawExportBody("SOCKETIO", Compact(Pick(record, {"messageEditor", "eventListeners"}))));
  return e;
}

Result<LegacyRequestEntity> ExportWebSocket(const collections::Registry& reg, const RequestEntity& row) {
  ZEVU_RETURN_IF_ERROR(WrongType(row, "WEBSOCKET", "not a WebSocket request"));
  ZEVU_ASSIGN_OR_RETURN(Doc stored, StoredDocument(row));
  ZEVU_ASSIGN_OR_RETURN(Doc record, (RecordDoc<api::WebSocketRequestDto>(reg.websocket, row)));
  LegacyRequestEntity e = Columns(row, stored);
  ZEVU_ASSIGN_OR_RETURN(e.Body, MarshalRawExportBody("WEBSOCKET", Compact(Pick(record, {"messageEditor"}))));
  e.HttpParams = Reencoded(record, "httpParams");
  e.Headers = Reencoded(record, "headers");
  return e;
}

// The members every imported protocol record takes from the HTTP record.
Doc Common(const api::HttpRequestDto& h, std::string_view protocol) {
  Doc d = Doc::object();
  d["protocol"] = protocol;
  d["type"] = "REQUEST";
  if (h.name) d["name"] = *h.name;
  if (h.path) d["path"] = *h.path;
  if (h.internal) d["internal"] = *h.internal;
  if (h.url) d["url"] = *h.url;
  return d;
}

// `data[key]` into `out[key]` when it reads as T; left out otherwise.
template <class T>
void TakeAs(const Doc& data, const char* key, Doc& out) {
  if (!data.is_object() || !data.contains(key)) return;
  const Doc& v = data[key];
  if (IsNullOrEmpty(v)) return;
  T probe{};
  if (!FromDoc(v, probe)) return;
  if (auto again = ToDoc(probe)) out[key] = std::move(*again);
}

template <class T>
Result<api::RequestDto> Envelope(const Doc& record) {
  T typed{};
  ZEVU_RETURN_IF_ERROR(FromDoc(record, typed));
  return collections::ToRequestDto(typed);
}

Doc HeadersOf(const api::HttpRequestDto& h, bool keep_generated) {
  Doc list = Doc::array();
  if (!h.headers) return list;
  for (const auto& hd : *h.headers) {
    Doc e = Doc::object();
    if (hd.description) e["description"] = *hd.description;
    if (hd.enabled) e["enabled"] = *hd.enabled;
    if (keep_generated && hd.generated) e["generated"] = *hd.generated;
    if (hd.key) e["key"] = *hd.key;
    if (hd.value) e["value"] = *hd.value;
    list.push_back(std::move(e));
  }
  return list;
}

Result<api::RequestDto> ImportAs(const ProtocolEnvelope& env, const api::HttpRequestDto& h) {
  Doc data = ParseDoc(env.data);
  if (data.is_discarded()) data = Doc();
  Doc rec = Common(h, env.protocol);
  if (env.protocol == "GRAPHQL") {
    api::GraphQlOperationDto op;
    if (!data.is_object() || !FromDoc(data, op)) op = {};
    ZEVU_ASSIGN_OR_RETURN(rec["operation"], ToDoc(op));
    if (!rec.contains("name")) rec["name"] = "";
    if (!rec.contains("url")) rec["url"] = "";
    if (h.authorization) {
      ZEVU_ASSIGN_OR_RETURN(rec["authorization"], ToDoc(*h.authorization));
    }
    if (h.headers) rec["headers"] = HeadersOf(h, true);
    return Envelope<api::GraphQlRequestDto>(rec);
  }
  if (env.protocol == "GRPC") {
    TakeAs<api::GrpcMethodDto>(data, "method", rec);
    TakeAs<std::vector<api::GrpcMessageDto>>(data, "messages", rec);
    if (h.authorization) {
      ZEVU_ASSIGN_OR_RETURN(rec["authorization"], ToDoc(*h.authorization));
    }
    if (h.headers) rec["metadata"] = HeadersOf(h, false);
    return Envelope<api::GrpcRequestDto>(rec);
  }
  if (env.protocol == "SOCKETIO") {
    TakeAs<api::SocketIoMessageEditDto>(data, "messageEditor", rec);
    TakeAs<std::vector<api::SocketIoEventListenerDto>>(data, "eventListeners", rec);
    return Envelope<api::SocketIoRequestDto>(rec);
  }
  // WEBSOCKET
  TakeAs<api::WebSocketMessageEditorDto>(data, "messageEditor", rec);
  if (h.headers) {
    ZEVU_ASSIGN_OR_RETURN(rec["headers"], ToDoc(*h.headers));
  }
  if (h.httpParams) {
    ZEVU_ASSIGN_OR_RETURN(rec["httpParams"], ToDoc(*h.httpParams));
  }
  return Envelope<api::WebSocketRequestDto>(rec);
}

}  // namespace

Result<LegacyRequestEntity> ToLegacyExportEntity(const collections::Registry& registry, const RequestEntity& row) {
  if (row.Type == "GRPC") return ExportGrpc(row);
  if (row.Type == "HTTP") return ExportHttp(row);
  if (row.Type == "GRAPHQL") return ExportGraphql(registry, row);
  if (row.Type == "SOCKETIO") return ExportSocketIo(registry, row);
  if (row.Type == "WEBSOCKET") return ExportWebSocket(registry, row);
  return Fail("unsupported request type: " + row.Type);
}

Result<std::string> MarshalRawExportBody(std::string_view protocol, std::string_view data) {
  Doc d = ParseDoc(data);
  if (d.is_discarded()) return Fail("encode export data of " + std::string(protocol) + ": not JSON");
  Doc envelope = Doc::object();
  envelope["__zevuProtocol"] = protocol;
  envelope["data"] = std::move(d);
  Doc body = Doc::object();
  body["content"] = Compact(envelope);
  body["type"] = "RAW";
  return Compact(body);
}

std::optional<ProtocolEnvelope> ExtractProtocolExportEnvelope(const std::optional<api::HttpBody>& body) {
  if (!body || body->type.str() != "RAW") return std::nullopt;
  auto raw = body->AsRawHttpBody();
  if (!raw || !raw->content || raw->content->empty()) return std::nullopt;
  Doc env = ParseDoc(*raw->content);
  if (env.is_discarded() || !env.is_object()) return std::nullopt;
  std::string protocol = Text(env, "__zevuProtocol");
  if (protocol.empty()) return std::nullopt;
  auto it = env.find("data");
  return ProtocolEnvelope{std::move(protocol), it == env.end() ? std::string("null") : Compact(*it)};
}

Result<api::RequestDto> FromLegacyImportEntity(const collections::Registry& registry,
                                               const api::HttpRequestDto& imported) {
  (void)registry;
  if (auto env = ExtractProtocolExportEnvelope(imported.body)) {
    const std::string& p = env->protocol;
    if (p == "GRPC" || p == "GRAPHQL" || p == "SOCKETIO" || p == "WEBSOCKET") return ImportAs(*env, imported);
  }
  return collections::ToRequestDto(imported);
}

}  // namespace zevu::requests::exchange

#include "libs/requests/collections/responses.h"

#include <type_traits>
#include <utility>

#include "libs/common/json/raw.h"
#include "libs/requests/collections/errors.h"
#include "libs/common/model/gen/GraphQlModifiedRequestDto.h"
#include "libs/common/model/gen/GraphQlSavedResponseDto.h"
#include "libs/common/model/gen/GrpcModifiedRequestDto.h"
#include "libs/common/model/gen/GrpcStreamLogSavedResponseDto.h"
#include "libs/common/model/gen/HttpModifiedRequestDto.h"
#include "libs/common/model/gen/HttpSavedResponseDto.h"
#include "libs/common/model/gen/SocketIoModifiedRequestDto.h"
#include "libs/common/model/gen/SocketIoSavedResponseDto.h"
#include "libs/common/model/gen/WebSocketModifiedRequestDto.h"
#include "libs/common/model/gen/WebSocketSavedResponseDto.h"
#include "libs/common/model/param_types.h"
#include "libs/common/model/request_defaults.h"

namespace zevu::requests::collections {
namespace {

template <class Snapshot, class Saved>
struct Forms {
  using SnapshotT = Snapshot;
  using SavedT = Saved;
};

// Calls f(Forms<...>{}) for the protocol; false when it names none.
template <class F>
bool ForProtocol(std::string_view protocol, F&& f) {
  if (protocol == api::RequestType::kHttp) {
    f(Forms<api::HttpModifiedRequestDto, api::HttpSavedResponseDto>{});
  } else if (protocol == api::RequestType::kGraphql) {
    f(Forms<api::GraphQlModifiedRequestDto, api::GraphQlSavedResponseDto>{});
  } else if (protocol == api::RequestType::kGrpc) {
    f(Forms<api::GrpcModifiedRequestDto, api::GrpcStreamLogSavedResponseDto>{});
  } else if (protocol == api::RequestType::kWebsocket) {
    f(Forms<api::WebSocketModifiedRequestDto, api::WebSocketSavedResponseDto>{});
  } else if (protocol == api::RequestType::kSocketio) {
    f(Forms<api::SocketIoModifiedRequestDto, api::SocketIoSavedResponseDto>{});
  } else {
    return false;
  }
  return true;
}

bool IsAbsent(const std::string* raw) { return raw == nullptr || *raw == "null"; }

Result<std::optional<std::string>> TextMember(const json::RawObject& obj, std::string_view key) {
  const std::string* raw = obj.Find(key);
  if (IsAbsent(raw)) return std::optional<std::string>{};
  std::string out;
  if (auto st = json::Decode(*raw, out); !st) return Fail(Wrap("read " + std::string(key), st.error()));
  return std::optional<std::string>(std::move(out));
}

Result<std::optional<int64_t>> IDMember(const json::RawObject& obj) {
  const std::string* raw = obj.Find("id");
  if (IsAbsent(raw)) return std::optional<int64_t>{};
  int64_t out = 0;
  if (auto st = json::Decode(*raw, out); !st) return Fail(Wrap("read id", st.error()));
  return std::optional<int64_t>(out);
}

std::string Quoted(std::string_view text) {
  auto out = json::Encode(std::string(text));
  return out ? *out : std::string("\"\"");
}

// The record's whole text (its own members written over its raw part).
Result<json::RawObject> Members(const api::SavedRequestResponseDto& record) {
  ZEVU_ASSIGN_OR_RETURN(std::string text, record.MarshalJSON());
  return json::RawObject::Parse(text);
}

std::string OrEmptyObject(std::string text) { return text.empty() || text == "null" ? std::string("{}") : text; }

}  // namespace

ResponseRegistry::ResponseRegistry(std::shared_ptr<const RequestSecrets> secrets) : secrets_(std::move(secrets)) {}

namespace {

// The snapshot as it is stored: the protocol's record with its defaults,
// credentials sealed (a masked one kept from `stored`, the column stored
// before); "{}" when there is none.
template <class Snapshot>
Result<std::string> StoredSnapshot(const RequestSecrets* secrets, std::string_view protocol, const std::string* raw,
                                   int64_t request_id, const std::string* stored) {
  if (IsAbsent(raw)) return std::string("{}");
  Snapshot snapshot;
  if (auto st = json::Decode(*raw, snapshot); !st) return Fail(Wrap("marshal request snapshot", st.error()));
  // A parameter of a kind the parameter service does not know is not stored.
  if constexpr (requires { snapshot.params; }) {
    if (auto bad = api::UnknownParamType(snapshot.params, "request.params")) {
      return Fail(ValidationError(bad->message, bad->field));
    }
  }
  FillSnapshotDefaults(snapshot, protocol, request_id);
  if constexpr (std::is_same_v<Snapshot, api::GraphQlModifiedRequestDto> ||
                std::is_same_v<Snapshot, api::GrpcModifiedRequestDto>) {
    if (stored != nullptr && !stored->empty()) {
      Snapshot before;
      if (json::Decode(*stored, before)) RequestSecrets::KeepMasked(snapshot.authorization, before.authorization);
    }
    if (secrets != nullptr) ZEVU_RETURN_IF_ERROR(secrets->SealIn(snapshot));
  }
  return snapshot.MarshalJSON();
}

template <class Saved>
Result<std::string> StoredResponse(std::string_view protocol, const std::string* raw) {
  if (IsAbsent(raw)) return std::string("{}");
  Saved saved;
  if (auto st = json::Decode(*raw, saved); !st) return Fail(Wrap("marshal saved response", st.error()));
  saved.protocol = api::RequestType(protocol);
  return saved.MarshalJSON();
}

}  // namespace

Result<ResponseEntity> ResponseRegistry::ToEntity(int64_t request_id, const api::SavedRequestResponseDto& record,
                                                  std::string_view request_path) const {
  if (!record.union_json()) return Fail("response dto is nil");
  const std::string protocol = record.protocol.str();
  ZEVU_ASSIGN_OR_RETURN(json::RawObject obj, Members(record));
  Result<ResponseEntity> out = Fail("unsupported response protocol: " + protocol);
  ForProtocol(protocol, [&]<class F>(F) -> void {
    out = [&]() -> Result<ResponseEntity> {
      ResponseEntity row;
      row.RequestID = request_id;
      row.Type = protocol;
      ZEVU_ASSIGN_OR_RETURN(auto path, TextMember(obj, "path"));
      row.Path = path && !path->empty() ? *path : std::string(request_path);
      ZEVU_ASSIGN_OR_RETURN(auto name, TextMember(obj, "name"));
      row.Name = name && !name->empty() ? *name : std::string("Response");
      ZEVU_ASSIGN_OR_RETURN(auto id, IDMember(obj));
      row.ID = id.value_or(0);
      ZEVU_ASSIGN_OR_RETURN(std::string req, StoredSnapshot<typename F::SnapshotT>(
                                                 secrets_.get(), protocol, obj.Find("request"), request_id, nullptr));
      ZEVU_ASSIGN_OR_RETURN(std::string resp, StoredResponse<typename F::SavedT>(protocol, obj.Find("response")));
      row.Request.bytes = std::move(req);
      row.Response.bytes = std::move(resp);
      return row;
    }();
  });
  return out;
}

Status ResponseRegistry::ApplyUpdate(ResponseEntity& row, const api::SavedRequestResponseDto& record,
                                     int64_t response_id) const {
  if (!record.union_json()) return Fail("response dto is nil");
  const std::string protocol = record.protocol.str();
  if (protocol != row.Type) {
    return Fail(Error("response protocol " + protocol + " does not match stored type " + row.Type,
                      Error(kErrResponseMismatch)));
  }
  ZEVU_ASSIGN_OR_RETURN(json::RawObject obj, Members(record));
  ZEVU_ASSIGN_OR_RETURN(auto id, IDMember(obj));
  if (id && *id != response_id) {
    return Fail(Error("id in body does not match responseId in path", Error(kErrResponseMismatch)));
  }
  Status out = Fail("unsupported response protocol: " + protocol);
  ForProtocol(protocol, [&]<class F>(F) -> void {
    out = [&]() -> Status {
      ResponseEntity next = row;
      ZEVU_ASSIGN_OR_RETURN(auto name, TextMember(obj, "name"));
      if (name) next.Name = *name;
      ZEVU_ASSIGN_OR_RETURN(auto path, TextMember(obj, "path"));
      if (path) next.Path = *path;
      if (!IsAbsent(obj.Find("request"))) {
        const std::string stored = row.Request.bytes.value_or("");
        ZEVU_ASSIGN_OR_RETURN(std::string req, StoredSnapshot<typename F::SnapshotT>(
                                                   secrets_.get(), protocol, obj.Find("request"), row.RequestID, &stored));
        next.Request.bytes = std::move(req);
      }
      if (!IsAbsent(obj.Find("response"))) {
        ZEVU_ASSIGN_OR_RETURN(std::string resp, StoredResponse<typename F::SavedT>(protocol, obj.Find("response")));
        next.Response.bytes = std::move(resp);
      }
      row = std::move(next);
      return {};
    }();
  });
  return out;
}

Result<api::SavedRequestResponseDto> ResponseRegistry::SavedFromEntity(const ResponseEntity& row) const {
  Result<api::SavedRequestResponseDto> out = Fail("unsupported response type: " + row.Type);
  ForProtocol(row.Type, [&]<class F>(F) -> void {
    out = [&]() -> Result<api::SavedRequestResponseDto> {
      typename F::SnapshotT snapshot;
      if (auto st = json::Decode(OrEmptyObject(row.Request.bytes.value_or("")), snapshot); !st) {
        return Fail(Wrap("unmarshal request snapshot", st.error()));
      }
      snapshot.protocol = api::RequestType(row.Type);
      if constexpr (requires { snapshot.authorization; }) RequestSecrets::MaskIn(snapshot);
      typename F::SavedT saved;
      if (auto st = json::Decode(OrEmptyObject(row.Response.bytes.value_or("")), saved); !st) {
        return Fail(Wrap("unmarshal saved response", st.error()));
      }
      saved.protocol = api::RequestType(row.Type);
      ZEVU_ASSIGN_OR_RETURN(std::string req, snapshot.MarshalJSON());
      ZEVU_ASSIGN_OR_RETURN(std::string resp, saved.MarshalJSON());
      ZEVU_ASSIGN_OR_RETURN(std::string created, json::Encode(row.Created));
      json::RawObject obj;
      obj.Set("created", std::move(created));
      obj.Set("id", std::to_string(row.ID));
      obj.Set("name", Quoted(row.Name));
      obj.Set("path", Quoted(row.Path));
      obj.Set("protocol", Quoted(row.Type));
      obj.Set("request", std::move(req));
      obj.Set("response", std::move(resp));
      obj.Set("type", "\"RESPONSE\"");
      api::SavedRequestResponseDto dto;
      ZEVU_RETURN_IF_ERROR(dto.UnmarshalJSON(obj.ToJson()));
      return dto;
    }();
  });
  return out;
}

std::pair<ResponseRegistry::Summary, Status> ResponseRegistry::ToSummary(const ResponseEntity& row) const {
  Summary s{row.ID, row.Name, row.Type, std::nullopt};
  if (!ForProtocol(row.Type, [](auto) {})) return {s, Fail("unsupported response type: " + row.Type)};
  const std::string text(OrEmptyObject(row.Response.bytes.value_or("")));
  auto obj = json::RawObject::Parse(text);
  if (!obj) return {s, Fail(Wrap("unmarshal response status", obj.error()))};
  auto integer = [&](const std::string* raw) -> Status {
    if (IsAbsent(raw)) return {};
    int64_t v = 0;
    if (auto st = json::Decode(*raw, v); !st) return Fail(Wrap("unmarshal response status", st.error()));
    s.status = std::to_string(v);
    return {};
  };
  Status st;
  if (row.Type == api::RequestType::kGrpc) {
    const std::string* status = obj->Find("status");
    if (!IsAbsent(status)) {
      auto inner = json::RawObject::Parse(*status);
      st = inner ? integer(inner->Find("code")) : Status(Fail(Wrap("unmarshal response status", inner.error())));
    }
  } else if (row.Type == api::RequestType::kWebsocket) {
    st = integer(obj->Find("handshakeStatus"));
  } else if (row.Type == api::RequestType::kSocketio) {
    const std::string* connected = obj->Find("connected");
    if (!IsAbsent(connected)) {
      bool v = false;
      if (auto d = json::Decode(*connected, v); !d) {
        st = Fail(Wrap("unmarshal response status", d.error()));
      } else {
        s.status = v ? "true" : "false";
      }
    }
  } else if (row.Type == api::RequestType::kGraphql && text == "{}") {
    // nothing saved
  } else {
    st = integer(obj->Find("status"));
  }
  if (s.status && s.status->empty()) s.status.reset();
  return {s, st};
}

}  // namespace zevu::requests::collections

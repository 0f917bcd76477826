#include "libs/common/model/probe/fill_probe.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "libs/common/json/codec.h"
#include "libs/common/model/gen/FolderDto.h"
#include "libs/common/model/gen/GraphQlModifiedRequestDto.h"
#include "libs/common/model/gen/GrpcModifiedRequestDto.h"
#include "libs/common/model/gen/GrpcRequestDto.h"
#include "libs/common/model/gen/HttpModifiedRequestDto.h"
#include "libs/common/model/gen/HttpRequestDto.h"
#include "libs/common/model/gen/SocketIoRequestDto.h"
#include "libs/common/model/request_defaults.h"
#include "libs/common/model/start_variables.h"

namespace zevu::api::probe {
namespace {

// The id of the stored request a snapshot belongs to, and the definition
// id a stored gRPC request holds before an update.
constexpr int64_t kRequestId = 42;
constexpr int64_t kStoredProto = 4;

template <class T>
std::string Written(const T& v) {
  auto out = json::Encode(v);
  return out ? *out : "error: " + out.error().message();
}

template <class T, void (*Fill)(T&)>
std::string Filled(std::string_view text) {
  T v{};
  if (Status st = json::Decode(text, v); !st) return "error: " + st.error().message();
  Fill(v);
  return Written(v);
}

void HttpDefaults(HttpRequestDto& v) { FillHttpRequestDefaults(v); }
void GrpcStoreDefaults(GrpcRequestDto& v) { FillGrpcRequestDefaults(v, GrpcDefaultsFor::kStore); }
void GrpcSendDefaults(GrpcRequestDto& v) { FillGrpcRequestDefaults(v, GrpcDefaultsFor::kSend); }
void HttpSnapshot(HttpModifiedRequestDto& v) { FillSnapshotDefaults(v, "HTTP", kRequestId); }
void GraphQlSnapshot(GraphQlModifiedRequestDto& v) { FillSnapshotDefaults(v, "GRAPHQL", kRequestId); }
void GrpcSnapshot(GrpcModifiedRequestDto& v) { FillSnapshotDefaults(v, "GRPC", kRequestId); }
void FolderDescription(FolderDto& v) { CutFolderDescription(v); }

// The definition id after an update with the request read from `text`.
std::string ProtoAfterUpdate(std::string_view text) {
  GrpcRequestDto v{};
  if (Status st = json::Decode(text, v); !st) return "error: " + st.error().message();
  return Written(UpdatedProto(v.proto, kStoredProto));
}

// The listeners of a Socket.IO request after an update, against stored
// listeners with the ids 3 and 7.
void ListenersAfterUpdate(SocketIoRequestDto& v) {
  const std::vector<SocketIoEventListenerDto> stored = {{.id = 3}, {.id = 7}};
  if (v.eventListeners) NumberEventListeners(*v.eventListeners, stored);
}

// A start-variable list read from `text` (a JSON array).
Result<std::vector<StartVariableDto>> ReadList(std::string_view text) {
  std::vector<StartVariableDto> list;
  ZEVU_RETURN_IF_ERROR(json::Decode(text, list));
  return list;
}

// The stored column of the list: its text, or "<null>".
std::string StoredStartVariables(std::string_view text) {
  auto list = ReadList(text);
  if (!list) return "error: " + list.error().message();
  auto column = MarshalStartVariables(std::move(*list));
  if (!column) return "error: " + column.error().message();
  return *column ? **column : "<null>";
}

// The list read back from a column given as a JSON string (null: NULL):
// the list written again, or "<absent>".
std::string StartVariablesReadBack(std::string_view text) {
  std::optional<std::string> column;
  if (Status st = json::Decode(text, column); !st) return "error: column: " + st.error().message();
  auto list = UnmarshalStartVariables(column);
  if (!list) return "error: " + list.error().message();
  return *list ? Written(**list) : "<absent>";
}

// The checks of the list: nothing, or the error.
std::string CheckedStartVariables(std::string_view text) {
  auto list = ReadList(text);
  if (!list) return "error: " + list.error().message();
  Status st = ValidateStartVariables(std::move(*list));
  return st ? std::string() : "error: " + st.error().message();
}

constexpr FillStep kSteps[] = {
    {"HttpRequestDto", &Filled<HttpRequestDto, HttpDefaults>},
    {"GrpcRequestDto store", &Filled<GrpcRequestDto, GrpcStoreDefaults>},
    {"GrpcRequestDto send", &Filled<GrpcRequestDto, GrpcSendDefaults>},
    {"HttpModifiedRequestDto snapshot", &Filled<HttpModifiedRequestDto, HttpSnapshot>},
    {"GraphQlModifiedRequestDto snapshot", &Filled<GraphQlModifiedRequestDto, GraphQlSnapshot>},
    {"GrpcModifiedRequestDto snapshot", &Filled<GrpcModifiedRequestDto, GrpcSnapshot>},
    {"FolderDto description", &Filled<FolderDto, FolderDescription>},
    {"GrpcRequestDto proto after an update of proto 4", &ProtoAfterUpdate},
    {"SocketIoRequestDto listeners after an update of listeners 3 and 7",
     &Filled<SocketIoRequestDto, ListenersAfterUpdate>},
    {"startVariables stored", &StoredStartVariables},
    {"startVariables read back", &StartVariablesReadBack},
    {"startVariables check", &CheckedStartVariables},
};

}  // namespace

std::span<const FillStep> FillSteps() { return kSteps; }

}  // namespace zevu::api::probe

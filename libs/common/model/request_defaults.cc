#include "libs/common/model/request_defaults.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "libs/common/model/gen/FolderDto.h"
#include "libs/common/model/gen/GraphQlModifiedRequestDto.h"
#include "libs/common/model/gen/GrpcModifiedRequestDto.h"
#include "libs/common/model/gen/GrpcRequestDto.h"
#include "libs/common/model/gen/HttpAuthorization.h"
#include "libs/common/model/gen/HttpBody.h"
#include "libs/common/model/gen/HttpModifiedRequestDto.h"
#include "libs/common/model/gen/HttpRequestDto.h"
#include "libs/common/model/gen/SocketIoEventListenerDto.h"
#include "libs/common/model/gen/SocketIoModifiedRequestDto.h"
#include "libs/common/model/gen/WebSocketModifiedRequestDto.h"

namespace zevu::api {
namespace {

// The length of the UTF-8 sequence a lead byte starts, 0 for a byte that
// starts none.
std::size_t SequenceLength(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

template <class T>
void Default(std::optional<T>& member, T value) {
  if (!member) member = std::move(value);
}

// Enumeration members, which count as absent when they are the empty text.
template <class E>
void DefaultText(E& member, std::string_view value) {
  if (member.empty()) member = value;
}

void DefaultAuthorization(std::optional<HttpAuthorization>& a) {
  if (!a || a->type.empty()) a = NoAuthorization();
}

void DefaultBody(std::optional<HttpBody>& b) {
  if (!b || b->type.empty()) b = EmptyBody();
}

void FillHttpSettings(HttpRequestSettingsDto& s) {
  Default(s.enableStrictHttpParser, false);
  Default(s.redirect, RedirectSettingsDto{});
  Default(s.redirect->allowAutomaticallyRedirects, true);
  Default(s.redirect->maxNumbersOfRedirect, int64_t{50});
  Default(s.requestTimeout, int64_t{0});
  Default(s.ssl, SSLSettingsDto{});
  Default(s.ssl->SSLEnabled, true);
  Default(s.ssl->cipherSuites, std::vector<AnyJson>{});
  Default(s.ssl->protocolsDisabled, std::vector<TLS>{});
  Default(s.ssl->useServerCipherSuite, false);
  Default(s.urlEncodingEnabled, true);
}

void FillGrpcSettings(GrpcRequestSettingsDto& s) {
  Default(s.authority, std::string());
  Default(s.connectionTimeoutMs, int64_t{0});
  Default(s.includeDefaultValuesInResponse, true);
  Default(s.maxResponseMessageSizeMb, int64_t{10});
  Default(s.serverCertificateVerificationEnabled, true);
  Default(s.serverNameOverride, std::string());
  Default(s.tlsEnabled, false);
}

template <class M>
void FillSnapshotIdentity(M& snapshot, std::string_view protocol, int64_t request_id) {
  snapshot.protocol = protocol;
  if constexpr (std::is_same_v<decltype(snapshot.id), int64_t>) {
    if (snapshot.id == 0) snapshot.id = request_id;
  } else {
    Default(snapshot.id, request_id);
  }
}

}  // namespace

std::string CutAtCharacter(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t end = limit;
  // The byte at the limit continues a sequence: find its lead byte (at
  // most three bytes back) and leave the character out when it does not
  // end within the limit.
  if (IsContinuation(static_cast<unsigned char>(text[end]))) {
    for (std::size_t back = 1; back <= 3 && back <= end; ++back) {
      const auto b = static_cast<unsigned char>(text[end - back]);
      if (IsContinuation(b)) continue;
      const std::size_t n = SequenceLength(b);
      if (n > back) end -= back;
      break;
    }
  }
  return std::string(text.substr(0, end));
}

void CutFolderDescription(FolderDto& folder) {
  if (folder.description) folder.description = CutAtCharacter(*folder.description, kFolderDescriptionLimit);
}

HttpAuthorization NoAuthorization() {
  HttpAuthorization a;
  (void)a.UnmarshalJSON(R"({"type":"NO_AUTH"})");
  return a;
}

HttpBody EmptyBody() {
  HttpBody b;
  (void)b.UnmarshalJSON(R"({"type":"NONE"})");
  return b;
}

void FillHttpRequestDefaults(HttpRequestDto& r) {
  DefaultText(r.type, "REQUEST");
  DefaultText(r.protocol, "HTTP");
  Default(r.url, std::string());
  if (!r.method || r.method->empty()) r.method = HttpMethod("GET");
  Default(r.httpParams, std::vector<HttpParam>{});
  Default(r.params, std::vector<Param>{});
  Default(r.headers, std::vector<HttpHeader>{});
  DefaultAuthorization(r.authorization);
  DefaultBody(r.body);
  Default(r.settings, HttpRequestSettingsDto{});
  FillHttpSettings(*r.settings);
}

void FillGrpcRequestDefaults(GrpcRequestDto& r, GrpcDefaultsFor who) {
  DefaultText(r.type, "REQUEST");
  DefaultText(r.protocol, "GRPC");
  if (who == GrpcDefaultsFor::kStore) {
    Default(r.url, std::string());
    Default(r.method,
            GrpcMethodDto{.name = std::string(), .serviceName = std::string(), .type = GrpcMethodType("UNARY")});
  }
  Default(r.params, std::vector<Param>{});
  Default(r.metadata, std::vector<GrpcMetadataDto>{});
  Default(r.messages, std::vector<GrpcMessageDto>{});
  DefaultAuthorization(r.authorization);
  Default(r.settings, GrpcRequestSettingsDto{});
  FillGrpcSettings(*r.settings);
}

std::optional<int64_t> UpdatedProto(const Nullable<int64_t>& update, std::optional<int64_t> stored) {
  if (update.is_absent()) return stored;
  return update.value();
}

void NumberEventListeners(std::vector<SocketIoEventListenerDto>& update,
                          const std::vector<SocketIoEventListenerDto>& stored) {
  int64_t next = 0;
  for (const SocketIoEventListenerDto& l : stored) {
    if (l.id) next = std::max(next, *l.id);
  }
  for (SocketIoEventListenerDto& l : update) {
    if (!l.id) l.id = ++next;
  }
}

void FillSnapshotDefaults(HttpModifiedRequestDto& s, std::string_view protocol, int64_t request_id) {
  FillSnapshotIdentity(s, protocol, request_id);
  Default(s.headers, std::vector<HttpHeader>{});
  Default(s.httpParams, std::vector<HttpParam>{});
  Default(s.params, std::vector<Param>{});
  DefaultBody(s.body);
}
void FillSnapshotDefaults(GraphQlModifiedRequestDto& s, std::string_view protocol, int64_t request_id) {
  FillSnapshotIdentity(s, protocol, request_id);
}
void FillSnapshotDefaults(GrpcModifiedRequestDto& s, std::string_view protocol, int64_t request_id) {
  FillSnapshotIdentity(s, protocol, request_id);
}
void FillSnapshotDefaults(WebSocketModifiedRequestDto& s, std::string_view protocol, int64_t request_id) {
  FillSnapshotIdentity(s, protocol, request_id);
}
void FillSnapshotDefaults(SocketIoModifiedRequestDto& s, std::string_view protocol, int64_t request_id) {
  FillSnapshotIdentity(s, protocol, request_id);
}

}  // namespace zevu::api

#include "libs/requests/collections/secrets.h"

#include <span>
#include <string>
#include <utility>

#include "libs/common/json/raw.h"

namespace zevu::requests::collections {
namespace {

constexpr std::string_view kBasicSecrets[] = {"password"};
constexpr std::string_view kBearerSecrets[] = {"token"};
constexpr std::string_view kAwsSecrets[] = {"secretKey", "SessionToken"};
constexpr std::string_view kSealedKey = "sealed";
constexpr std::string_view kEmptyText = "\"\"";

// The type of `auth`: its own member, else the one its text holds.
std::string TypeOf(const api::HttpAuthorization& auth) {
  if (!auth.type.str().empty()) return auth.type.str();
  auto d = auth.Discriminator();
  return d ? *d : std::string();
}

std::span<const std::string_view> SecretKeys(std::string_view type) {
  if (type == "BASIC") return kBasicSecrets;
  if (type == "BEARER") return kBearerSecrets;
  if (type == "AWS_SIGNATURE") return kAwsSecrets;
  return {};
}

std::string_view Trimmed(std::string_view raw) {
  while (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t' || raw.front() == '\n' || raw.front() == '\r')) {
    raw.remove_prefix(1);
  }
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\n' || raw.back() == '\r')) {
    raw.remove_suffix(1);
  }
  return raw;
}

bool IsText(std::string_view raw) { return Trimmed(raw).starts_with('"'); }
bool IsObject(std::string_view raw) { return Trimmed(raw).starts_with('{'); }
// Left out, null or the empty text.
bool IsMasked(const std::string* raw) {
  if (raw == nullptr) return true;
  std::string_view t = Trimmed(*raw);
  return t.empty() || t == "null" || t == kEmptyText;
}

// The members of the authorization's text; none when it has no text or
// the text is no object.
std::optional<json::RawObject> Members(const api::HttpAuthorization& auth) {
  if (!auth.union_json()) return std::nullopt;
  auto object = json::RawObject::Parse(*auth.union_json());
  if (!object) return std::nullopt;
  return std::move(*object);
}

void Store(api::HttpAuthorization& auth, const json::RawObject& members) { auth.set_union_json(members.ToJson()); }

// Where a row of `type` keeps its authorization; empty for the protocols
// that have none.
std::string_view AuthorizationKey(std::string_view type) {
  if (type == "HTTP") return "auth";
  if (type == "GRAPHQL" || type == "GRPC") return "authorization";
  return {};
}

// `change` applied to the row's authorization, which is written back when
// it changed.
template <class Change>
Status OnRow(store::repository::RequestEntity& row, Change&& change) {
  const std::string_view key = AuthorizationKey(row.Type);
  if (key.empty() || !row.Request.bytes) return {};
  auto doc = json::RawObject::Parse(*row.Request.bytes);
  if (!doc) return {};
  const std::string* raw = doc->Find(key);
  if (raw == nullptr || !IsObject(*raw)) return {};
  api::HttpAuthorization auth;
  auth.set_union_json(*raw);
  ZEVU_RETURN_IF_ERROR(change(auth));
  if (!auth.union_json() || *auth.union_json() == *raw) return {};
  doc->Set(key, *auth.union_json());
  row.Request.bytes = doc->ToJson();
  return {};
}

}  // namespace

RequestSecrets::RequestSecrets(std::shared_ptr<const store::security::EncryptedJSONCodec> codec)
    : codec_(std::move(codec)) {}

Status RequestSecrets::Seal(api::HttpAuthorization& auth) const {
  auto keys = SecretKeys(TypeOf(auth));
  if (keys.empty()) return {};
  auto members = Members(auth);
  if (!members) return {};
  bool changed = false;
  for (std::string_view key : keys) {
    const std::string* raw = members->Find(key);
    if (raw == nullptr || !IsText(*raw) || Trimmed(*raw) == kEmptyText) continue;
    if (!codec_) return Fail("seal request credentials: no sealing codec");
    auto sealed = codec_->EncodeJSON(*raw);
    if (!sealed) return Fail(Wrap("seal request credentials", sealed.error()));
    members->Set(key, "{\"" + std::string(kSealedKey) + "\":" + *sealed + "}");
    changed = true;
  }
  if (changed) Store(auth, *members);
  return {};
}

Status RequestSecrets::Open(api::HttpAuthorization& auth) const {
  auto keys = SecretKeys(TypeOf(auth));
  if (keys.empty()) return {};
  auto members = Members(auth);
  if (!members) return {};
  bool changed = false;
  for (std::string_view key : keys) {
    const std::string* raw = members->Find(key);
    if (raw == nullptr || !IsObject(*raw)) continue;
    auto holder = json::RawObject::Parse(*raw);
    if (!holder) return Fail(Wrap("open request credentials", holder.error()));
    const std::string* sealed = holder->Find(kSealedKey);
    if (sealed == nullptr) continue;
    if (!codec_) return Fail("open request credentials: no sealing codec");
    auto plain = codec_->DecodeJSON(*sealed);
    if (!plain) return Fail(Wrap("open request credentials", plain.error()));
    members->Set(key, plain->value_or(std::string(kEmptyText)));
    changed = true;
  }
  if (changed) Store(auth, *members);
  return {};
}

void RequestSecrets::Mask(api::HttpAuthorization& auth) {
  auto keys = SecretKeys(TypeOf(auth));
  if (keys.empty()) return;
  auto members = Members(auth);
  if (!members) return;
  bool changed = false;
  for (std::string_view key : keys) {
    const std::string* raw = members->Find(key);
    if (raw == nullptr || Trimmed(*raw) == kEmptyText) continue;
    members->Set(key, std::string(kEmptyText));
    changed = true;
  }
  if (changed) Store(auth, *members);
}

bool RequestSecrets::HasMasked(const api::HttpAuthorization& auth) {
  auto keys = SecretKeys(TypeOf(auth));
  if (keys.empty()) return false;
  auto members = Members(auth);
  for (std::string_view key : keys) {
    if (!members || IsMasked(members->Find(key))) return true;
  }
  return false;
}

void RequestSecrets::KeepMasked(api::HttpAuthorization& fresh, const api::HttpAuthorization& stored) {
  const std::string type = TypeOf(fresh);
  if (type != TypeOf(stored)) return;
  auto keys = SecretKeys(type);
  if (keys.empty()) return;
  auto from = Members(stored);
  if (!from) return;
  json::RawObject members = Members(fresh).value_or(json::RawObject{});
  bool changed = false;
  for (std::string_view key : keys) {
    if (!IsMasked(members.Find(key))) continue;
    const std::string* kept = from->Find(key);
    if (kept == nullptr) continue;
    members.Set(key, *kept);
    changed = true;
  }
  if (!changed) return;
  if (!members.Find("type")) members.Set("type", "\"" + type + "\"");
  Store(fresh, members);
}

Status RequestSecrets::SealRow(store::repository::RequestEntity& row) const {
  return OnRow(row, [&](api::HttpAuthorization& auth) { return Seal(auth); });
}

Status RequestSecrets::OpenRow(store::repository::RequestEntity& row) const {
  return OnRow(row, [&](api::HttpAuthorization& auth) { return Open(auth); });
}

void RequestSecrets::MaskRow(store::repository::RequestEntity& row) {
  (void)OnRow(row, [](api::HttpAuthorization& auth) {
    Mask(auth);
    return Status{};
  });
}

}  // namespace zevu::requests::collections

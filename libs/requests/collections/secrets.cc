/*
 * Works on the raw JSON text of authorizations and stored request rows, swapping secret members
 * between clear, sealed and empty forms. The authorization methods look up the secret keys for the
 * type, edit a parsed copy of the members and write it back only if something changed; the row
 * methods reach them through OnRow. URLs take a separate path for HTTP rows, with SealUrl
 * splitting a URL into a masked "url" and a sealed "urlSealed", and OpenUrlRow and UrlToSend
 * reading it back. Rows or texts that do not parse as objects are passed over without an error.
 */
#include "libs/requests/collections/secrets.h"

#include <span>
#include <string>
#include <utility>

#include "libs/common/base/secrets.h"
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
  // The member wins over the text, so a record that carries only the union text still gets its
  // type from there. With neither, the type is empty and SecretKeys finds nothing to protect.
  if (!auth.type.str().empty()) return auth.type.str();
  auto d = auth.Discriminator();
  return d ? *d : std::string();
}

// Drives Seal, Open, Mask, HasMasked and KeepMasked alike, so a new secret member is added here
// once. The match is exact: "basic" or an unknown type gives an empty span, and its members are
// then stored and answered as they come.
std::span<const std::string_view> SecretKeys(std::string_view type) {
  if (type == "BASIC") return kBasicSecrets;
  if (type == "BEARER") return kBearerSecrets;
  if (type == "AWS_SIGNATURE") return kAwsSecrets;
  return {};
}

// Strips JSON's four whitespace characters, since the kind of a raw member is told by its first
// character and an empty text by comparing the whole.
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
  // A sealed object is none of these, so KeepMasked leaves it in place.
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
  // Nothing is reported for a row that has no key, no text, or an authorization that is null or
  // not an object; it counts as having nothing to change.
  const std::string_view key = AuthorizationKey(row.Type);
  if (key.empty() || !row.Request.bytes) return {};
  auto doc = json::RawObject::Parse(*row.Request.bytes);
  if (!doc) return {};
  const std::string* raw = doc->Find(key);
  if (raw == nullptr || !IsObject(*raw)) return {};
  api::HttpAuthorization auth;
  auth.set_union_json(*raw);
  ZEVU_RETURN_IF_ERROR(change(auth));
  // An unchanged authorization leaves the row's bytes exactly as they were, without serializing
  // the document again.
  if (!auth.union_json() || *auth.union_json() == *raw) return {};
  doc->Set(key, *auth.union_json());
  row.Request.bytes = doc->ToJson();
  return {};
}

constexpr std::string_view kHttpType = "HTTP";
constexpr std::string_view kUrlKey = "url";
constexpr std::string_view kSealedUrlKey = "urlSealed";

// The members of an HTTP request row; none for another row or one whose
// text is no object.
std::optional<json::RawObject> HttpRow(const store::repository::RequestEntity& row) {
  // The result is a parsed copy: edits reach the row only when the caller writes ToJson back to
  // Request.bytes.
  if (row.Type != kHttpType || !row.Request.bytes) return std::nullopt;
  auto doc = json::RawObject::Parse(*row.Request.bytes);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

// The text member `key` of `doc`; none when it is absent or no text.
std::optional<std::string> TextOf(const json::RawObject& doc, std::string_view key) {
  const std::string* raw = doc.Find(key);
  if (raw == nullptr || !IsText(*raw)) return std::nullopt;
  std::string out;
  // Decoding resolves escapes, so URLs are compared by their characters and not by how the JSON
  // spelled them.
  if (!json::Decode(*raw, out)) return std::nullopt;
  return out;
}

std::string Quote(const std::string& text) {
  auto out = json::Encode(text);
  return out ? *out : std::string(kEmptyText);
}

}  // namespace

// The codec may be null. Sealing and opening then fail only once there is a secret to work on;
// masking and keeping need no codec.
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
    // Passing over objects is what makes a second Seal harmless: a sealed secret is not text and
    // is not wrapped again.
    if (raw == nullptr || !IsText(*raw) || Trimmed(*raw) == kEmptyText) continue;
    if (!codec_) return Fail("seal request credentials: no sealing codec");
    // The quoted JSON text is sealed, not the bare characters, so Open can put the decoded result
    // straight back as a member.
    auto sealed = codec_->EncodeJSON(*raw);
    if (!sealed) return Fail(Wrap("seal request credentials", sealed.error()));
    members->Set(key, "{\"" + std::string(kSealedKey) + "\":" + *sealed + "}");
    changed = true;
  }
  // The edits are written back after the loop, so when the second of two secrets fails, `auth`
  // still holds both as they came.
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
    // An object without "sealed" is left as it stands.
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
    // Whatever else is present is blanked, sealed object, clear text or null alike; an absent
    // member is not added.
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
    // One masked secret is enough: an AWS_SIGNATURE with a secretKey but no SessionToken gives
    // true. So does an authorization whose text is missing or no object.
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
  // A fresh authorization without usable text starts from no members, so every secret counts as
  // masked and can be taken over.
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
  // The type may have come from the member alone; the text needs it too once it holds secrets. It
  // is one of the three names in SecretKeys here, so it needs no escaping.
  if (!members.Find("type")) members.Set("type", "\"" + type + "\"");
  Store(fresh, members);
}

void RequestSecrets::MaskUrl(std::optional<std::string>& url) {
  if (url) *url = MaskURLPassword(*url);
}

// `stored` must be the row as the store holds it, with its "urlSealed"; a masked copy has nothing
// left to keep.
Status RequestSecrets::SealUrl(store::repository::RequestEntity& row,
                               const store::repository::RequestEntity* stored) const {
  auto doc = HttpRow(row);
  if (!doc) return {};
  const std::string url = TextOf(*doc, kUrlKey).value_or("");
  const std::string masked = MaskURLPassword(url);
  // Whole: the URL to seal; or the stored member kept as it is.
  std::optional<std::string> whole;
  std::optional<std::string> kept;
  // A password typed into the new URL wins over anything stored.
  if (masked != url) {
    whole = url;
  } else if (auto before = stored != nullptr ? HttpRow(*stored) : std::nullopt; before && !url.empty()) {
    const std::string before_url = TextOf(*before, kUrlKey).value_or("");
    const std::string* sealed = before->Find(kSealedUrlKey);
    if (sealed != nullptr && url == before_url) {
      kept = *sealed;
    } else if (sealed == nullptr && url != before_url && url == MaskURLPassword(before_url)) {
      whole = before_url;  // stored in clear before: sealed now
    }
  }
  if (!whole && !kept) {
    if (doc->Find(kSealedUrlKey) == nullptr) return {};
    // A "urlSealed" that came in with the row is not taken on trust; it stays only when copied
    // from `stored`.
    doc->Erase(kSealedUrlKey);
  } else if (kept) {
    doc->Set(kSealedUrlKey, std::move(*kept));
  } else {
    if (!codec_) return Fail("seal request credentials: no sealing codec");
    auto sealed = codec_->EncodeJSON(Quote(*whole));
    if (!sealed) return Fail(Wrap("seal request credentials", sealed.error()));
    doc->Set(kUrlKey, Quote(masked));
    doc->Set(kSealedUrlKey, "{\"" + std::string(kSealedKey) + "\":" + *sealed + "}");
  }
  row.Request.bytes = doc->ToJson();
  return {};
}

namespace {

// The whole URL a row's "urlSealed" holds, opened; none without one.
Result<std::optional<std::string>> OpenedUrl(const store::security::EncryptedJSONCodec* codec,
                                             const json::RawObject& doc) {
  // Tells three cases apart: an empty optional when nothing is sealed, an error when a payload
  // cannot be opened, else the URL.
  const std::string* raw = doc.Find(kSealedUrlKey);
  if (raw == nullptr || !IsObject(*raw)) return std::optional<std::string>();
  auto holder = json::RawObject::Parse(*raw);
  if (!holder) return Fail(Wrap("open request credentials", holder.error()));
  const std::string* sealed = holder->Find(kSealedKey);
  if (sealed == nullptr) return std::optional<std::string>();
  if (codec == nullptr) return Fail("open request credentials: no sealing codec");
  auto plain = codec->DecodeJSON(*sealed);
  if (!plain) return Fail(Wrap("open request credentials", plain.error()));
  std::string url;
  if (!plain->has_value() || !json::Decode(**plain, url)) return Fail("open request credentials: no URL sealed");
  return std::optional<std::string>(std::move(url));
}

}  // namespace

Status RequestSecrets::OpenUrlRow(store::repository::RequestEntity& row) const {
  auto doc = HttpRow(row);
  if (!doc) return {};
  ZEVU_ASSIGN_OR_RETURN(std::optional<std::string> whole, OpenedUrl(codec_.get(), *doc));
  if (!whole) return {};
  doc->Set(kUrlKey, Quote(*whole));
  // Removed so that the row holds the URL once; a later SealUrl finds the password in "url" and
  // seals it afresh.
  doc->Erase(kSealedUrlKey);
  row.Request.bytes = doc->ToJson();
  return {};
}

Result<std::string> RequestSecrets::UrlToSend(const store::repository::RequestEntity& row,
                                              const std::string& url) const {
  auto doc = HttpRow(row);
  if (!doc || url.empty()) return url;
  const std::string stored = TextOf(*doc, kUrlKey).value_or("");
  // Opened before the comparison, so a payload that cannot be opened fails the call even when
  // `url` was changed.
  ZEVU_ASSIGN_OR_RETURN(std::optional<std::string> whole, OpenedUrl(codec_.get(), *doc));
  if (whole) return url == stored ? *whole : url;
  // A row stored in clear before: answered masked.
  return url != stored && url == MaskURLPassword(stored) ? stored : url;
}

Status RequestSecrets::SealRow(store::repository::RequestEntity& row) const {
  ZEVU_RETURN_IF_ERROR(OnRow(row, [&](api::HttpAuthorization& auth) { return Seal(auth); }));
  // No earlier row is given, so a "urlSealed" beside a URL without a password is erased. An
  // already sealed row must go through OpenRow before it comes here.
  return SealUrl(row, nullptr);
}

Status RequestSecrets::OpenRow(store::repository::RequestEntity& row) const {
  ZEVU_RETURN_IF_ERROR(OnRow(row, [&](api::HttpAuthorization& auth) { return Open(auth); }));
  return OpenUrlRow(row);
}

void RequestSecrets::MaskRow(store::repository::RequestEntity& row) {
  (void)OnRow(row, [](api::HttpAuthorization& auth) {
    Mask(auth);
    return Status{};
  });
  auto doc = HttpRow(row);
  if (!doc) return;
  const std::string url = TextOf(*doc, kUrlKey).value_or("");
  // Either sign is enough to rewrite the row: a sealed URL has a clean "url" but its payload must
  // not be answered, while a row in clear has no payload but a password in "url".
  if (doc->Find(kSealedUrlKey) == nullptr && MaskURLPassword(url) == url) return;
  doc->Erase(kSealedUrlKey);
  doc->Set(kUrlKey, Quote(MaskURLPassword(url)));
  row.Request.bytes = doc->ToJson();
}

}  // namespace zevu::requests::collections

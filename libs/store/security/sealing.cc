/*
 * Turns JSON text into a sealed JSON object and back, using two layers of AES-GCM. On the way in,
 * the codec hands the text to the service, which seals it under a one-off data key, seals that key
 * with the master key, and returns three Base64 fields for EncodePayload to write. Opening runs in
 * reverse: DecodePayload, then the data key, then the content. The decoded length of the key field
 * alone decides whether it is opened with the master key or used as it stands.
 */
#include "libs/store/security/sealing.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "libs/common/json/reader.h"
#include "libs/common/json/writer.h"
#include "libs/store/security/base64.h"
#include "libs/store/security/gcm.h"

namespace zevu::store::security {
namespace {

constexpr size_t kDataKeySize = 32;
// Decrypt refuses an iv of another length, so a new value here would shut out the property values
// already stored.
constexpr size_t kPropertyNonceSize = 16;
// A sealed data key: version byte, 12-byte nonce, the key sealed with the
// master key and its tag: 61 bytes, never 32, so it is never taken for a
// bare data key of the earlier form.
constexpr uint8_t kSealedKeyVersion = 1;
constexpr size_t kSealedKeyNonceSize = 12;
// Bound into the tag as additional data. Sealing and opening must pass the same bytes; with a
// changed text, data keys sealed before would fail authentication.
constexpr std::string_view kSealedKeyAad = "zevu property data key";

// Borrows the key's bytes without copying them, so the view must not outlive the key.
std::string_view View(const MasterKey& k) { return {reinterpret_cast<const char*>(k.data()), k.size()}; }

Result<std::string> SealDataKey(const MasterKey& master, std::string_view data_key) {
  ZEVU_ASSIGN_OR_RETURN(std::string nonce, RandomBytes(kSealedKeyNonceSize));
  ZEVU_ASSIGN_OR_RETURN(std::string sealed, GcmSeal(View(master), nonce, data_key, kSealedKeyAad));
  std::string out(1, static_cast<char>(kSealedKeyVersion));
  out += nonce;
  out += sealed;
  return out;
}

Result<std::string> OpenDataKey(const MasterKey& master, std::string_view sealed) {
  // The full length is 1 + 12 + 32 + 16 = 61. The size is tested first, so an empty value never
  // reaches sealed[0], and the cuts below stay in range: bytes 1 to 12 are the nonce, the 48 from
  // 13 on are the key and its tag.
  if (sealed.size() != 1 + kSealedKeyNonceSize + kDataKeySize + kGcmTagSize ||
      static_cast<uint8_t>(sealed[0]) != kSealedKeyVersion) {
    return Fail("sealed data key is malformed");
  }
  return GcmOpen(View(master), sealed.substr(1, kSealedKeyNonceSize), sealed.substr(1 + kSealedKeyNonceSize),
                 kSealedKeyAad);
}

}  // namespace

Result<std::string> RandomBytes(size_t n) {
  std::string out(n, '\0');
  // The length is passed as an int, so n must fit in one. Zero asks nothing of the source and
  // gives an empty string.
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    return Fail("crypto/rand: the random source failed");
  }
  return out;
}

std::string EncodePayload(const EncryptionPayload& p) {
  std::string out;
  json::Writer w(out);
  w.BeginObject();
  w.Key("content");
  w.String(p.content);
  w.Key("key");
  w.String(p.key);
  w.Key("iv");
  w.String(p.iv);
  w.EndObject();
  return out;
}

Result<EncryptionPayload> DecodePayload(std::string_view text) {
  EncryptionPayload p;
  static constexpr std::string_view kKeys[] = {"content", "key", "iv"};
  json::Reader r(text);
  ZEVU_RETURN_IF_ERROR(r.Start());
  // A top-level array, string or number is turned down here with a type mismatch. An object or
  // null goes on to ReadObject, where unknown members are skipped.
  if (r.Peek() != json::Kind::kObject && r.Peek() != json::Kind::kNull) {
    r.Mismatch("security.EncryptionPayload");
    ZEVU_RETURN_IF_ERROR(r.Finish());
  }
  ZEVU_RETURN_IF_ERROR(r.ReadObject("EncryptionPayload", [&](std::string_view key) -> Status {
    switch (json::MatchKey(key, kKeys)) {
      case 0:
        return r.ReadString(p.content);
      case 1:
        return r.ReadString(p.key);
      case 2:
        return r.ReadString(p.iv);
      default:
        r.Skip();
        return {};
    }
  }));
  ZEVU_RETURN_IF_ERROR(r.Finish());
  return p;
}

// OPENSSL_cleanse is used because a plain memset on memory about to be freed may be optimised
// away.
AESGCMEncryptionService::~AESGCMEncryptionService() { OPENSSL_cleanse(master_key_.data(), master_key_.size()); }

Result<EncryptionPayload> AESGCMEncryptionService::Encrypt(std::string_view plaintext) const {
  auto data_key = RandomBytes(kDataKeySize);
  if (!data_key) return Fail(Wrap("generate encryption key", data_key.error()));
  auto nonce = RandomBytes(kPropertyNonceSize);
  if (!nonce) {
    Wipe(*data_key);
    return Fail(Wrap("generate encryption iv", nonce.error()));
  }
  if (auto st = CheckAesKey(*data_key); !st) return Fail(Wrap("create AES cipher", st.error()));
  auto sealed = GcmSeal(*data_key, *nonce, plaintext);
  if (!sealed) {
    Wipe(*data_key);
    return Fail(Wrap("create GCM cipher", sealed.error()));
  }
  auto sealed_key = SealDataKey(master_key_, *data_key);
  // Wiped before the result is looked at, so that the key is cleared whether or not sealing it
  // worked.
  Wipe(*data_key);
  if (!sealed_key) return Fail(Wrap("seal data key", sealed_key.error()));
  return EncryptionPayload{Base64Std(*sealed), Base64Std(*sealed_key), Base64Std(*nonce)};
}

Result<std::string> AESGCMEncryptionService::Decrypt(const EncryptionPayload* payload) const {
  if (payload == nullptr) return Fail("encryption payload is nil");
  std::optional<std::string> key = DecodeBase64Std(payload->key);
  if (!key) return Fail(Wrap("decode encryption key", Error("illegal base64 data")));
  std::string data_key;
  // A bare key is 32 bytes and a sealed one 61, so the length tells them apart without a marker in
  // the JSON. A key of any other length goes to OpenDataKey and fails there as malformed.
  if (key->size() == kDataKeySize) {
    data_key = std::move(*key);  // the earlier form: the bare data key
  } else {
    auto opened = OpenDataKey(master_key_, *key);
    if (!opened) return Fail(Wrap("open data key", opened.error()));
    data_key = std::move(*opened);
  }
  std::optional<std::string> iv = DecodeBase64Std(payload->iv);
  if (!iv) {
    Wipe(data_key);
    return Fail(Wrap("decode encryption iv", Error("illegal base64 data")));
  }
  // Checked here so that a wrong length gets its own message instead of a failed authentication.
  if (iv->size() != kPropertyNonceSize) {
    Wipe(data_key);
    return Fail(Wrap("decode encryption iv", Error("iv must be 16 bytes, not " + std::to_string(iv->size()))));
  }
  std::optional<std::string> content = DecodeBase64Std(payload->content);
  if (!content) {
    Wipe(data_key);
    return Fail(Wrap("decode encrypted content", Error("illegal base64 data")));
  }
  auto plain = GcmOpen(data_key, *iv, *content);
  Wipe(data_key);
  if (!plain) return Fail(Wrap("decrypt content", plain.error()));
  return plain;
}

// Uses the same length test as Decrypt, so the two agree on which form a value has. A key that is
// not valid Base64 counts as not legacy.
bool IsLegacyPayload(const EncryptionPayload& payload) {
  std::optional<std::string> key = DecodeBase64Std(payload.key);
  return key && key->size() == kDataKeySize;
}

Result<std::string> EncryptedJSONCodec::EncodeJSON(std::string_view json_text) const {
  auto payload = service_->Encrypt(json_text);
  if (!payload) return Fail(Wrap("encrypt json value", payload.error()));
  return EncodePayload(*payload);
}

Result<std::optional<std::string>> EncryptedJSONCodec::DecodeJSON(std::string_view sealed) const {
  // No value, as opposed to an empty string, tells Decode to leave its target untouched.
  if (sealed.empty()) return std::optional<std::string>();
  auto payload = DecodePayload(sealed);
  if (!payload) return Fail(Wrap("unmarshal encryption payload", payload.error()));
  auto plain = service_->Decrypt(&*payload);
  if (!plain) return Fail(Wrap("decrypt json value", plain.error()));
  return std::optional<std::string>(std::move(*plain));
}

std::shared_ptr<const EncryptedJSONCodec> NewEncryptedJSONCodec(std::shared_ptr<const EncryptionService> service) {
  return std::make_shared<const EncryptedJSONCodec>(std::move(service));
}

}  // namespace zevu::store::security

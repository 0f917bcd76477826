// Property sealing: a whole property map kept in one text column as
//   {"content":"<b64 ciphertext+tag>","key":"<b64 sealed data key>","iv":"<b64
//   16-byte nonce>"}
// AES-256-GCM under a fresh 32-byte data key and 16-byte nonce per sealing;
// the data key is itself sealed with the master key, which lives outside the
// main store (master_key.h). Values of the earlier form, whose "key" is the
// bare 32-byte data key, are still opened.
//
// The service and the codec hold only the master key, read-only after
// start-up: safe from any number of threads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/common/json/codec.h"

namespace zevu::store::security {

using MasterKey = std::array<uint8_t, 32>;

struct EncryptionPayload {
  std::string content;  // standard Base64 of ciphertext followed by the 16-byte tag
  std::string key;      // standard Base64 of the sealed data key
  std::string iv;       // standard Base64 of the 16-byte nonce
};

// The JSON form, members in the order content, key, iv.
std::string EncodePayload(const EncryptionPayload& p);
// Reads a payload; missing members stay empty.
Result<EncryptionPayload> DecodePayload(std::string_view text);

class EncryptionService {
 public:
  virtual ~EncryptionService() = default;
  virtual Result<EncryptionPayload> Encrypt(std::string_view plaintext) const = 0;
  virtual Result<std::string> Decrypt(const EncryptionPayload* payload) const = 0;
};

class AESGCMEncryptionService final : public EncryptionService {
 public:
  explicit AESGCMEncryptionService(const MasterKey& master_key) : master_key_(master_key) {}
  ~AESGCMEncryptionService() override;

  Result<EncryptionPayload> Encrypt(std::string_view plaintext) const override;
  // Fails with "encryption payload is nil", "decode encryption key: ...",
  // "decode encryption iv: ...", "decode encrypted content: ...",
  // "open data key: ...", "create AES cipher: ...", "create GCM cipher: ..."
  // or "decrypt content: cipher: message authentication failed".
  Result<std::string> Decrypt(const EncryptionPayload* payload) const override;

 private:
  MasterKey master_key_;
};

// True when the payload's "key" is the bare data key of the earlier form.
bool IsLegacyPayload(const EncryptionPayload& payload);

class EncryptedJSONCodec {
 public:
  explicit EncryptedJSONCodec(std::shared_ptr<const EncryptionService> service) : service_(std::move(service)) {}

  // The sealed form of a JSON text ("encrypt json value: ...",
  // "marshal encryption payload: ...").
  Result<std::string> EncodeJSON(std::string_view json_text) const;
  // The JSON text inside a sealed form; nothing for an empty text
  // ("unmarshal encryption payload: ...", "decrypt json value: ...").
  Result<std::optional<std::string>> DecodeJSON(std::string_view sealed) const;

  template <class T>
  Result<std::string> Encode(const T& value) const {
    auto text = json::Encode(value);
    if (!text) return Fail(Wrap("marshal encrypted json value", text.error()));
    return EncodeJSON(*text);
  }
  // Opens `sealed` and reads its JSON into `target`; an empty text leaves
  // the target as it is.
  template <class T>
  Status Decode(std::string_view sealed, T& target) const {
    ZEVU_ASSIGN_OR_RETURN(std::optional<std::string> plain, DecodeJSON(sealed));
    if (!plain) return {};
    if (auto st = json::Decode(*plain, target); !st) {
      return Fail(Wrap("unmarshal decrypted json value", st.error()));
    }
    return {};
  }

 private:
  std::shared_ptr<const EncryptionService> service_;
};

std::shared_ptr<const EncryptedJSONCodec> NewEncryptedJSONCodec(std::shared_ptr<const EncryptionService> service);

// Cryptographic random bytes ("" and an error when the source fails).
Result<std::string> RandomBytes(size_t n);

}  // namespace zevu::store::security

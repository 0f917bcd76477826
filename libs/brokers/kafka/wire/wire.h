// A small Kafka protocol client of our own, for the requests librdkafka
// does not send (IncrementalAlterConfigs): one connection to one broker,
// over TLS when the broker's settings ask for it, logged in with SASL
// PLAIN or SCRAM-SHA-256/512, with the versions negotiated through
// ApiVersions. Requests are written in the classic encoding where the
// broker takes it and in the flexible one (compact fields, tagged fields)
// otherwise.
//
// A connection is used by one caller at a time; every wait is bounded by
// the caller's Context and by the connection's own time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/brokers/kafka/admin.h"
#include "libs/brokers/kafka/config.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/tls/client_tls.h"

namespace zevu::kafka::wire {

// API keys.
inline constexpr int16_t kSaslHandshake = 17;
inline constexpr int16_t kApiVersions = 18;
inline constexpr int16_t kSaslAuthenticate = 36;
inline constexpr int16_t kIncrementalAlterConfigs = 44;

// Resource types and the configuration operations of IncrementalAlterConfigs.
inline constexpr int8_t kResourceTopic = 2;
inline constexpr int8_t kResourceBroker = 4;
inline constexpr int8_t kOpSet = 0;
inline constexpr int8_t kOpDelete = 1;

// ---- encoding ----

// Big-endian fields of the protocol, classic and compact.
class Writer {
 public:
  Writer& Int8(int8_t v);
  Writer& Int16(int16_t v);
  Writer& Int32(int32_t v);
  Writer& Int64(int64_t v);
  Writer& UVarint(uint64_t v);
  Writer& String(std::string_view s);                                  // int16 length
  Writer& NullableString(const std::optional<std::string>& s);         // -1: null
  Writer& Bytes(std::string_view b);                                   // int32 length
  Writer& CompactString(std::string_view s);                           // uvarint length + 1
  Writer& CompactNullableString(const std::optional<std::string>& s);  // 0: null
  Writer& NoTags();                                                    // an empty tagged-field section
  Writer& Raw(std::string_view b);
  const std::string& data() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Reads fields; a read past the end fails the reader (ok() false) and
// gives zero values.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  int8_t Int8();
  int16_t Int16();
  int32_t Int32();
  int64_t Int64();
  uint64_t UVarint();
  std::string String();
  std::optional<std::string> NullableString();
  std::string Bytes();
  std::optional<std::string> CompactNullableString();
  std::string CompactString();
  std::string CompactBytes();
  void SkipTags();
  bool ok() const { return ok_; }
  size_t left() const { return data_.size() - pos_; }

 private:
  std::string_view Take(size_t n);
  std::string_view data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Whether a request of this key and version, and its answer, use the
// flexible encoding (and the headers with tagged fields).
bool IsFlexible(int16_t api_key, int16_t version);

// The request header (v1, or v2 for flexible requests) followed by `body`,
// with the frame's length in front.
std::string Frame(int16_t api_key, int16_t version, int32_t correlation_id, std::string_view client_id,
                  std::string_view body);

struct ConfigChange {
  std::string name;
  int8_t operation = kOpSet;
  std::optional<std::string> value;
};
struct AlterResource {
  int8_t type = kResourceBroker;
  std::string name;
  std::vector<ConfigChange> configs;
};

// The body of an IncrementalAlterConfigs request, version 0 or 1.
std::string EncodeIncrementalAlterConfigs(int16_t version, const std::vector<AlterResource>& resources,
                                          bool validate_only);
// Its answer: one entry per resource, "" error when it was done (the
// cluster's message, or the error code's name when it gave none).
Result<std::vector<NamedResult>> DecodeIncrementalAlterConfigs(int16_t version, std::string_view body);

// The name of a protocol error code ("POLICY_VIOLATION" ...); the number
// for codes not listed.
std::string ErrorName(int16_t code);

// ---- SASL SCRAM ----

// The client side of one SCRAM exchange (SHA-256 or SHA-512).
class ScramClient {
 public:
  // `nonce` empty: a random one.
  ScramClient(std::string mechanism, std::string username, std::string password, std::string nonce = "");
  std::string ClientFirst() const;
  // The client-final message for the server's first one; fails when the
  // server's nonce does not extend ours or its parameters are unusable.
  Result<std::string> ClientFinal(std::string_view server_first);
  // Checks the server's signature ("v=") or reports its error ("e=").
  Status VerifyServerFinal(std::string_view server_final) const;

 private:
  std::string mechanism_, username_, password_, nonce_;
  std::string client_first_bare_;
  std::string auth_message_;
  std::string server_signature_;
};

// HMAC and PBKDF2 of SCRAM, for the fake broker of the tests as well.
std::string ScramHmac(std::string_view mechanism, std::string_view key, std::string_view data);
std::string ScramHash(std::string_view mechanism, std::string_view data);
std::string ScramSaltedPassword(std::string_view mechanism, std::string_view password, std::string_view salt,
                                int iterations);
std::string Base64Encode(std::string_view data);
std::optional<std::string> Base64Decode(std::string_view text);

// ---- connections ----

struct Settings {
  std::string host;
  int port = 0;
  std::optional<tls::ClientTLSConfig> tls;  // none: plain TCP
  std::string mechanism;                    // "" none; "PLAIN", "SCRAM-SHA-256", "SCRAM-SHA-512"
  std::string username, password;           // secrets: never logged
  std::string client_id = "zevu";
  std::chrono::milliseconds timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kRequestTimeout);
};

// The connection settings of a broker of `b`'s cluster at host:port: its
// TLS material and SASL login, as the librdkafka clients get them.
Result<Settings> SettingsFor(const KafkaBroker& b, std::string host, int port);

class Connection {
 public:
  // Connects, shakes hands over TLS, asks for the broker's versions and
  // logs in. "failed to connect to <host:port>: …", "SASL authentication
  // failed: …".
  static Result<std::unique_ptr<Connection>> Open(const Context& ctx, const Settings& settings);
  ~Connection();

  // The highest version of `api_key` both sides speak, none when the
  // broker serves none we do.
  std::optional<int16_t> Version(int16_t api_key, int16_t ours_min, int16_t ours_max) const;
  // One request and its answer's body (after the response header).
  Result<std::string> Call(const Context& ctx, int16_t api_key, int16_t version, std::string_view body);

  // IncrementalAlterConfigs in the highest version both speak (0 or 1).
  Result<std::vector<NamedResult>> IncrementalAlterConfigs(const Context& ctx,
                                                           const std::vector<AlterResource>& resources,
                                                           bool validate_only);

  struct Impl;

 private:
  explicit Connection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zevu::kafka::wire

// Two small union families in the form the interface generator emits, for
// the tests and the fuzz target of the JSON layer.
//
// Key stores: a base union with sibling-union variants, From/Merge setting
// the discriminator. Templates: plain-record variants, an alias ("KSQLDB"
// selects the Kafka template), From/Merge leaving the discriminator alone.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "libs/common/json/codec.h"
#include "libs/common/json/enum.h"
#include "libs/common/json/union.h"

namespace zevu::json::testing {

// Two enumerations of the interface model as the generator emits them
// (libs/common/model/gen/<Name>.h), so these tests stay below the model.
struct CertFormat : EnumText<CertFormat> {
  using EnumText::EnumText;
  static constexpr std::string_view kTypeName = "CertFormat";
  static constexpr std::string_view kJks = "JKS";
  static constexpr std::string_view kPem = "PEM";
  static constexpr std::array<std::string_view, 2> kValues = {kJks, kPem};
};

struct BrokerType : EnumText<BrokerType> {
  using EnumText::EnumText;
  static constexpr std::string_view kTypeName = "BrokerType";
  static constexpr std::string_view kArtemis = "ARTEMIS";
  static constexpr std::string_view kEtcd = "ETCD";
  static constexpr std::string_view kKafka = "KAFKA";
  static constexpr std::string_view kKsqldb = "KSQLDB";
  static constexpr std::string_view kNats = "NATS";
  static constexpr std::string_view kRabbitmq = "RABBITMQ";
  static constexpr std::string_view kRedis = "REDIS";
  static constexpr std::string_view kTarantool = "TARANTOOL";
  // The size is written out: a ninth name without raising it fails to compile, while a size too
  // large would leave an empty entry at the end.
  static constexpr std::array<std::string_view, 8> kValues = {kArtemis, kEtcd,     kKafka, kKsqldb,
                                                              kNats,    kRabbitmq, kRedis, kTarantool};
};

// The union below names its variants as template arguments, and each variant names both in turn,
// so the names must exist before any of the three structs is defined.
struct JksKeystoreConfig;
struct PemKeystoreConfig;

// The base of the family: its one field of its own is the discriminator, and the two variants
// below repeat that field and the mapping, so all three select alike.
struct KeystoreConfigDto
    : UnionRecord<KeystoreConfigDto, JksKeystoreConfig, PemKeystoreConfig> {
  CertFormat format;

  static constexpr std::string_view kName = "KeystoreConfigDto";
  static constexpr std::string_view kDiscriminatorKey = "format";
  static constexpr bool kSetsDiscriminator = true;
  // Each number is a position in the UnionRecord variant list, counted after the struct itself:
  // "JKS" picks 0, JksKeystoreConfig, and "PEM" picks 1, PemKeystoreConfig. Reordering that list
  // means renumbering here.
  static constexpr Choice kMapping[] = {{"JKS", 0}, {"PEM", 1}};
  // As a function body this is compiled with the class complete, so it can name the class's
  // members.
  static constexpr auto OwnFields() { return std::tuple{Own("format", &KeystoreConfigDto::format)}; }

  // Declared only: the variants are still incomplete types here, so the bodies follow after both
  // structs.
  Result<JksKeystoreConfig> AsJksKeystoreConfig() const;
  Result<PemKeystoreConfig> AsPemKeystoreConfig() const;
  Status FromJksKeystoreConfig(const JksKeystoreConfig& v);
  Status FromPemKeystoreConfig(const PemKeystoreConfig& v);
  Status MergeJksKeystoreConfig(const JksKeystoreConfig& v);
  Status MergePemKeystoreConfig(const PemKeystoreConfig& v);
};

// A variant that is itself a union over the same two siblings, its own type included, so it
// carries a mapping and OwnFields rather than a hand-written reader and writer.
struct JksKeystoreConfig
    : UnionRecord<JksKeystoreConfig, JksKeystoreConfig, PemKeystoreConfig> {
  std::int64_t certificate_id = 0;
  CertFormat format;
  std::optional<std::string> key_password;
  std::optional<std::string> password;

  static constexpr std::string_view kName = "JksKeystoreConfig";
  static constexpr std::string_view kDiscriminatorKey = "format";
  static constexpr bool kSetsDiscriminator = true;
  static constexpr Choice kMapping[] = {{"JKS", 0}, {"PEM", 1}};
  static constexpr auto OwnFields() {
    return std::tuple{Own("certificateId", &JksKeystoreConfig::certificate_id),
                      Own("format", &JksKeystoreConfig::format),
                      Own("keyPassword", &JksKeystoreConfig::key_password),
                      Own("password", &JksKeystoreConfig::password)};
  }
};

struct PemKeystoreConfig
    : UnionRecord<PemKeystoreConfig, JksKeystoreConfig, PemKeystoreConfig> {
  std::int64_t certificate_id = 0;
  CertFormat format;
  std::int64_t key_certificate_id = 0;

  static constexpr std::string_view kName = "PemKeystoreConfig";
  static constexpr std::string_view kDiscriminatorKey = "format";
  static constexpr bool kSetsDiscriminator = true;
  static constexpr Choice kMapping[] = {{"JKS", 0}, {"PEM", 1}};
  static constexpr auto OwnFields() {
    return std::tuple{Own("certificateId", &PemKeystoreConfig::certificate_id),
                      Own("format", &PemKeystoreConfig::format),
                      Own("keyCertificateId", &PemKeystoreConfig::key_certificate_id)};
  }
};

// Both variants are complete from here on, so a Result holding one can be returned by value.
inline Result<JksKeystoreConfig> KeystoreConfigDto::AsJksKeystoreConfig() const {
  return As<JksKeystoreConfig>();
}
inline Result<PemKeystoreConfig> KeystoreConfigDto::AsPemKeystoreConfig() const {
  return As<PemKeystoreConfig>();
}
inline Status KeystoreConfigDto::FromJksKeystoreConfig(const JksKeystoreConfig& v) {
  // The text must be a kMapping key of the variant passed in: "JKS" maps to 0, the place of
  // JksKeystoreConfig. With kSetsDiscriminator true it becomes the value of format.
  return From(v, "JKS");
}
inline Status KeystoreConfigDto::FromPemKeystoreConfig(const PemKeystoreConfig& v) {
  return From(v, "PEM");
}
inline Status KeystoreConfigDto::MergeJksKeystoreConfig(const JksKeystoreConfig& v) {
  return Merge(v, "JKS");
}
inline Status KeystoreConfigDto::MergePemKeystoreConfig(const PemKeystoreConfig& v) {
  return Merge(v, "PEM");
}

// ---- plain-record variants ----

struct KafkaTemplate {
  static constexpr std::string_view kName = "KafkaTemplate";
  std::string topic;
  std::optional<std::int64_t> partition;
  std::optional<std::map<std::string, std::string>> headers;
  std::optional<double> weight;
  BrokerType type;
};

// Topic and type are written in every case, the three optionals just when set: with none of them
// set the object has two members.
inline void WriteValue(Writer& w, const KafkaTemplate& v) {
  w.BeginObject();
  WriteMember(w, "topic", v.topic);
  WriteOptional(w, "partition", v.partition);
  WriteOptional(w, "headers", v.headers);
  WriteOptional(w, "weight", v.weight);
  WriteMember(w, "type", v.type);
  w.EndObject();
}

// Reads members in whatever order the input has them. Nothing resets v first, so a field whose key
// is missing keeps the value the caller passed in.
inline Status ReadValue(Reader& r, KafkaTemplate& v) {
  // Positions here are the case labels below, so the two must change together: "weight" is entry 3
  // and case 3 reads v.weight.
  static constexpr std::string_view kKeys[] = {"topic", "partition", "headers", "weight", "type"};
  return r.ReadObject("KafkaTemplate", [&](std::string_view key) -> Status {
    switch (MatchKey(key, kKeys)) {
      case 0: return ReadMember(r, "KafkaTemplate", "topic", v.topic);
      case 1: return ReadMember(r, "KafkaTemplate", "partition", v.partition);
      case 2: return ReadMember(r, "KafkaTemplate", "headers", v.headers);
      case 3: return ReadMember(r, "KafkaTemplate", "weight", v.weight);
      case 4: return ReadMember(r, "KafkaTemplate", "type", v.type);
      // An unknown key still has a value behind it, which has to be consumed before the next key
      // can be read.
      default: r.Skip(); return {};
    }
  });
}

struct RedisTemplate {
  static constexpr std::string_view kName = "RedisTemplate";
  std::string key;
  std::optional<std::vector<std::string>> values;
  BrokerType type;
};

inline void WriteValue(Writer& w, const RedisTemplate& v) {
  w.BeginObject();
  WriteMember(w, "key", v.key);
  WriteOptional(w, "values", v.values);
  WriteMember(w, "type", v.type);
  w.EndObject();
}

inline Status ReadValue(Reader& r, RedisTemplate& v) {
  static constexpr std::string_view kKeys[] = {"key", "values", "type"};
  return r.ReadObject("RedisTemplate", [&](std::string_view key) -> Status {
    switch (MatchKey(key, kKeys)) {
      case 0: return ReadMember(r, "RedisTemplate", "key", v.key);
      case 1: return ReadMember(r, "RedisTemplate", "values", v.values);
      case 2: return ReadMember(r, "RedisTemplate", "type", v.type);
      default: r.Skip(); return {};
    }
  });
}

// Unlike the key stores, the variants here are plain structs with a WriteValue and ReadValue of
// their own, and are complete already, so the accessors can be defined in the class.
struct MessageTemplate : UnionRecord<MessageTemplate, KafkaTemplate, RedisTemplate> {
  std::optional<std::vector<std::string>> params;
  std::optional<double> score;
  BrokerType type;

  static constexpr std::string_view kName = "MessageTemplate";
  static constexpr std::string_view kDiscriminatorKey = "type";
  static constexpr bool kSetsDiscriminator = false;
  // Three texts for two variants: "KAFKA" and "KSQLDB" both give 0, so the number of entries need
  // not equal the number of variants.
  static constexpr Choice kMapping[] = {{"KAFKA", 0}, {"KSQLDB", 0}, {"REDIS", 1}};
  static constexpr auto OwnFields() {
    return std::tuple{Own("params", &MessageTemplate::params), Own("score", &MessageTemplate::score),
                      Own("type", &MessageTemplate::type)};
  }

  Result<KafkaTemplate> AsKafkaTemplate() const { return As<KafkaTemplate>(); }
  Result<RedisTemplate> AsRedisTemplate() const { return As<RedisTemplate>(); }
  // Passes "KAFKA" even when v.type is "KSQLDB"; as kSetsDiscriminator is false, the union's type
  // is not set from this text.
  Status FromKafkaTemplate(const KafkaTemplate& v) { return From(v, "KAFKA"); }
  Status FromRedisTemplate(const RedisTemplate& v) { return From(v, "REDIS"); }
  Status MergeKafkaTemplate(const KafkaTemplate& v) { return Merge(v, "KAFKA"); }
  Status MergeRedisTemplate(const RedisTemplate& v) { return Merge(v, "REDIS"); }
};

// A plain record holding unions, as bodies do.
struct Holder {
  static constexpr std::string_view kName = "Holder";
  KeystoreConfigDto keystore;
  std::optional<KeystoreConfigDto> truststore;
  std::optional<std::vector<MessageTemplate>> templates;
  std::string name;
};

inline void WriteValue(Writer& w, const Holder& v) {
  w.BeginObject();
  WriteMember(w, "keystore", v.keystore);
  WriteOptional(w, "truststore", v.truststore);
  // Written through WriteMember although it is optional, so an unset list appears as null, whereas
  // an unset truststore leaves no key at all.
  WriteMember(w, "templates", v.templates);
  WriteMember(w, "name", v.name);
  w.EndObject();
}

inline Status ReadValue(Reader& r, Holder& v) {
  // Entry order matches the case labels, as in the template readers; the unions nested here are
  // read by the same ReadMember call as the plain string.
  static constexpr std::string_view kKeys[] = {"keystore", "truststore", "templates", "name"};
  return r.ReadObject("Holder", [&](std::string_view key) -> Status {
    switch (MatchKey(key, kKeys)) {
      case 0: return ReadMember(r, "Holder", "keystore", v.keystore);
      case 1: return ReadMember(r, "Holder", "truststore", v.truststore);
      case 2: return ReadMember(r, "Holder", "templates", v.templates);
      case 3: return ReadMember(r, "Holder", "name", v.name);
      default: r.Skip(); return {};
    }
  });
}

}  // namespace zevu::json::testing

// The storage model of brokers: the row record `Broker`, the broker
// connection records of the seven families (`KafkaBrokerDTO` ...
// `EtcdBrokerDTO`, over `BrokerDTOBase`), the in-memory records the broker
// families work with (`KafkaBroker` ... `EtcdBroker`, over `BaseBroker`),
// and the wrapper that reads a family record by its "type".
//
// These are not the interface model's broker unions: records of the same
// names there (zevu::api) have other fields. The two sides meet only as
// JSON text: one side writes its record, the other reads the text.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "libs/common/json/raw.h"
#include "libs/common/json/types.h"
#include "libs/common/model/gen/RabbitConnectionFactoryDto.h"
#include "libs/common/model/gen/RabbitSecurityProperties.h"
#include "libs/store/model/broker.h"
#include "libs/store/model/columns.h"
#include "libs/store/model/record.h"

namespace zevu::store::model {

// ---- nested records ----

struct KafkaSecurityProperties {
  // The JSON keys are the string literals in Fields(), not these member names. Renaming a member
  // leaves the JSON alone, while changing a literal changes the format, and text stored under the
  // old key no longer matches it.
  std::string protocol, mechanismSasl, config, truststoreLocation, truststorePassword, keystoreLocation,
      keystorePassword, keyPassword;
  // A plain bool cannot tell a missing key from false. The key here is spelled "mTls", but "mTLS"
  // in KafkaComponentSecurityConfig; each spelling belongs to its own record.
  bool mTls = false;
  std::string endpointIdentificationAlgorithm;
  std::vector<std::string> cipherSuites, protocols;
  static constexpr std::string_view kName = "KafkaSecurityProperties";
  static constexpr auto Fields() {
    using R = KafkaSecurityProperties;
    // Only protocol is listed with Always. A new member needs an entry here as well, or it stays
    // out of the field list.
    return std::tuple{Always("protocol", &R::protocol),
                      OmitEmpty("mechanismSasl", &R::mechanismSasl),
                      OmitEmpty("config", &R::config),
                      OmitEmpty("truststoreLocation", &R::truststoreLocation),
                      OmitEmpty("truststorePassword", &R::truststorePassword),
                      OmitEmpty("keystoreLocation", &R::keystoreLocation),
                      OmitEmpty("keystorePassword", &R::keystorePassword),
                      OmitEmpty("keyPassword", &R::keyPassword),
                      OmitEmpty("mTls", &R::mTls),
                      OmitEmpty("endpointIdentificationAlgorithm", &R::endpointIdentificationAlgorithm),
                      OmitEmpty("cipherSuites", &R::cipherSuites),
                      OmitEmpty("protocols", &R::protocols)};
  }
};

// Shared by the Connect, schema registry and ksqlDB records below, so a new or renamed key changes
// the JSON of all three.
struct KafkaComponentSecurityConfig {
  std::string type, username, password, token, truststoreLocation, truststorePassword, keystoreLocation,
      keystorePassword, keyPassword;
  bool mTLS = false;
  std::string endpointIdentificationAlgorithm;
  static constexpr std::string_view kName = "KafkaComponentSecurityConfig";
  static constexpr auto Fields() {
    using R = KafkaComponentSecurityConfig;
    // The type is the one key listed with Always. Nothing here ties its value to the members that
    // go with it, so a record may carry, for example, both a token and a password.
    return std::tuple{Always("type", &R::type),
                      OmitEmpty("username", &R::username),
                      OmitEmpty("password", &R::password),
                      OmitEmpty("token", &R::token),
                      OmitEmpty("truststoreLocation", &R::truststoreLocation),
                      OmitEmpty("truststorePassword", &R::truststorePassword),
                      OmitEmpty("keystoreLocation", &R::keystoreLocation),
                      OmitEmpty("keystorePassword", &R::keystorePassword),
                      OmitEmpty("keyPassword", &R::keyPassword),
                      OmitEmpty("mTLS", &R::mTLS),
                      OmitEmpty("endpointIdentificationAlgorithm", &R::endpointIdentificationAlgorithm)};
  }
};

// One entry of the headers lists. These are vectors, so order is kept and the same key may occur
// twice.
struct KafkaHeaderProperty {
  std::string key, value;
  static constexpr std::string_view kName = "KafkaHeaderProperty";
  static constexpr auto Fields() {
    return std::tuple{Always("key", &KafkaHeaderProperty::key), Always("value", &KafkaHeaderProperty::value)};
  }
};

// Shaped like KafkaHeaderProperty but with other JSON keys, "parameterName" and "parameterValue",
// so the two cannot stand in for each other.
struct KafkaAdditionalProperty {
  std::string parameterName, parameterValue;
  static constexpr std::string_view kName = "KafkaAdditionalProperty";
  static constexpr auto Fields() {
    return std::tuple{Always("parameterName", &KafkaAdditionalProperty::parameterName),
                      Always("parameterValue", &KafkaAdditionalProperty::parameterValue)};
  }
};

struct KafkaConnectProperties {
  std::string url;
  // Absent and present with empty members are different states, so test the optional before
  // reading the configuration.
  std::optional<KafkaComponentSecurityConfig> security;
  std::vector<KafkaHeaderProperty> headers;
  static constexpr std::string_view kName = "KafkaConnectProperties";
  static constexpr auto Fields() {
    using R = KafkaConnectProperties;
    return std::tuple{Always("url", &R::url), OmitEmpty("security", &R::security), OmitEmpty("headers", &R::headers)};
  }
};

// Has the members of KafkaConnectProperties plus forceDelete.
struct KafkaSchemaRegistryProperties {
  std::string url;
  std::optional<KafkaComponentSecurityConfig> security;
  // False both by default and when set so explicitly; the record does not keep the difference.
  bool forceDelete = false;
  std::vector<KafkaHeaderProperty> headers;
  static constexpr std::string_view kName = "KafkaSchemaRegistryProperties";
  static constexpr auto Fields() {
    using R = KafkaSchemaRegistryProperties;
    return std::tuple{Always("url", &R::url), OmitEmpty("security", &R::security),
                      OmitEmpty("forceDelete", &R::forceDelete), OmitEmpty("headers", &R::headers)};
  }
};

// The same members and keys as KafkaConnectProperties, kept as a type of its own with its own
// kName.
struct KsqlDbProperties {
  std::string url;
  std::optional<KafkaComponentSecurityConfig> security;
  std::vector<KafkaHeaderProperty> headers;
  static constexpr std::string_view kName = "KsqlDbProperties";
  static constexpr auto Fields() {
    using R = KsqlDbProperties;
    return std::tuple{Always("url", &R::url), OmitEmpty("security", &R::security), OmitEmpty("headers", &R::headers)};
  }
};

// Both keys are listed with OmitEmpty, whereas EtcdCertsProperties lists the same two with Always.
// Merging the two types would change the JSON of one of them.
struct CertsProperties {
  std::string location, password;
  static constexpr std::string_view kName = "CertsProperties";
  static constexpr auto Fields() {
    return std::tuple{OmitEmpty("location", &CertsProperties::location),
                      OmitEmpty("password", &CertsProperties::password)};
  }
};

// Artemis.
struct SecurityProperties {
  std::string protocol;
  // The two stores are independent: either may be present without the other.
  std::optional<CertsProperties> keystore, truststore;
  static constexpr std::string_view kName = "SecurityProperties";
  static constexpr auto Fields() {
    return std::tuple{OmitEmpty("protocol", &SecurityProperties::protocol),
                      OmitEmpty("keystore", &SecurityProperties::keystore),
                      OmitEmpty("truststore", &SecurityProperties::truststore)};
  }
};

// The etcd counterpart of CertsProperties, with location and password both listed with Always.
struct EtcdCertsProperties {
  std::string location, password;
  static constexpr std::string_view kName = "EtcdCertsProperties";
  static constexpr auto Fields() {
    return std::tuple{Always("location", &EtcdCertsProperties::location),
                      Always("password", &EtcdCertsProperties::password)};
  }
};

// Holds keystore and truststore records beside three plain certificate strings. No rule here makes
// the two forms exclude each other; type is only stored.
struct EtcdSecurityProperties {
  std::string type;
  std::optional<EtcdCertsProperties> keystore, truststore;
  std::string certificate, keyCertificate, certificateAuthority;
  static constexpr std::string_view kName = "EtcdSecurityProperties";
  static constexpr auto Fields() {
    using R = EtcdSecurityProperties;
    return std::tuple{Always("type", &R::type),
                      OmitEmpty("keystore", &R::keystore),
                      OmitEmpty("truststore", &R::truststore),
                      OmitEmpty("certificate", &R::certificate),
                      OmitEmpty("keyCertificate", &R::keyCertificate),
                      OmitEmpty("certificateAuthority", &R::certificateAuthority)};
  }
};

// ---- family fields, shared by the connection and in-memory records ----

struct KafkaFields {
  // This part has no id, name or type. BrokerRecord joins it with a common part, so a change here
  // reaches both KafkaBrokerDTO and KafkaBroker.
  std::string BootstrapServers;
  std::optional<KafkaSecurityProperties> SecurityProperties;
  // The member has the same name as its type, so the type is written with model:: to keep the two
  // apart inside the struct. The ksqlDB member below needs it for the same reason.
  std::optional<model::KafkaConnectProperties> KafkaConnectProperties;
  std::optional<model::KafkaSchemaRegistryProperties> SchemaRegistryProperties;
  std::optional<model::KsqlDbProperties> KsqlDbProperties;
  // An empty vector is the only way to say there are none; unlike the optional members, it has no
  // separate absent state.
  std::vector<KafkaAdditionalProperty> AdditionalProperties;
  static constexpr auto Fields() {
    using R = KafkaFields;
    // Keys start in lower case while the members start in upper case, so BootstrapServers is
    // "bootstrapServers" in the JSON.
    return std::tuple{Always("bootstrapServers", &R::BootstrapServers),
                      OmitEmpty("securityProperties", &R::SecurityProperties),
                      OmitEmpty("kafkaConnectProperties", &R::KafkaConnectProperties),
                      OmitEmpty("schemaRegistryProperties", &R::SchemaRegistryProperties),
                      OmitEmpty("ksqlDbProperties", &R::KsqlDbProperties),
                      OmitEmpty("additionalProperties", &R::AdditionalProperties)};
  }
};

// The two nested Rabbit records are the interface model's.
struct RabbitFields {
  std::string Scheme, Host;
  // The default 0 means no port was given, and no range is checked here. The key is listed with
  // Always, so it does not depend on the value.
  int64_t Port = 0;
  std::string Vhost, ManagementPluginUrl, Username, Password;
  // Being types from the api namespace, these two change with the interface model, and the stored
  // JSON changes with them.
  std::optional<api::RabbitSecurityProperties> SecurityProperties;
  std::optional<api::RabbitConnectionFactoryDto> ConnectionFactory;
  static constexpr auto Fields() {
    using R = RabbitFields;
    // Used by RabbitBrokerDTO only. RabbitBroker inherits the members but leaves this list out of
    // its own Fields().
    return std::tuple{OmitEmpty("scheme", &R::Scheme),
                      Always("host", &R::Host),
                      Always("port", &R::Port),
                      OmitEmpty("vhost", &R::Vhost),
                      OmitEmpty("managementPluginUrl", &R::ManagementPluginUrl),
                      OmitEmpty("username", &R::Username),
                      OmitEmpty("password", &R::Password),
                      OmitEmpty("securityProperties", &R::SecurityProperties),
                      OmitEmpty("connectionFactory", &R::ConnectionFactory)};
  }
};

struct ArtemisFields {
  std::string Url, ManagementAddress, Username, Password;
  // Refers to the SecurityProperties record above; model:: is needed because the member takes the
  // same name.
  std::optional<model::SecurityProperties> SecurityProperties;
  static constexpr auto Fields() {
    using R = ArtemisFields;
    return std::tuple{Always("url", &R::Url), OmitEmpty("managementAddress", &R::ManagementAddress),
                      OmitEmpty("username", &R::Username), OmitEmpty("password", &R::Password),
                      OmitEmpty("securityProperties", &R::SecurityProperties)};
  }
};

// Redis, NATS and Tarantool.
struct UrlFields {
  // Three families share this part, so a key added for one of them appears in the JSON of the
  // other two, in their connection and in-memory records alike.
  std::string Url, Username, Password;
  static constexpr auto Fields() {
    using R = UrlFields;
    return std::tuple{Always("url", &R::Url), OmitEmpty("username", &R::Username), OmitEmpty("password", &R::Password)};
  }
};

struct EtcdFields {
  // Timeout is kept as text: its format and unit are not checked here, so a bad value goes
  // unnoticed until something parses it.
  std::string Host, Username, Password, Timeout;
  std::optional<EtcdSecurityProperties> SecurityProperties;
  static constexpr auto Fields() {
    using R = EtcdFields;
    // Unlike in the other families, securityProperties is listed with Always although the member
    // is optional.
    return std::tuple{Always("host", &R::Host), OmitEmpty("username", &R::Username),
                      OmitEmpty("password", &R::Password), OmitEmpty("timeout", &R::Timeout),
                      Always("securityProperties", &R::SecurityProperties)};
  }
};

// ---- broker connection records ----

class BrokerDTOInterface {
 public:
  // Records are held and passed as pointers to this interface, so destruction through it must
  // reach the strings and maps of the concrete record.
  virtual ~BrokerDTOInterface() = default;
  // The optional keeps "not given" apart from false. A caller that needs a plain bool has to
  // choose the default itself.
  virtual std::optional<bool> GetEnabled() const = 0;
  virtual std::optional<int64_t> GetID() const = 0;
  virtual std::optional<std::string> GetLastError() const = 0;
  virtual std::string GetName() const = 0;
  virtual BrokerType GetType() const = 0;
  virtual std::optional<bool> GetVerified() const = 0;
  virtual WarningsByKey GetWarnings() const = 0;
  // Setters cover the id, last error, verified flag and warnings. Name, type and enabled have
  // none, so through this interface they change only by reading JSON.
  virtual void SetID(std::optional<int64_t> id) = 0;
  virtual void SetLastError(std::optional<std::string> e) = 0;
  virtual void SetVerified(std::optional<bool> v) = 0;
  virtual void SetWarnings(WarningsByKey w) = 0;

  // The record's JSON: the common keys, then the family's.
  virtual void WriteJSON(json::Writer& w) const = 0;
  // Fills the record in place. BrokerDTOWrapper calls Start on the reader before this and Finish
  // after it, and drops the record if any of the three fails, so a half-filled one is not kept.
  virtual Status ReadJSON(json::Reader& r) = 0;
};

// Implements the accessors but neither JSON method, so it stays abstract; the concrete records
// supply those two.
struct BrokerDTOBase : BrokerDTOInterface {
  // Empty until an id is read or set, which BaseBroker cannot express with its plain 0.
  std::optional<int64_t> ID;
  std::string Name;
  BrokerType Type;
  std::optional<bool> Enabled;
  std::optional<bool> Verified;
  std::optional<std::string> LastError;
  WarningsByKey Warnings;

  // BrokerRecord puts these seven entries ahead of the family's. A family key must therefore not
  // repeat one of them, such as "name" or "type".
  static constexpr auto Fields() {
    using R = BrokerDTOBase;
    return std::tuple{OmitEmpty("id", &R::ID),
                      Always("name", &R::Name),
                      Always("type", &R::Type),
                      OmitEmpty("enabled", &R::Enabled),
                      OmitEmpty("verified", &R::Verified),
                      OmitEmpty("lastError", &R::LastError),
                      OmitEmpty("warnings", &R::Warnings)};
  }

  std::optional<bool> GetEnabled() const override { return Enabled; }
  std::optional<int64_t> GetID() const override { return ID; }
  std::optional<std::string> GetLastError() const override { return LastError; }
  std::string GetName() const override { return Name; }
  BrokerType GetType() const override { return Type; }
  std::optional<bool> GetVerified() const override { return Verified; }
  // Returns a copy of the whole map. Editing the result does not touch the record; pass it back
  // through SetWarnings.
  WarningsByKey GetWarnings() const override { return Warnings; }
  void SetID(std::optional<int64_t> id) override { ID = id; }
  void SetLastError(std::optional<std::string> e) override { LastError = std::move(e); }
  void SetVerified(std::optional<bool> v) override { Verified = v; }
  // Replaces the whole map and merges nothing, so start from GetWarnings to keep earlier entries.
  void SetWarnings(WarningsByKey w) override { Warnings = std::move(w); }
};

// A record made of a common part and a family part; its JSON lists the
// common keys first.
template <class Base, class Family, class Derived>
struct BrokerRecord : Base, Family {
  // Both parts declare Fields(), so without this one the name would be ambiguous in the joined
  // record. For RedisBrokerDTO it gives 7 common entries and then 3 of the family, 10 in all.
  // Derived goes unused in the body, but it gives records with equal parts, such as Redis and
  // NATS, separate base types.
  static constexpr auto Fields() { return std::tuple_cat(Base::Fields(), Family::Fields()); }
};

// The class name is also turned into kName. Both JSON methods are only declared here, so each
// record made with this macro needs its matching line in brokers.cc, or the program does not link.
#define ZEVU_STORE_BROKER_DTO(NAME, FAMILY)                       \
  struct NAME final : BrokerRecord<BrokerDTOBase, FAMILY, NAME> { \
    static constexpr std::string_view kName = #NAME;              \
    using BrokerRecord::Fields;                                   \
    void WriteJSON(json::Writer& w) const override;               \
    Status ReadJSON(json::Reader& r) override;                    \
  };
// No semicolon follows these lines because the macro body already ends with one. Redis, NATS and
// Tarantool get identical members, and only the class and the Type text tell them apart.
ZEVU_STORE_BROKER_DTO(KafkaBrokerDTO, KafkaFields)
ZEVU_STORE_BROKER_DTO(RabbitBrokerDTO, RabbitFields)
ZEVU_STORE_BROKER_DTO(ArtemisBrokerDTO, ArtemisFields)
ZEVU_STORE_BROKER_DTO(RedisBrokerDTO, UrlFields)
ZEVU_STORE_BROKER_DTO(NatsBrokerDTO, UrlFields)
ZEVU_STORE_BROKER_DTO(TarantoolBrokerDTO, UrlFields)
ZEVU_STORE_BROKER_DTO(EtcdBrokerDTO, EtcdFields)
#undef ZEVU_STORE_BROKER_DTO

// Makes the empty record of a family, by its type key, for a reader of the
// family's JSON. The families file their records at registration (the
// broker registry's mapper, libs/core/brokers/mapping.h, is one).
class BrokerRecordFactory {
 public:
  // Lets a factory be destroyed through this interface.
  virtual ~BrokerRecordFactory() = default;
  // Null when `type` names no family.
  virtual std::shared_ptr<BrokerDTOInterface> NewRecord(std::string_view type) const = 0;
};

// Holds one family record, chosen by the "type" of the JSON it reads.
struct BrokerDTOWrapper {
  // Null until a read succeeds, so check it before use. Copies of the wrapper share one record,
  // and a change made through one copy shows in the others.
  std::shared_ptr<BrokerDTOInterface> Broker;
  // Reads the record `records` makes for the "type" of `text`. Fails with
  // "failed to unmarshal broker type: ...", "unknown broker type: %s" or
  // "failed to unmarshal %s broker: ..."; on failure the wrapper keeps what
  // it held.
  Status UnmarshalJSON(std::string_view text, const BrokerRecordFactory& records);
  // The held record's JSON; null when empty.
  std::string MarshalJSON() const;
};

// For callers that want just the record and no wrapper. Errors are those of UnmarshalJSON,
// unchanged, and on success the pointer is not null.
Result<std::shared_ptr<BrokerDTOInterface>> UnmarshalBrokerDTO(std::string_view text,
                                                               const BrokerRecordFactory& records);

// ---- in-memory records ----

struct BaseBroker {
  // Plain values here, where BrokerDTOBase has optionals: an unset id is 0, and an unset flag is
  // false. Copying from a connection record therefore loses the difference. There is also no last
  // error in this record.
  int64_t ID = 0;
  std::string Name;
  BrokerType Type;
  bool Enabled = false;
  bool Verified = false;
  WarningsByKey Warnings;
  static constexpr auto Fields() {
    using R = BaseBroker;
    // Six entries, of which only warnings is listed with OmitEmpty. Unlike in BrokerDTOBase, the
    // id and both flags are listed with Always.
    return std::tuple{
        Always("id", &R::ID),           Always("name", &R::Name),         Always("type", &R::Type),
        Always("enabled", &R::Enabled), Always("verified", &R::Verified), OmitEmpty("warnings", &R::Warnings)};
  }
  // These getters return references into the record, not copies as in BrokerDTOBase. They must not
  // outlive it, and they show later changes.
  const std::string& GetName() const { return Name; }
  const BrokerType& GetType() const { return Type; }
  const WarningsByKey& GetWarnings() const { return Warnings; }
  void SetWarnings(WarningsByKey w) { Warnings = std::move(w); }
};

// Has no Fields() list, unlike the records above, so it describes no JSON form of its own.
struct KafkaMetricsConfig {
  std::string Type;
  // Absent is distinct from 0 here, unlike the Port of RabbitFields.
  std::optional<int64_t> Port;
  bool SSL = false;
  std::string Username, Password;
};

// Inherits the joined Fields(), which gives 6 common and 6 Kafka entries. MetricsConfig is in
// neither part, so code that rebuilds this record from its JSON must set it again.
struct KafkaBroker : BrokerRecord<BaseBroker, KafkaFields, KafkaBroker> {
  static constexpr std::string_view kName = "KafkaBroker";
  std::optional<KafkaMetricsConfig> MetricsConfig;  // never part of the JSON form
};
// Rabbit's own fields carry no JSON keys: only the common part is written.
struct RabbitBroker : BaseBroker, RabbitFields {
  static constexpr std::string_view kName = "RabbitBroker";
  // Both bases declare Fields(), so a choice has to be made here. Taking the common one gives 6
  // entries where joining would give 15, so host, port and credentials do not survive a trip
  // through JSON.
  static constexpr auto Fields() { return BaseBroker::Fields(); }
};
// Joins 6 common and 5 Artemis entries. It has no virtual methods, so it cannot be used through
// BrokerDTOInterface.
struct ArtemisBroker : BrokerRecord<BaseBroker, ArtemisFields, ArtemisBroker> {
  static constexpr std::string_view kName = "ArtemisBroker";
};
// Has the same members as the NATS and Tarantool records below but is a separate type, so one
// cannot be passed for another by mistake.
struct RedisBroker : BrokerRecord<BaseBroker, UrlFields, RedisBroker> {
  static constexpr std::string_view kName = "RedisBroker";
};
struct NatsBroker : BrokerRecord<BaseBroker, UrlFields, NatsBroker> {
  static constexpr std::string_view kName = "NatsBroker";
};
struct TarantoolBroker : BrokerRecord<BaseBroker, UrlFields, TarantoolBroker> {
  static constexpr std::string_view kName = "TarantoolBroker";
};
// Etcd has its own family part instead of UrlFields: it is addressed by Host, and its list ends
// with securityProperties.
struct EtcdBroker : BrokerRecord<BaseBroker, EtcdFields, EtcdBroker> {
  static constexpr std::string_view kName = "EtcdBroker";
};

}  // namespace zevu::store::model

// Broker connections: the union `BrokerDto` (discriminator "type", a
// BrokerType text) over the seven broker families, each variant a sibling
// union, and the plain records of their security and endpoint settings.
//
// Top-level keys a type does not declare pass through its raw text; nested
// records keep only their declared keys. From and Merge set the receiver's
// "type" to the argument's family value.
//
// Hand-made family table over json::UnionRecord until the interface
// generator emits it; names and behaviour are the generated ones.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "libs/common/json/enums.h"
#include "libs/common/json/union.h"
#include "libs/common/model/cert_stores.h"
#include "libs/common/model/plain.h"

namespace zevu::api {

// ---- plain records ----

struct KafkaSecurityProperties {
  // Optional keeps "no protocol given" apart from every SecurityProtocol value, so test for
  // presence before dereferencing. SecurityProperties further down carries the same field for the
  // Artemis broker.
  std::optional<SecurityProtocol> protocol;
  static constexpr std::string_view kName = "KafkaSecurityProperties";
  // Pairs each JSON key with the member that holds its value. The pointers differ in type from
  // member to member, hence a tuple and not an array. A member added to a record without an entry
  // in this list still compiles but has no key, and since nested records keep only declared keys,
  // its value would not survive a round trip.
  static constexpr auto PlainFields() {
    return std::tuple{json::Own("protocol", &KafkaSecurityProperties::protocol)};
  }
};

// Shared by the schema registry, ksqlDB and Kafka Connect records, so a field added here appears
// under "security" in all three.
struct KafkaComponentSecurityConfig {
  // Held directly, not as an optional: once the enclosing record exists, a security choice exists
  // with it. The state "endpoint not configured" has to be expressed further out, by the optional
  // around the whole endpoint record in KafkaBrokerDto.
  KafkaAuthProperty type;
  static constexpr std::string_view kName = "KafkaComponentSecurityConfig";
  static constexpr auto PlainFields() {
    return std::tuple{json::Own("type", &KafkaComponentSecurityConfig::type)};
  }
};

// One header as a key and value pair. The records that use it hold a vector, not a map, so the
// order of entries and repeated keys are both preserved: two entries with the same key stay two
// entries. Both members are strings, so a positional initializer with the two swapped compiles
// without complaint.
struct KafkaHeaderProperty {
  std::string key;
  std::string value;
  static constexpr std::string_view kName = "KafkaHeaderProperty";
  static constexpr auto PlainFields() {
    return std::tuple{json::Own("key", &KafkaHeaderProperty::key),
                      json::Own("value", &KafkaHeaderProperty::value)};
  }
};

// Settings of the schema registry endpoint. It has the members of KsqlDbProperties and
// KafkaConnectProperties plus forceDelete.
struct KafkaSchemaRegistryProperties {
  // A plain bool with a default, so a record built in code starts at false and cannot tell "not
  // given" from "given as false". Compare the optional flags in the Rabbit records, which can.
  bool forceDelete = false;
  // Three states are possible here: no list at all, an empty list, and a list with entries. Code
  // that loops over the headers must check the optional first; code that clears them must choose
  // between resetting it and storing an empty vector.
  std::optional<std::vector<KafkaHeaderProperty>> headers;
  KafkaComponentSecurityConfig security;
  std::string url;
  static constexpr std::string_view kName = "KafkaSchemaRegistryProperties";
  static constexpr auto PlainFields() {
    // The keys are spelled exactly like the members and listed alphabetically, a pattern the other
    // field lists in this header follow too. The key strings are independent of the member names
    // as far as the compiler is concerned, so renaming a member leaves the JSON key unchanged
    // until the string is edited as well.
    return std::tuple{json::Own("forceDelete", &KafkaSchemaRegistryProperties::forceDelete),
                      json::Own("headers", &KafkaSchemaRegistryProperties::headers),
                      json::Own("security", &KafkaSchemaRegistryProperties::security),
                      json::Own("url", &KafkaSchemaRegistryProperties::url)};
  }
};

// Same members as KafkaConnectProperties, yet a distinct type: one cannot be assigned to the
// other, and a change to the common shape has to be made in both.
struct KsqlDbProperties {
  std::optional<std::vector<KafkaHeaderProperty>> headers;
  KafkaComponentSecurityConfig security;
  std::string url;
  static constexpr std::string_view kName = "KsqlDbProperties";
  static constexpr auto PlainFields() {
    return std::tuple{json::Own("headers", &KsqlDbProperties::headers),
                      json::Own("security", &KsqlDbProperties::security),
                      json::Own("url", &KsqlDbProperties::url)};
  }
};

// KafkaBrokerDto holds this next to the ksqlDB and schema registry records, each in its own
// optional, so the three endpoints are present or absent independently of one another.
struct KafkaConnectProperties {
  std::optional<std::vector<KafkaHeaderProperty>> headers;
  KafkaComponentSecurityConfig security;
  std::string url;
  static constexpr std::string_view kName = "KafkaConnectProperties";
  static constexpr auto PlainFields() {
    return std::tuple{json::Own("headers", &KafkaConnectProperties::headers),
                      json::Own("security", &KafkaConnectProperties::security),
                      json::Own("url", &KafkaConnectProperties::url)};
  }
};

// A free-form name and value pair, used in a list by KafkaBrokerDto at its top level and by
// RabbitSecurityProperties inside its security settings. As with the Kafka headers, a vector of
// these keeps order and repeated names.
struct AdditionalPropertyDto {
  std::string parameterName;
  std::string parameterValue;
  static constexpr std::string_view kName = "AdditionalPropertyDto";
  static constexpr auto PlainFields() {
    return std::tuple{json::Own("parameterName", &AdditionalPropertyDto::parameterName),
                      json::Own("parameterValue", &AdditionalPropertyDto::parameterValue)};
  }
};

// Describes one store. SecurityProperties uses it twice, for the keystore and for the truststore,
// so the record itself does not say which of the two it is. All four members have the same type,
// which means positional initialization would accept them in a wrong order; assign them by name.
struct CertsProperties {
  std::optional<std::string> key;
  std::optional<std::string> location;
  std::optional<std::string> password;
  std::optional<std::string> type;
  static constexpr std::string_view kName = "CertsProperties";
  static constexpr auto PlainFields() {
    return std::tuple{json::Own("key", &CertsProperties::key),
                      json::Own("location", &CertsProperties::location),
                      json::Own("password", &CertsProperties::password),
                      json::Own("type", &CertsProperties::type)};
  }
};

// Security settings of the Artemis broker. CertsProperties is held by value inside optionals and
// therefore has to be complete before this point, so keep its definition above.
struct SecurityProperties {
  std::optional<CertsProperties> keystore;
  std::optional<SecurityProtocol> protocol;
  std::optional<CertsProperties> truststore;
  static constexpr std::string_view kName = "SecurityProperties";
  static constexpr auto PlainFields() {
    return std::tuple{json::Own("keystore", &SecurityProperties::keystore),
                      json::Own("protocol", &SecurityProperties::protocol),
                      json::Own("truststore", &SecurityProperties::truststore)};
  }
};

// Wraps a single EtcdSecurity value in an object, so in JSON the choice sits at
// securityProperties.type and not directly under securityProperties. This "type" is unrelated to
// the broker's own "type", which picks the family.
struct EtcdSecurityProperties {
  EtcdSecurity type;
  static constexpr std::string_view kName = "EtcdSecurityProperties";
  static constexpr auto PlainFields() {
    return std::tuple{json::Own("type", &EtcdSecurityProperties::type)};
  }
};

// Security settings of the RabbitMQ broker. Unlike the Artemis ones they take KeystoreConfigDto
// and TruststoreConfigDto for the stores, not CertsProperties, so store settings cannot be copied
// across the two families as they are.
struct RabbitSecurityProperties {
  std::optional<std::vector<AdditionalPropertyDto>> additionalProperties;
  std::optional<std::string> config;
  // Has three states: absent, false and true. Testing the optional itself only asks whether a
  // value is present, so an explicit false passes such a test; dereference it or use value_or to
  // get the setting.
  std::optional<bool> hostnameVerification;
  std::optional<KeystoreConfigDto> keystore;
  std::optional<SaslMechanismRabbit> mechanism;
  std::optional<std::string> sslProtocol;
  std::optional<TruststoreConfigDto> truststore;
  static constexpr std::string_view kName = "RabbitSecurityProperties";
  static constexpr auto PlainFields() {
    return std::tuple{json::Own("additionalProperties", &RabbitSecurityProperties::additionalProperties),
                      json::Own("config", &RabbitSecurityProperties::config),
                      json::Own("hostnameVerification", &RabbitSecurityProperties::hostnameVerification),
                      json::Own("keystore", &RabbitSecurityProperties::keystore),
                      json::Own("mechanism", &RabbitSecurityProperties::mechanism),
                      json::Own("sslProtocol", &RabbitSecurityProperties::sslProtocol),
                      json::Own("truststore", &RabbitSecurityProperties::truststore)};
  }
};

// Every member is optional, so a present record may still leave each setting open. An empty
// "recovery" object and a missing one are different values in RabbitConnectionFactoryDto.
struct RabbitRecoveryDto {
  std::optional<bool> automaticRecoveryEnabled;
  std::optional<int64_t> networkRecoveryInterval;
  std::optional<bool> topologyRecoveryEnabled;
  static constexpr std::string_view kName = "RabbitRecoveryDto";
  static constexpr auto PlainFields() {
    return std::tuple{json::Own("automaticRecoveryEnabled", &RabbitRecoveryDto::automaticRecoveryEnabled),
                      json::Own("networkRecoveryInterval", &RabbitRecoveryDto::networkRecoveryInterval),
                      json::Own("topologyRecoveryEnabled", &RabbitRecoveryDto::topologyRecoveryEnabled)};
  }
};

// Plain integers with no unit in the type. Absent differs from 0 here: an optional holding 0 is a
// given value, so do not use 0 to mean "not set" when filling these in.
struct RabbitTimeoutsDto {
  std::optional<int64_t> connectionTimeout;
  std::optional<int64_t> handshakeTimeout;
  std::optional<int64_t> requestedHeartbeat;
  static constexpr std::string_view kName = "RabbitTimeoutsDto";
  static constexpr auto PlainFields() {
    return std::tuple{json::Own("connectionTimeout", &RabbitTimeoutsDto::connectionTimeout),
                      json::Own("handshakeTimeout", &RabbitTimeoutsDto::handshakeTimeout),
                      json::Own("requestedHeartbeat", &RabbitTimeoutsDto::requestedHeartbeat)};
  }
};

// Groups connection settings one level below the broker. Its host and port are optional, while
// RabbitBrokerDto has a host and port of its own that are not, so the same kind of setting can
// appear at both levels with different values.
struct RabbitConnectionFactoryDto {
  std::optional<std::string> host;
  std::optional<int64_t> port;
  std::optional<RabbitRecoveryDto> recovery;
  std::optional<RabbitTimeoutsDto> timeouts;
  // Spelled "virtualHost" here but "vhost" on RabbitBrokerDto. They are two separate keys at two
  // levels, and setting one member does not change the other.
  std::optional<std::string> virtualHost;
  static constexpr std::string_view kName = "RabbitConnectionFactoryDto";
  static constexpr auto PlainFields() {
    return std::tuple{json::Own("host", &RabbitConnectionFactoryDto::host),
                      json::Own("port", &RabbitConnectionFactoryDto::port),
                      json::Own("recovery", &RabbitConnectionFactoryDto::recovery),
                      json::Own("timeouts", &RabbitConnectionFactoryDto::timeouts),
                      json::Own("virtualHost", &RabbitConnectionFactoryDto::virtualHost)};
  }
};

// ---- the union family ----

struct KafkaBrokerDto;
// The union base names all seven variants, and each variant derives from that same base, so the
// types refer to one another in a circle. Declaring them first breaks it: the base can be named
// with the variants still incomplete, as happens when BrokerDto is defined below ahead of every
// one of them.
struct ArtemisBrokerDto;
struct RabbitBrokerDto;
struct RedisBrokerDto;
struct NatsBrokerDto;
struct TarantoolBrokerDto;
struct EtcdBrokerDto;

// Maps the text of "type" to a variant's position in the list of BrokerUnion, counted from 0:
// "RABBITMQ" gives 2, and the third variant there is RabbitBrokerDto. The two lists have to be
// reordered or extended together, or a text would select another family's record. The texts are
// also repeated as literals in BrokerOps. Being inline, the table is one object shared by every
// source file that includes the header.
inline constexpr json::Choice kBrokerMapping[] = {{"KAFKA", 0}, {"ARTEMIS", 1}, {"RABBITMQ", 2}, {"REDIS", 3}, {"NATS", 4}, {"TARANTOOL", 5}, {"ETCD", 6}};

// Fixes the variant list in one place, so BrokerDto and the seven variants share the same
// positions and kBrokerMapping is valid for all of them. D is the record that derives from the
// union.
template <class D>
using BrokerUnion = json::UnionRecord<D, KafkaBrokerDto, ArtemisBrokerDto, RabbitBrokerDto, RedisBrokerDto, NatsBrokerDto, TarantoolBrokerDto, EtcdBrokerDto>;

// Gives a record D named conversions for every family, on top of the generic As, From and Merge.
// It holds no data: each method reaches the full object through self() and forwards. BrokerDto and
// all seven variants inherit it, so a KafkaBrokerDto also has AsRabbitBrokerDto. A new family
// needs its three methods here, besides an entry in the mapping and in the variant list.
template <class D>
struct BrokerOps {
  // The keyword "template" is needed because the type of self() depends on D; without it the "<"
  // would be parsed as less-than. The return type is deduced from the body, which is compiled only
  // when the method is used, so the variants may still be incomplete at this point.
  auto AsKafkaBrokerDto() const { return self().template As<KafkaBrokerDto>(); }
  // The family text is passed alongside the value, so the receiver's "type" comes from this
  // literal and not from v.type. A KafkaBrokerDto whose own type was left unset or set to another
  // family still yields "KAFKA". The returned Status carries the outcome.
  Status FromKafkaBrokerDto(const KafkaBrokerDto& v) { return self().From(v, "KAFKA"); }
  Status MergeKafkaBrokerDto(const KafkaBrokerDto& v) { return self().Merge(v, "KAFKA"); }
  auto AsArtemisBrokerDto() const { return self().template As<ArtemisBrokerDto>(); }
  Status FromArtemisBrokerDto(const ArtemisBrokerDto& v) { return self().From(v, "ARTEMIS"); }
  Status MergeArtemisBrokerDto(const ArtemisBrokerDto& v) { return self().Merge(v, "ARTEMIS"); }
  auto AsRabbitBrokerDto() const { return self().template As<RabbitBrokerDto>(); }
  // The text is "RABBITMQ" although the C++ type says Rabbit. It must match the spelling in
  // kBrokerMapping; the compiler does not connect the two, so a differing literal would write a
  // type that the mapping does not list.
  Status FromRabbitBrokerDto(const RabbitBrokerDto& v) { return self().From(v, "RABBITMQ"); }
  Status MergeRabbitBrokerDto(const RabbitBrokerDto& v) { return self().Merge(v, "RABBITMQ"); }
  auto AsRedisBrokerDto() const { return self().template As<RedisBrokerDto>(); }
  Status FromRedisBrokerDto(const RedisBrokerDto& v) { return self().From(v, "REDIS"); }
  Status MergeRedisBrokerDto(const RedisBrokerDto& v) { return self().Merge(v, "REDIS"); }
  auto AsNatsBrokerDto() const { return self().template As<NatsBrokerDto>(); }
  Status FromNatsBrokerDto(const NatsBrokerDto& v) { return self().From(v, "NATS"); }
  Status MergeNatsBrokerDto(const NatsBrokerDto& v) { return self().Merge(v, "NATS"); }
  auto AsTarantoolBrokerDto() const { return self().template As<TarantoolBrokerDto>(); }
  Status FromTarantoolBrokerDto(const TarantoolBrokerDto& v) { return self().From(v, "TARANTOOL"); }
  Status MergeTarantoolBrokerDto(const TarantoolBrokerDto& v) { return self().Merge(v, "TARANTOOL"); }
  auto AsEtcdBrokerDto() const { return self().template As<EtcdBrokerDto>(); }
  Status FromEtcdBrokerDto(const EtcdBrokerDto& v) { return self().From(v, "ETCD"); }
  Status MergeEtcdBrokerDto(const EtcdBrokerDto& v) { return self().Merge(v, "ETCD"); }
 private:
  // Turns the base subobject back into the record that contains it. This holds only when D itself
  // derives from BrokerOps<D>, as in "struct BrokerDto : ..., BrokerOps<BrokerDto>"; passing
  // another record's name as D would make the cast undefined behaviour. Being private, it stays
  // out of the records' interface.
  const D& self() const { return static_cast<const D&>(*this); }
  // The non-const twin, picked by the From and Merge methods because they modify the record; the
  // As methods are const and get the overload above.
  D& self() { return static_cast<D&>(*this); }
};

// The family-neutral view of a broker. It declares just the seven fields that all the variants
// also have, so code can read the id, name or status of a broker before deciding on its family.
// Something like Kafka's "bootstrapServers" has no member here and is carried in the raw text
// instead; convert with the As method of the family to get at it as a field.
struct BrokerDto : BrokerUnion<BrokerDto>, BrokerOps<BrokerDto> {
  // Absent and false are separate values, so "if (enabled)" is true for a broker explicitly
  // disabled. The same goes for verified below.
  std::optional<bool> enabled;
  std::optional<int64_t> id;
  std::optional<std::string> lastError;
  std::optional<std::string> name;
  // The discriminator, and the one field of this record that is not optional. From and Merge set
  // it; code that fills the record by hand has to set it itself.
  BrokerType type;
  std::optional<bool> verified;
  // Each key leads to a list of texts, so several warnings can stand under one key. The map
  // iterates in key order, not in the order of insertion.
  std::optional<std::map<std::string, std::vector<std::string>>> warnings;
  static constexpr std::string_view kName = "BrokerDto";
  // Has to equal the key given to the type member in OwnFields; the two strings are written
  // separately and must change together.
  static constexpr std::string_view kDiscriminatorKey = "type";
  static constexpr bool kSetsDiscriminator = true;
  // A reference rather than a copy: it keeps the array type with its length, so the table can be
  // iterated with a range-for, and all eight records see the same entries.
  static constexpr const auto& kMapping = kBrokerMapping;
  // The counterpart of PlainFields for union records. Leaving a member out has a different effect
  // than in a plain record: its key then counts as undeclared and travels in the raw text, while
  // the member itself is not tied to it.
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("enabled", &BrokerDto::enabled),
                      json::Own("id", &BrokerDto::id),
                      json::Own("lastError", &BrokerDto::lastError),
                      json::Own("name", &BrokerDto::name),
                      json::Own("type", &BrokerDto::type),
                      json::Own("verified", &BrokerDto::verified),
                      json::Own("warnings", &BrokerDto::warnings)};
  }
};

// Adds the Kafka endpoints and security settings to the common fields. The C++ type does not by
// itself fix the family, since type is an ordinary member that can hold any BrokerType.
struct KafkaBrokerDto : BrokerUnion<KafkaBrokerDto>, BrokerOps<KafkaBrokerDto> {
  std::optional<std::vector<AdditionalPropertyDto>> additionalProperties;
  std::optional<std::string> bootstrapServers;
  std::optional<bool> enabled;
  std::optional<int64_t> id;
  // Two levels decide what is known about the endpoint: an empty optional means no Connect
  // settings, while a present record always has a url string, possibly empty. Check the optional
  // first, then the url.
  std::optional<KafkaConnectProperties> kafkaConnectProperties;
  std::optional<KsqlDbProperties> ksqlDbProperties;
  std::optional<std::string> lastError;
  std::optional<std::string> name;
  std::optional<KafkaSchemaRegistryProperties> schemaRegistryProperties;
  std::optional<KafkaSecurityProperties> securityProperties;
  BrokerType type;
  std::optional<bool> verified;
  std::optional<std::map<std::string, std::vector<std::string>>> warnings;
  static constexpr std::string_view kName = "KafkaBrokerDto";
  static constexpr std::string_view kDiscriminatorKey = "type";
  static constexpr bool kSetsDiscriminator = true;
  static constexpr const auto& kMapping = kBrokerMapping;
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("additionalProperties", &KafkaBrokerDto::additionalProperties),
                      json::Own("bootstrapServers", &KafkaBrokerDto::bootstrapServers),
                      json::Own("enabled", &KafkaBrokerDto::enabled),
                      json::Own("id", &KafkaBrokerDto::id),
                      json::Own("kafkaConnectProperties", &KafkaBrokerDto::kafkaConnectProperties),
                      json::Own("ksqlDbProperties", &KafkaBrokerDto::ksqlDbProperties),
                      json::Own("lastError", &KafkaBrokerDto::lastError),
                      json::Own("name", &KafkaBrokerDto::name),
                      json::Own("schemaRegistryProperties", &KafkaBrokerDto::schemaRegistryProperties),
                      json::Own("securityProperties", &KafkaBrokerDto::securityProperties),
                      json::Own("type", &KafkaBrokerDto::type),
                      json::Own("verified", &KafkaBrokerDto::verified),
                      json::Own("warnings", &KafkaBrokerDto::warnings)};
  }
};

// Has both a url and a separate managementAddress, each optional and independent of the other.
struct ArtemisBrokerDto : BrokerUnion<ArtemisBrokerDto>, BrokerOps<ArtemisBrokerDto> {
  std::optional<bool> enabled;
  std::optional<int64_t> id;
  std::optional<std::string> lastError;
  std::optional<std::string> managementAddress;
  std::optional<std::string> name;
  std::optional<std::string> password;
  // Uses SecurityProperties, whereas the member of the same name in the Kafka, Rabbit and etcd
  // variants has a record type of its own. The shared key "securityProperties" therefore has a
  // different shape per family, and generic code cannot treat it as one type.
  std::optional<SecurityProperties> securityProperties;
  BrokerType type;
  std::optional<std::string> url;
  std::optional<std::string> username;
  std::optional<bool> verified;
  std::optional<std::map<std::string, std::vector<std::string>>> warnings;
  static constexpr std::string_view kName = "ArtemisBrokerDto";
  static constexpr std::string_view kDiscriminatorKey = "type";
  static constexpr bool kSetsDiscriminator = true;
  static constexpr const auto& kMapping = kBrokerMapping;
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("enabled", &ArtemisBrokerDto::enabled),
                      json::Own("id", &ArtemisBrokerDto::id),
                      json::Own("lastError", &ArtemisBrokerDto::lastError),
                      json::Own("managementAddress", &ArtemisBrokerDto::managementAddress),
                      json::Own("name", &ArtemisBrokerDto::name),
                      json::Own("password", &ArtemisBrokerDto::password),
                      json::Own("securityProperties", &ArtemisBrokerDto::securityProperties),
                      json::Own("type", &ArtemisBrokerDto::type),
                      json::Own("url", &ArtemisBrokerDto::url),
                      json::Own("username", &ArtemisBrokerDto::username),
                      json::Own("verified", &ArtemisBrokerDto::verified),
                      json::Own("warnings", &ArtemisBrokerDto::warnings)};
  }
};

// The address is given as separate host, port and scheme fields; there is no url member as in the
// Artemis, Redis, NATS and Tarantool variants.
struct RabbitBrokerDto : BrokerUnion<RabbitBrokerDto>, BrokerOps<RabbitBrokerDto> {
  std::optional<RabbitConnectionFactoryDto> connectionFactory;
  std::optional<bool> enabled;
  // Not optional, like port below: a default-constructed record holds an empty host and port 0,
  // and nothing in the record separates those from values that were actually given.
  std::string host;
  std::optional<int64_t> id;
  std::optional<std::string> lastError;
  std::optional<std::string> managementPluginUrl;
  std::optional<std::string> name;
  std::optional<std::string> password;
  int64_t port = 0;
  std::optional<RabbitBrokerDtoScheme> scheme;
  std::optional<RabbitSecurityProperties> securityProperties;
  BrokerType type;
  std::optional<std::string> username;
  std::optional<bool> verified;
  std::optional<std::string> vhost;
  std::optional<std::map<std::string, std::vector<std::string>>> warnings;
  static constexpr std::string_view kName = "RabbitBrokerDto";
  static constexpr std::string_view kDiscriminatorKey = "type";
  static constexpr bool kSetsDiscriminator = true;
  static constexpr const auto& kMapping = kBrokerMapping;
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("connectionFactory", &RabbitBrokerDto::connectionFactory),
                      json::Own("enabled", &RabbitBrokerDto::enabled),
                      json::Own("host", &RabbitBrokerDto::host),
                      json::Own("id", &RabbitBrokerDto::id),
                      json::Own("lastError", &RabbitBrokerDto::lastError),
                      json::Own("managementPluginUrl", &RabbitBrokerDto::managementPluginUrl),
                      json::Own("name", &RabbitBrokerDto::name),
                      json::Own("password", &RabbitBrokerDto::password),
                      json::Own("port", &RabbitBrokerDto::port),
                      json::Own("scheme", &RabbitBrokerDto::scheme),
                      json::Own("securityProperties", &RabbitBrokerDto::securityProperties),
                      json::Own("type", &RabbitBrokerDto::type),
                      json::Own("username", &RabbitBrokerDto::username),
                      json::Own("verified", &RabbitBrokerDto::verified),
                      json::Own("vhost", &RabbitBrokerDto::vhost),
                      json::Own("warnings", &RabbitBrokerDto::warnings)};
  }
};

// Has the same fields as the NATS and Tarantool variants, so the contents do not reveal the
// family; the value of type does. The three remain separate C++ types, and a field added to one
// does not appear in the others.
struct RedisBrokerDto : BrokerUnion<RedisBrokerDto>, BrokerOps<RedisBrokerDto> {
  std::optional<bool> enabled;
  std::optional<int64_t> id;
  std::optional<std::string> lastError;
  std::optional<std::string> name;
  std::optional<std::string> password;
  BrokerType type;
  std::optional<std::string> url;
  std::optional<std::string> username;
  std::optional<bool> verified;
  std::optional<std::map<std::string, std::vector<std::string>>> warnings;
  static constexpr std::string_view kName = "RedisBrokerDto";
  static constexpr std::string_view kDiscriminatorKey = "type";
  static constexpr bool kSetsDiscriminator = true;
  static constexpr const auto& kMapping = kBrokerMapping;
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("enabled", &RedisBrokerDto::enabled),
                      json::Own("id", &RedisBrokerDto::id),
                      json::Own("lastError", &RedisBrokerDto::lastError),
                      json::Own("name", &RedisBrokerDto::name),
                      json::Own("password", &RedisBrokerDto::password),
                      json::Own("type", &RedisBrokerDto::type),
                      json::Own("url", &RedisBrokerDto::url),
                      json::Own("username", &RedisBrokerDto::username),
                      json::Own("verified", &RedisBrokerDto::verified),
                      json::Own("warnings", &RedisBrokerDto::warnings)};
  }
};

struct NatsBrokerDto : BrokerUnion<NatsBrokerDto>, BrokerOps<NatsBrokerDto> {
  std::optional<bool> enabled;
  std::optional<int64_t> id;
  std::optional<std::string> lastError;
  std::optional<std::string> name;
  std::optional<std::string> password;
  BrokerType type;
  std::optional<std::string> url;
  std::optional<std::string> username;
  std::optional<bool> verified;
  std::optional<std::map<std::string, std::vector<std::string>>> warnings;
  static constexpr std::string_view kName = "NatsBrokerDto";
  static constexpr std::string_view kDiscriminatorKey = "type";
  static constexpr bool kSetsDiscriminator = true;
  static constexpr const auto& kMapping = kBrokerMapping;
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("enabled", &NatsBrokerDto::enabled),
                      json::Own("id", &NatsBrokerDto::id),
                      json::Own("lastError", &NatsBrokerDto::lastError),
                      json::Own("name", &NatsBrokerDto::name),
                      json::Own("password", &NatsBrokerDto::password),
                      json::Own("type", &NatsBrokerDto::type),
                      json::Own("url", &NatsBrokerDto::url),
                      json::Own("username", &NatsBrokerDto::username),
                      json::Own("verified", &NatsBrokerDto::verified),
                      json::Own("warnings", &NatsBrokerDto::warnings)};
  }
};

struct TarantoolBrokerDto : BrokerUnion<TarantoolBrokerDto>, BrokerOps<TarantoolBrokerDto> {
  std::optional<bool> enabled;
  std::optional<int64_t> id;
  std::optional<std::string> lastError;
  std::optional<std::string> name;
  std::optional<std::string> password;
  BrokerType type;
  std::optional<std::string> url;
  std::optional<std::string> username;
  std::optional<bool> verified;
  std::optional<std::map<std::string, std::vector<std::string>>> warnings;
  static constexpr std::string_view kName = "TarantoolBrokerDto";
  static constexpr std::string_view kDiscriminatorKey = "type";
  static constexpr bool kSetsDiscriminator = true;
  static constexpr const auto& kMapping = kBrokerMapping;
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("enabled", &TarantoolBrokerDto::enabled),
                      json::Own("id", &TarantoolBrokerDto::id),
                      json::Own("lastError", &TarantoolBrokerDto::lastError),
                      json::Own("name", &TarantoolBrokerDto::name),
                      json::Own("password", &TarantoolBrokerDto::password),
                      json::Own("type", &TarantoolBrokerDto::type),
                      json::Own("url", &TarantoolBrokerDto::url),
                      json::Own("username", &TarantoolBrokerDto::username),
                      json::Own("verified", &TarantoolBrokerDto::verified),
                      json::Own("warnings", &TarantoolBrokerDto::warnings)};
  }
};

// The one variant whose security settings are mandatory: securityProperties is held directly, so
// an EtcdSecurity value is part of every record.
struct EtcdBrokerDto : BrokerUnion<EtcdBrokerDto>, BrokerOps<EtcdBrokerDto> {
  std::optional<bool> enabled;
  // Optional here, while RabbitBrokerDto has a plain string under the same key, so code moving
  // between the two has to handle the absent case. There is no separate port member.
  std::optional<std::string> host;
  std::optional<int64_t> id;
  std::optional<std::string> lastError;
  std::optional<std::string> name;
  std::optional<std::string> password;
  EtcdSecurityProperties securityProperties;
  // Kept as text, unlike the integer timeouts of RabbitTimeoutsDto. The record does not parse it,
  // so whoever reads it has to deal with the format and with an empty string as well as an absent
  // value.
  std::optional<std::string> timeout;
  BrokerType type;
  std::optional<std::string> username;
  std::optional<bool> verified;
  std::optional<std::map<std::string, std::vector<std::string>>> warnings;
  static constexpr std::string_view kName = "EtcdBrokerDto";
  static constexpr std::string_view kDiscriminatorKey = "type";
  static constexpr bool kSetsDiscriminator = true;
  static constexpr const auto& kMapping = kBrokerMapping;
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("enabled", &EtcdBrokerDto::enabled),
                      json::Own("host", &EtcdBrokerDto::host),
                      json::Own("id", &EtcdBrokerDto::id),
                      json::Own("lastError", &EtcdBrokerDto::lastError),
                      json::Own("name", &EtcdBrokerDto::name),
                      json::Own("password", &EtcdBrokerDto::password),
                      json::Own("securityProperties", &EtcdBrokerDto::securityProperties),
                      json::Own("timeout", &EtcdBrokerDto::timeout),
                      json::Own("type", &EtcdBrokerDto::type),
                      json::Own("username", &EtcdBrokerDto::username),
                      json::Own("verified", &EtcdBrokerDto::verified),
                      json::Own("warnings", &EtcdBrokerDto::warnings)};
  }
};

}  // namespace zevu::api

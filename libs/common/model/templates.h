// Message templates: the union `MessageTemplate` (discriminator "type", a
// BrokerType text) over six family templates, each a sibling union, and
// the plain record `LegacyParam`.
//
// Unlike most families, From and Merge set no discriminator: they write
// the raw text alone, and the caller sets the receiver's own "type".
// "KAFKA" and "KSQLDB" both select the Kafka template; "ETCD" selects
// nothing.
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
#include "libs/common/model/params.h"
#include "libs/common/model/plain.h"

namespace zevu::api {

// A template parameter in its earlier form: stored and returned, never
// evaluated.
struct LegacyParam {
  // Each member is optional so that an absent one stays distinct from an empty one: a value of ""
  // is present, a missing value is not.
  std::optional<std::string> key;
  std::optional<ParamType> type;
  std::optional<std::string> value;
  static constexpr std::string_view kName = "LegacyParam";
  // The table pairs each JSON name with its member. Nothing ties it to the declarations above, so
  // a new member needs an entry here too; leaving it out still compiles.
  static constexpr auto PlainFields() {
    return std::tuple{json::Own("key", &LegacyParam::key), json::Own("type", &LegacyParam::type),
                      json::Own("value", &LegacyParam::value)};
  }
};

// The families are declared ahead because each one derives from a union that names all six, itself
// included. No order of definitions could satisfy that, so the union's base classes have to work
// with types that are still incomplete.
struct KafkaMessageTemplate;
struct ArtemisMessageTemplate;
struct RabbitMessageTemplate;
struct RedisMessageTemplate;
struct NatsMessageTemplate;
struct TarantoolMessageTemplate;

// Each number is a position, from 0, in the family list of MessageTemplateUnion below: "NATS"
// gives 4, the fifth family, NatsMessageTemplate. Reordering that list or inserting a family in
// its middle means renumbering here. Two texts share 0, so a position alone does not tell which
// type text a template had.
inline constexpr json::Choice kMessageTemplateMapping[] = {
    {"KAFKA", 0}, {"KSQLDB", 0}, {"ARTEMIS", 1}, {"RABBITMQ", 2}, {"REDIS", 3}, {"NATS", 4}, {"TARANTOOL", 5}};

// D is the record that derives from this union, passed in so that the base can reach the record's
// own tables. The six families after it stand in the order that the mapping's numbers count.
template <class D>
using MessageTemplateUnion = json::UnionRecord<D, KafkaMessageTemplate, ArtemisMessageTemplate, RabbitMessageTemplate, RedisMessageTemplate, NatsMessageTemplate, TarantoolMessageTemplate>;

// Named access to the union's generic As, From and Merge, one trio for each family. It holds no
// data: every call goes through self() to the record that derives from it, so MessageTemplate and
// the six families all get the same eighteen methods from this one place.
template <class D>
struct MessageTemplateOps {
  // The result type is deduced, and a class template's member bodies are instantiated only when
  // used, so the family may still be incomplete at this point. The word "template" is required
  // because self() has a dependent type; without it the "<" would be parsed as less-than.
  auto AsKafkaMessageTemplate() const { return self().template As<KafkaMessageTemplate>(); }
  Status FromKafkaMessageTemplate(const KafkaMessageTemplate& v) { return self().From(v, ""); }
  Status MergeKafkaMessageTemplate(const KafkaMessageTemplate& v) { return self().Merge(v, ""); }
  auto AsArtemisMessageTemplate() const { return self().template As<ArtemisMessageTemplate>(); }
  Status FromArtemisMessageTemplate(const ArtemisMessageTemplate& v) { return self().From(v, ""); }
  Status MergeArtemisMessageTemplate(const ArtemisMessageTemplate& v) { return self().Merge(v, ""); }
  auto AsRabbitMessageTemplate() const { return self().template As<RabbitMessageTemplate>(); }
  Status FromRabbitMessageTemplate(const RabbitMessageTemplate& v) { return self().From(v, ""); }
  Status MergeRabbitMessageTemplate(const RabbitMessageTemplate& v) { return self().Merge(v, ""); }
  auto AsRedisMessageTemplate() const { return self().template As<RedisMessageTemplate>(); }
  Status FromRedisMessageTemplate(const RedisMessageTemplate& v) { return self().From(v, ""); }
  Status MergeRedisMessageTemplate(const RedisMessageTemplate& v) { return self().Merge(v, ""); }
  auto AsNatsMessageTemplate() const { return self().template As<NatsMessageTemplate>(); }
  Status FromNatsMessageTemplate(const NatsMessageTemplate& v) { return self().From(v, ""); }
  Status MergeNatsMessageTemplate(const NatsMessageTemplate& v) { return self().Merge(v, ""); }
  auto AsTarantoolMessageTemplate() const { return self().template As<TarantoolMessageTemplate>(); }
  Status FromTarantoolMessageTemplate(const TarantoolMessageTemplate& v) { return self().From(v, ""); }
  Status MergeTarantoolMessageTemplate(const TarantoolMessageTemplate& v) { return self().Merge(v, ""); }
 private:
  // The downcast holds only while D itself derives from MessageTemplateOps<D>, as in "struct X :
  // MessageTemplateOps<X>". Naming another record there would compile and give undefined behaviour
  // on the first call.
  const D& self() const { return static_cast<const D&>(*this); }
  D& self() { return static_cast<D&>(*this); }
};

// The general form, declaring just params, paramsV1 and type. All six families declare headers as
// well, but it is no member here, so code holding a MessageTemplate reaches headers through one of
// the As methods.
struct MessageTemplate : MessageTemplateUnion<MessageTemplate>, MessageTemplateOps<MessageTemplate> {
  // The two parameter lists are separate members with different element types; nothing here
  // converts one into the other or stops both from being present.
  std::optional<std::vector<LegacyParam>> params;
  std::optional<std::vector<Param>> paramsV1;
  // The one member that is not optional, here and in every family: it has no absent state to test
  // for.
  BrokerType type;
  static constexpr std::string_view kName = "MessageTemplate";
  // Has to equal the JSON name given to the type member in OwnFields, since the same text names
  // the member that selects the family.
  static constexpr std::string_view kDiscriminatorKey = "type";
  static constexpr bool kSetsDiscriminator = false;
  // A reference to the one shared array, not a copy. It also keeps the array type with its length,
  // which a pointer would lose, so a new entry in the mapping reaches all seven records at once.
  static constexpr const auto& kMapping = kMessageTemplateMapping;
  // A function rather than a constant, because its body is compiled as if after the whole class,
  // when pointers to the members can be formed. The entries stand in ascending order of JSON name,
  // as in every table of this header.
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("params", &MessageTemplate::params),
                      json::Own("paramsV1", &MessageTemplate::paramsV1),
                      json::Own("type", &MessageTemplate::type)};
  }
};

// Being a union over the same six families, a Kafka template offers the As, From and Merge methods
// of its siblings too, not only its own.
struct KafkaMessageTemplate : MessageTemplateUnion<KafkaMessageTemplate>, MessageTemplateOps<KafkaMessageTemplate> {
  // The message text goes by a different name in each group of families: content here, body for
  // Artemis, payload for the other four. Code that handles several families cannot rely on one
  // member name.
  std::optional<std::string> content;
  // A map holds one value for each header name and keeps the names sorted, so neither repeated
  // headers nor their original order can be represented.
  std::optional<std::map<std::string, std::string>> headers;
  std::optional<std::string> key;
  std::optional<Serde> keySerde;
  std::optional<std::vector<LegacyParam>> params;
  std::optional<std::vector<Param>> paramsV1;
  // Optional because 0 is a real Kafka partition: an absent partition must not be read as
  // partition 0.
  std::optional<int64_t> partition;
  // The struct alone does not settle this value, as both "KAFKA" and "KSQLDB" lead to this family.
  BrokerType type;
  std::optional<Serde> valueSerde;
  static constexpr std::string_view kName = "KafkaMessageTemplate";
  static constexpr std::string_view kDiscriminatorKey = "type";
  static constexpr bool kSetsDiscriminator = false;
  static constexpr const auto& kMapping = kMessageTemplateMapping;
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("content", &KafkaMessageTemplate::content),
                      json::Own("headers", &KafkaMessageTemplate::headers),
                      json::Own("key", &KafkaMessageTemplate::key),
                      json::Own("keySerde", &KafkaMessageTemplate::keySerde),
                      json::Own("params", &KafkaMessageTemplate::params),
                      json::Own("paramsV1", &KafkaMessageTemplate::paramsV1),
                      json::Own("partition", &KafkaMessageTemplate::partition),
                      json::Own("type", &KafkaMessageTemplate::type),
                      json::Own("valueSerde", &KafkaMessageTemplate::valueSerde)};
  }
};

struct ArtemisMessageTemplate : MessageTemplateUnion<ArtemisMessageTemplate>, MessageTemplateOps<ArtemisMessageTemplate> {
  std::optional<std::string> body;
  // Both flags have three states. An absent flag differs from false, so test has_value() before
  // reading it; a plain "if (durable)" is true even for a flag that holds false.
  std::optional<bool> createMessageId;
  std::optional<bool> durable;
  std::optional<std::map<std::string, std::string>> headers;
  std::optional<std::vector<LegacyParam>> params;
  std::optional<std::vector<Param>> paramsV1;
  BrokerType type;
  static constexpr std::string_view kName = "ArtemisMessageTemplate";
  static constexpr std::string_view kDiscriminatorKey = "type";
  static constexpr bool kSetsDiscriminator = false;
  static constexpr const auto& kMapping = kMessageTemplateMapping;
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("body", &ArtemisMessageTemplate::body),
                      json::Own("createMessageId", &ArtemisMessageTemplate::createMessageId),
                      json::Own("durable", &ArtemisMessageTemplate::durable),
                      json::Own("headers", &ArtemisMessageTemplate::headers),
                      json::Own("params", &ArtemisMessageTemplate::params),
                      json::Own("paramsV1", &ArtemisMessageTemplate::paramsV1),
                      json::Own("type", &ArtemisMessageTemplate::type)};
  }
};

struct RabbitMessageTemplate : MessageTemplateUnion<RabbitMessageTemplate>, MessageTemplateOps<RabbitMessageTemplate> {
  std::optional<DeliveryMode> deliveryMode;
  std::optional<std::map<std::string, std::string>> headers;
  std::optional<std::vector<LegacyParam>> params;
  std::optional<std::vector<Param>> paramsV1;
  std::optional<std::string> payload;
  // Separate from payload and optional by itself, so a payload can be present with no encoding
  // stated.
  std::optional<PayloadEncoding> payloadEncoding;
  std::optional<std::map<std::string, std::string>> properties;
  BrokerType type;
  static constexpr std::string_view kName = "RabbitMessageTemplate";
  static constexpr std::string_view kDiscriminatorKey = "type";
  static constexpr bool kSetsDiscriminator = false;
  static constexpr const auto& kMapping = kMessageTemplateMapping;
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("deliveryMode", &RabbitMessageTemplate::deliveryMode),
                      json::Own("headers", &RabbitMessageTemplate::headers),
                      json::Own("params", &RabbitMessageTemplate::params),
                      json::Own("paramsV1", &RabbitMessageTemplate::paramsV1),
                      json::Own("payload", &RabbitMessageTemplate::payload),
                      json::Own("payloadEncoding", &RabbitMessageTemplate::payloadEncoding),
                      json::Own("properties", &RabbitMessageTemplate::properties),
                      json::Own("type", &RabbitMessageTemplate::type)};
  }
};

// Has the same members, with the same types, as TarantoolMessageTemplate. The members present
// cannot tell the two apart; only the type text does, "REDIS" giving position 3 and "TARANTOOL"
// position 5.
struct RedisMessageTemplate : MessageTemplateUnion<RedisMessageTemplate>, MessageTemplateOps<RedisMessageTemplate> {
  std::optional<std::map<std::string, std::string>> headers;
  std::optional<std::vector<LegacyParam>> params;
  std::optional<std::vector<Param>> paramsV1;
  std::optional<std::string> payload;
  BrokerType type;
  static constexpr std::string_view kName = "RedisMessageTemplate";
  static constexpr std::string_view kDiscriminatorKey = "type";
  static constexpr bool kSetsDiscriminator = false;
  static constexpr const auto& kMapping = kMessageTemplateMapping;
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("headers", &RedisMessageTemplate::headers),
                      json::Own("params", &RedisMessageTemplate::params),
                      json::Own("paramsV1", &RedisMessageTemplate::paramsV1),
                      json::Own("payload", &RedisMessageTemplate::payload),
                      json::Own("type", &RedisMessageTemplate::type)};
  }
};

struct NatsMessageTemplate : MessageTemplateUnion<NatsMessageTemplate>, MessageTemplateOps<NatsMessageTemplate> {
  std::optional<std::map<std::string, std::string>> headers;
  std::optional<std::vector<LegacyParam>> params;
  std::optional<std::vector<Param>> paramsV1;
  std::optional<std::string> payload;
  // Of the six families only this one has a subject. It is optional, so a reader has to handle a
  // template without one.
  std::optional<std::string> subject;
  BrokerType type;
  static constexpr std::string_view kName = "NatsMessageTemplate";
  static constexpr std::string_view kDiscriminatorKey = "type";
  static constexpr bool kSetsDiscriminator = false;
  static constexpr const auto& kMapping = kMessageTemplateMapping;
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("headers", &NatsMessageTemplate::headers),
                      json::Own("params", &NatsMessageTemplate::params),
                      json::Own("paramsV1", &NatsMessageTemplate::paramsV1),
                      json::Own("payload", &NatsMessageTemplate::payload),
                      json::Own("subject", &NatsMessageTemplate::subject),
                      json::Own("type", &NatsMessageTemplate::type)};
  }
};

struct TarantoolMessageTemplate : MessageTemplateUnion<TarantoolMessageTemplate>, MessageTemplateOps<TarantoolMessageTemplate> {
  std::optional<std::map<std::string, std::string>> headers;
  std::optional<std::vector<LegacyParam>> params;
  std::optional<std::vector<Param>> paramsV1;
  std::optional<std::string> payload;
  BrokerType type;
  static constexpr std::string_view kName = "TarantoolMessageTemplate";
  static constexpr std::string_view kDiscriminatorKey = "type";
  static constexpr bool kSetsDiscriminator = false;
  static constexpr const auto& kMapping = kMessageTemplateMapping;
  // Every pointer names this struct's own member. When a table is copied for a new family, each
  // one has to be changed along with the JSON name, or the entry would refer to another record.
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("headers", &TarantoolMessageTemplate::headers),
                      json::Own("params", &TarantoolMessageTemplate::params),
                      json::Own("paramsV1", &TarantoolMessageTemplate::paramsV1),
                      json::Own("payload", &TarantoolMessageTemplate::payload),
                      json::Own("type", &TarantoolMessageTemplate::type)};
  }
};

}  // namespace zevu::api

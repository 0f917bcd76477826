// Broker property mapping: the three forms of a configured broker and the
// conversions between them.
//
//   - the stored row (store::model::Broker): every connection setting in one
//     flat map of text keys to text values (absent reads as empty, booleans
//     "true"/"false", lists joined with ",", nested records as JSON text);
//   - the family's runtime record (KafkaBroker ... EtcdBroker), what the
//     families keep in their storages and connect with (secrets in clear);
//   - the family's broker record of the interface (KafkaBrokerDTO ...), what
//     the window sends and gets back.
//
// One mapper a family converts between the three; BrokerMapper dispatches by
// family and masks every secret of a row before it leaves as a record. An
// update that sends a secret back masked keeps the stored one while its
// settings still use it (KeepStoredSecrets). The keys of each family are listed in its mapper's
// source file.
//
// Every mapper is stateless and safe from any thread; no conversion fails
// except the dispatch of a row whose type names no family.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/core/brokers/mapping.h"
#include "libs/store/model/brokers.h"

namespace zevu::mapper {

using store::model::Broker;
using store::model::StringMap;

// The frame every family mapper shares: MapDTOToBroker sets Type and Name,
// gives the row a map when it has none, writes the family's keys, then
// Enabled when the record carries it. MapEntityToInternal and
// MapEntityToDTO read the family's fields from the map.
#define ZEVU_FAMILY_MAPPER(NAME, KEY, RECORD, DTO)                        \
  class NAME {                                                            \
   public:                                                                \
    static constexpr std::string_view kType = KEY;                        \
    std::string GetBrokerType() const { return std::string(kType); }      \
    void MapDTOToBroker(Broker& row, const store::model::DTO& dto) const; \
    store::model::RECORD MapEntityToInternal(const Broker& row) const;    \
    store::model::DTO MapEntityToDTO(const Broker& row) const;            \
  };
ZEVU_FAMILY_MAPPER(KafkaMapper, "KAFKA", KafkaBroker, KafkaBrokerDTO)
ZEVU_FAMILY_MAPPER(RabbitMapper, "RABBITMQ", RabbitBroker, RabbitBrokerDTO)
ZEVU_FAMILY_MAPPER(ArtemisMapper, "ARTEMIS", ArtemisBroker, ArtemisBrokerDTO)
ZEVU_FAMILY_MAPPER(RedisMapper, "REDIS", RedisBroker, RedisBrokerDTO)
ZEVU_FAMILY_MAPPER(NatsMapper, "NATS", NatsBroker, NatsBrokerDTO)
ZEVU_FAMILY_MAPPER(TarantoolMapper, "TARANTOOL", TarantoolBroker, TarantoolBrokerDTO)
ZEVU_FAMILY_MAPPER(EtcdMapper, "ETCD", EtcdBroker, EtcdBrokerDTO)
#undef ZEVU_FAMILY_MAPPER

// The dispatcher: one mapper a family.
class BrokerMapper final : public core::brokers::DTOMapper {
 public:
  Result<Broker> MapDTOToEntity(const store::model::BrokerDTOInterface& dto) const override;
  Result<std::shared_ptr<store::model::BrokerDTOInterface>> MapEntityToDTO(const Broker& row) const override;
  Result<std::vector<std::shared_ptr<store::model::BrokerDTOInterface>>> MapEntitiesToDTOs(
      const std::vector<Broker>& rows) const override;
  // FillMissingSecrets over the two maps; for Kafka also the additional
  // properties of the stored row when the record sends none.
  void KeepStoredSecrets(const store::model::BrokerDTOInterface& dto, Broker& fresh,
                         const Broker& stored) const override;

 private:
  KafkaMapper kafka_;
  ArtemisMapper artemis_;
  RabbitMapper rabbit_;
  RedisMapper redis_;
  NatsMapper nats_;
  TarantoolMapper tarantool_;
  EtcdMapper etcd_;
};

// ---- secrets ----
//
// A secret is a property whose key (or, inside a JSON value, whose member
// name) names a secret (IsSecretName of libs/common/base/secrets.h);
// the password assignments of a JAAS configuration; the values of the
// Kafka header lists ("kafkaconnect.header" ...); and the password of the
// user-info of a URL value ("amqp://user:pass@host"). A mask is the empty
// text (a URL loses only its password: "amqp://user@host").

bool IsSecretKey(std::string_view key);

// A new map with every secret masked; `props` is not changed. An absent map
// gives an empty one.
StringMap MaskSecrets(const std::optional<StringMap>& props);

// Every secret that `fresh` leaves masked comes back from `stored`, as
// long as the settings of `fresh` still use it: the window leaves masked
// (empty) values out of an update, so a secret a mapper writes comes back
// whether its key is absent or empty, but only while what uses it is still
// set (a store's password while its location is given, JAAS text under a
// SASL protocol, a component's password or token under BASIC or BEARER
// security, etcd's private key under PROVIDED; a connection's own password
// always). Any other secret key (an additional property) comes back only
// when `fresh` holds it empty: the mask was sent back in place. Also JAAS
// text whose password values came back empty (by place), a URL that equals
// the stored one without its password, and nested secret members and
// header values of JSON values (a member only into an object of the same
// "format" and "type"). Nothing else of `stored` is copied, so a secret
// does not outlive the settings that used it.
void FillMissingSecrets(StringMap& fresh, const StringMap& stored);

// The keys a Kafka row's own fields are written to; every other key of a
// Kafka row is one of its additional properties.
bool IsKafkaNamedKey(std::string_view key);

}  // namespace zevu::mapper

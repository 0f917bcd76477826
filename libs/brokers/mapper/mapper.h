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
// One mapper a family converts between the three, in the family's folder
// (libs/brokers/<family>/mapper.h, shaped by family.h), filed by the
// family's registration; BrokerMapper dispatches by family and masks every
// secret of a row before it leaves as a record. An update that sends a
// secret back masked keeps the stored one while its settings still use it
// (KeepStoredSecrets). The keys of each family are listed in its mapper's
// source file.
//
// Every family mapper is stateless and safe from any thread; no conversion
// fails except the dispatch of a row or record no family filed.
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

// The dispatcher over the mappings the families filed (it is the
// FamilyMappings their registrations fill, core::Wiring::mappings): a
// record goes to the family whose record it is, a row to the family of its
// Type.
class BrokerMapper : public core::brokers::DTOMapper, public core::brokers::FamilyMappings {
 public:
  std::shared_ptr<store::model::BrokerDTOInterface> NewRecord(std::string_view type) const override {
    return core::brokers::FamilyMappings::NewRecord(type);
  }
  Result<Broker> MapDTOToEntity(const store::model::BrokerDTOInterface& dto) const override;
  Result<std::shared_ptr<store::model::BrokerDTOInterface>> MapEntityToDTO(const Broker& row) const override;
  Result<std::vector<std::shared_ptr<store::model::BrokerDTOInterface>>> MapEntitiesToDTOs(
      const std::vector<Broker>& rows) const override;
  // The family's own keeping (FillMissingSecrets over the two maps unless
  // the family keeps more); FillMissingSecrets for a type no family filed.
  void KeepStoredSecrets(const store::model::BrokerDTOInterface& dto, Broker& fresh,
                         const Broker& stored) const override;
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

}  // namespace zevu::mapper

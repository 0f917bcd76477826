// The Kafka family's mapper: its rows, runtime records and interface
// records (keys of the stored map in mapper.cc), filed by the family's
// registration with the broker registry's mapper.
#pragma once

#include <memory>
#include <string_view>

#include "libs/brokers/mapper/family.h"
#include "libs/core/brokers/mapping.h"

namespace zevu::kafka {

ZEVU_FAMILY_MAPPER(KafkaMapper, "KAFKA", store::model::KafkaBroker, store::model::KafkaBrokerDTO,
                   void KeepStoredSecrets(const store::model::BrokerDTOInterface& dto, store::model::Broker& fresh,
                                          const store::model::Broker& stored) const;)

// The keys a Kafka row's own fields are written to; every other key of a
// Kafka row is one of its additional properties.
bool IsKafkaNamedKey(std::string_view key);

// The family's mapping, as its registration files it.
std::shared_ptr<const core::brokers::FamilyMapping> NewMapping();

}  // namespace zevu::kafka

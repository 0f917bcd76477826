// The RabbitMQ family's mapper: its rows, runtime records and interface
// records (keys of the stored map in mapper.cc), filed by the family's
// registration with the broker registry's mapper.
#pragma once

#include <memory>
#include <string_view>

#include "libs/brokers/mapper/family.h"
#include "libs/core/brokers/mapping.h"

namespace zevu::rabbitmq {

ZEVU_FAMILY_MAPPER(RabbitMapper, "RABBITMQ", store::model::RabbitBroker, store::model::RabbitBrokerDTO,
                   void KeepStoredSecrets(const store::model::BrokerDTOInterface& dto, store::model::Broker& fresh,
                                          const store::model::Broker& stored) const;)

// The family's mapping, as its registration files it.
std::shared_ptr<const core::brokers::FamilyMapping> NewMapping();

}  // namespace zevu::rabbitmq

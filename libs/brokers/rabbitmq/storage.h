// The rabbitmq family's storage: its usable brokers by name, as runtime records
// made by the family's mapper. The family's registration makes one for the
// process; its adapter fills it, its services and handlers look brokers up
// in it ("rabbitmq broker not found: <name>" when a name is not held).
#pragma once

#include <memory>

#include "libs/core/brokers/storage.h"
#include "libs/store/model/brokers.h"

namespace zevu::rabbitmq {

using RabbitBrokerStorage = core::brokers::FamilyBrokerStorage<store::model::RabbitBroker>;

inline std::shared_ptr<RabbitBrokerStorage> NewRabbitBrokerStorage() {
  return std::make_shared<RabbitBrokerStorage>("rabbitmq broker not found: ");
}

}  // namespace zevu::rabbitmq

// The redis family's storage: its usable brokers by name, as runtime records
// made by the family's mapper. The family's registration makes one for the
// process; its adapter fills it, its services and handlers look brokers up
// in it ("redis broker not found: <name>" when a name is not held).
#pragma once

#include <memory>

#include "libs/core/brokers/storage.h"
#include "libs/store/model/brokers.h"

namespace zevu::redis {

using RedisBrokerStorage = core::brokers::FamilyBrokerStorage<store::model::RedisBroker>;

inline std::shared_ptr<RedisBrokerStorage> NewRedisBrokerStorage() {
  return std::make_shared<RedisBrokerStorage>("redis broker not found: ");
}

}  // namespace zevu::redis

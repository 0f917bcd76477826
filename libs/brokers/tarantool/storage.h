// The tarantool family's storage: its usable brokers by name, as runtime records
// made by the family's mapper. The family's registration makes one for the
// process; its adapter fills it, its services and handlers look brokers up
// in it ("tarantool broker not found: <name>" when a name is not held).
#pragma once

#include <memory>

#include "libs/core/brokers/storage.h"
#include "libs/store/model/brokers.h"

namespace zevu::tarantool {

using TarantoolBrokerStorage = core::brokers::FamilyBrokerStorage<store::model::TarantoolBroker>;

inline std::shared_ptr<TarantoolBrokerStorage> NewTarantoolBrokerStorage() {
  return std::make_shared<TarantoolBrokerStorage>("tarantool broker not found: ");
}

}  // namespace zevu::tarantool

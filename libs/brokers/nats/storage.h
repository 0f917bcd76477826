// The nats family's storage: its usable brokers by name, as runtime records
// made by the family's mapper. The family's registration makes one for the
// process; its adapter fills it, its services and handlers look brokers up
// in it ("nats broker not found: <name>" when a name is not held).
#pragma once

#include <memory>

#include "libs/core/brokers/storage.h"
#include "libs/store/model/brokers.h"

namespace zevu::nats {

using NatsBrokerStorage = core::brokers::FamilyBrokerStorage<store::model::NatsBroker>;

inline std::shared_ptr<NatsBrokerStorage> NewNatsBrokerStorage() {
  return std::make_shared<NatsBrokerStorage>("nats broker not found: ");
}

}  // namespace zevu::nats

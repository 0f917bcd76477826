// The artemis family's storage: its usable brokers by name, as runtime records
// made by the family's mapper. The family's registration makes one for the
// process; its adapter fills it, its services and handlers look brokers up
// in it ("artemis broker not found: <name>" when a name is not held).
#pragma once

#include <memory>

#include "libs/core/brokers/storage.h"
#include "libs/store/model/brokers.h"

namespace zevu::artemis {

using ArtemisBrokerStorage = core::brokers::FamilyBrokerStorage<store::model::ArtemisBroker>;

inline std::shared_ptr<ArtemisBrokerStorage> NewArtemisBrokerStorage() {
  return std::make_shared<ArtemisBrokerStorage>("artemis broker not found: ");
}

}  // namespace zevu::artemis

// The kafka family's storage: its usable clusters by name, as runtime records
// made by the family's mapper. The family's registration makes one for the
// process; its adapter fills it, its services and handlers look brokers up
// in it ("kafka cluster not found: <name>" when a name is not held).
#pragma once

#include <memory>

#include "libs/core/brokers/storage.h"
#include "libs/store/model/brokers.h"

namespace zevu::kafka {

using KafkaBrokerStorage = core::brokers::FamilyBrokerStorage<store::model::KafkaBroker>;

inline std::shared_ptr<KafkaBrokerStorage> NewKafkaBrokerStorage() {
  return std::make_shared<KafkaBrokerStorage>("kafka cluster not found: ");
}

}  // namespace zevu::kafka

// The etcd family's storage: its usable brokers by name, as runtime records
// made by the family's mapper. The family's registration makes one for the
// process; its adapter fills it, its services and handlers look brokers up
// in it ("etcd broker not found: <name>" when a name is not held).
#pragma once

#include <memory>

#include "libs/core/brokers/storage.h"
#include "libs/store/model/brokers.h"

namespace zevu::etcd {

using EtcdBrokerStorage = core::brokers::FamilyBrokerStorage<store::model::EtcdBroker>;

inline std::shared_ptr<EtcdBrokerStorage> NewEtcdBrokerStorage() {
  return std::make_shared<EtcdBrokerStorage>("etcd broker not found: ");
}

}  // namespace zevu::etcd

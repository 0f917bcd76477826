// The etcd family's mapper: its rows, runtime records and interface
// records (keys of the stored map in mapper.cc), filed by the family's
// registration with the broker registry's mapper.
#pragma once

#include <memory>
#include <string_view>

#include "libs/brokers/mapper/family.h"
#include "libs/core/brokers/mapping.h"

namespace zevu::etcd {

ZEVU_FAMILY_MAPPER(EtcdMapper, "ETCD", store::model::EtcdBroker, store::model::EtcdBrokerDTO)

// The family's mapping, as its registration files it.
std::shared_ptr<const core::brokers::FamilyMapping> NewMapping();

}  // namespace zevu::etcd

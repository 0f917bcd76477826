// The Tarantool family's mapper: its rows, runtime records and interface
// records (keys of the stored map in mapper.cc), filed by the family's
// registration with the broker registry's mapper.
#pragma once

#include <memory>
#include <string_view>

#include "libs/brokers/mapper/family.h"
#include "libs/core/brokers/mapping.h"

namespace zevu::tarantool {

ZEVU_FAMILY_MAPPER(TarantoolMapper, "TARANTOOL", store::model::TarantoolBroker, store::model::TarantoolBrokerDTO)

// The family's mapping, as its registration files it.
std::shared_ptr<const core::brokers::FamilyMapping> NewMapping();

}  // namespace zevu::tarantool

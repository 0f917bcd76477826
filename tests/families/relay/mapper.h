// The relay family's mapper. Keys of the stored map: url (always),
// username, password.
#pragma once

#include <memory>

#include "libs/brokers/mapper/family.h"
#include "libs/core/brokers/mapping.h"
#include "tests/families/relay/storage.h"

namespace zevu::relay {

ZEVU_FAMILY_MAPPER(RelayMapper, "RELAY", RelayBroker, RelayBrokerDTO)

std::shared_ptr<const core::brokers::FamilyMapping> NewMapping();

}  // namespace zevu::relay

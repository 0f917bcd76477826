// For tests and benchmarks: the stand-in of each of the program's families,
// its probe made of the family's own storage and mapper and the greeting of
// the family's protocol.
//
//   auto redis = standins::NewStandinFamily(core::BrokerType::kRedis, logger);
#pragma once

#include <memory>

#include "libs/brokers/standins/family.h"

namespace zevu::standins {

// The probe of family `type`; null for a family without one (the tests' own).
std::unique_ptr<FamilyProbe> ProbeOf(core::BrokerType type);

std::shared_ptr<Family> NewStandinFamily(core::BrokerType type, log::Logger logger);

}  // namespace zevu::standins

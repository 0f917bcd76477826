// The broker families, named by an enumeration in the order the wiring
// registers them, both made from the one list of families
// (libs/brokers/families.cmake): the entry redis is BrokerType::kRedis, its
// type name "REDIS". The tests' families (ZEVU_TEST_BROKER_FAMILIES) follow;
// the program never registers them. Stored rows and the interface carry the
// family as its type name; these functions convert between the two.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "libs/core/broker_types.inc"  // made from the list of families

namespace zevu::core {

enum class BrokerType {
#define ZEVU_BROKER_ENUMERATOR(family, name) k##family,
  ZEVU_BROKER_TYPES(ZEVU_BROKER_ENUMERATOR) ZEVU_TEST_BROKER_TYPES(ZEVU_BROKER_ENUMERATOR)
#undef ZEVU_BROKER_ENUMERATOR
};

// Every family of the program, in registration order.
inline constexpr std::array<BrokerType, ZEVU_BROKER_TYPE_COUNT> kBrokerTypes = {
#define ZEVU_BROKER_ENUMERATOR(family, name) BrokerType::k##family,
    ZEVU_BROKER_TYPES(ZEVU_BROKER_ENUMERATOR)
#undef ZEVU_BROKER_ENUMERATOR
};

// The family's type name: its entry in the list in capitals.
std::string_view BrokerTypeName(BrokerType type);

// The family of the program whose text is exactly `text` (same bytes, no
// trimming, letter case counts), or nothing. The registries find what was
// filed by its type name, the tests' families too.
std::optional<BrokerType> ParseBrokerType(std::string_view text);

}  // namespace zevu::core

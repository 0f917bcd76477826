/*
 * Converts broker families to type names through a table indexed by enumerator, and back by
 * searching with that same lookup, so both directions agree.
 */
#include "libs/core/broker_type.h"

#include <iterator>

namespace zevu::core {
namespace {

// By enumerator: the program's families, then the tests'.
constexpr std::string_view kNames[] = {
#define ZEVU_BROKER_NAME(family, name) name,
    ZEVU_BROKER_TYPES(ZEVU_BROKER_NAME) ZEVU_TEST_BROKER_TYPES(ZEVU_BROKER_NAME)
#undef ZEVU_BROKER_NAME
};

}  // namespace

// A value outside the table, negative ones included after the cast, gets an empty name.
std::string_view BrokerTypeName(BrokerType type) {
  const auto i = static_cast<size_t>(type);
  return i < std::size(kNames) ? kNames[i] : std::string_view();
}

std::optional<BrokerType> ParseBrokerType(std::string_view text) {
  for (BrokerType t : kBrokerTypes) {
    if (BrokerTypeName(t) == text) return t;
  }
  return std::nullopt;
}

}  // namespace zevu::core

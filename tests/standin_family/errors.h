// The stand-in family's error sentinels and the one table that maps them
// to catalogue codes (applied by its handler, see handler.h).
#pragma once

#include <span>

#include "libs/common/base/error.h"
#include "libs/core/error_map.h"

namespace zevu::standin {

inline constexpr Sentinel kErrBrokerNotFound{"standin broker not found"};
inline constexpr Sentinel kErrQueueNameRequired{"queue name is required"};

// kErrBrokerNotFound -> BROKER_NOT_FOUND (404); kErrQueueNameRequired ->
// VALIDATION_ERROR (400) with the error's text.
std::span<const core::ErrorMap::Entry> ErrorTable();

}  // namespace zevu::standin

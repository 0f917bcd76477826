// The Tarantool family's error sentinels and the one table that maps them
// to catalogue codes (applied by the handler).
#pragma once

#include <span>

#include "libs/brokers/tarantool/wire.h"
#include "libs/common/base/error.h"
#include "libs/core/error_map.h"

namespace zevu::tarantool {

// A request refused before the server is asked (a name, a key, a body).
inline constexpr Sentinel kErrInvalid{"invalid tarantool request"};
// The space or the queue asked for does not exist.
inline constexpr Sentinel kErrSpaceNotFound{"space not found"};
inline constexpr Sentinel kErrQueueNotFound{"queue not found"};
// The server has no queue module.
inline constexpr Sentinel kErrQueueModule{"queue module is unavailable"};
// An answer of the server that is not what the family's chunk returns.
inline constexpr Sentinel kErrUnexpected{"unexpected tarantool answer"};

// A broker the registry does not hold -> BROKER_NOT_FOUND; a missing space
// or queue -> TARANTOOL_INTERNAL_ERROR with its name; a refused request ->
// VALIDATION_ERROR with the error's text; no queue module ->
// TARANTOOL_QUEUE_MODULE_REQUIRED; every other failure of the server or
// the connection -> TARANTOOL_INTERNAL_ERROR with the error's text.
std::span<const core::ErrorMap::Entry> ErrorTable();

}  // namespace zevu::tarantool

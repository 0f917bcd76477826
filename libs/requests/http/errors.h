// The HTTP sender's failures, compared by identity (also when wrapped).
#pragma once

#include "libs/common/base/error.h"

namespace zevu::http_run {

// Every failed send wraps it, the cause after ": "
// ("request send error: url is required"); answered REQUEST_SEND_ERROR
// with the cause alone.
inline constexpr Sentinel kErrRequestSend{"request send error"};
// A stored request that does not exist (or is no HTTP request, or the
// caller may not read its collection): REQUEST_NOT_FOUND.
inline constexpr Sentinel kErrRequestNotFound{"request not found"};
// A repeated send asked for more sends than one answer may hold:
// VALIDATION_ERROR on "iterations".
inline constexpr Sentinel kErrTooManyIterations{"too many iterations"};

// "request send error: <cause>", wrapping kErrRequestSend.
Error SendError(const Error& cause);
Error SendError(std::string cause);

}  // namespace zevu::http_run

// GET "/health": 200 "OK" when the store answers within 2 s, else 503
// "unavailable" (plain text). The desktop shell polls it until 2xx.
#pragma once

#include <chrono>
#include <functional>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/http/exchange.h"

namespace zevu::http {

// The store probe: pings the main store; gets the request's context limited
// to 2 s and must give up when it ends.
using HealthProbe = std::function<Status(const Context& ctx)>;

inline constexpr std::chrono::seconds kHealthProbeLimit{2};

HandlerFunc NewHealthHandler(HealthProbe probe);

}  // namespace zevu::http

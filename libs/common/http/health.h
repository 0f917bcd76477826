// GET "/health": 200 "OK" when the store answers within 2 s, else 503
// "unavailable" (plain text). The desktop shell polls it until 2xx.
//
//   server.AddLight("GET", "/health", http::NewHealthHandler(probe), http::NewHealthReady(try_probe));
//
// With the ready check the I/O thread that read the request pings the
// store without waiting and, when the store is free, answers at once; when
// a statement holds the store the request goes to the light lane, whose
// handler waits for it (within the 2 s).
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/http/exchange.h"
#include "libs/common/http/router.h"

namespace zevu::http {

// The store probe: pings the main store; gets the request's context limited
// to 2 s and must give up when it ends.
using HealthProbe = std::function<Status(const Context& ctx)>;
// The same probe made only when it need not wait: the ping's outcome, or
// nothing when the store is busy and a ping would wait.
using HealthTry = std::function<std::optional<Status>()>;

inline constexpr std::chrono::seconds kHealthProbeLimit{2};

// The handler answers from the ready check's outcome when there is one,
// and otherwise probes.
HandlerFunc NewHealthHandler(HealthProbe probe);
ReadyCheck NewHealthReady(HealthTry try_probe);

}  // namespace zevu::http

// The service wiring: builds the backend's services over the open main
// store, serves them over HTTP and stops in order when `ctx` ends.
//
// For now it serves only GET "/health": 200 "OK" when the main store
// answers "SELECT 1" within 2 s, else 503 "unavailable". It listens on
// server.host (127.0.0.1 unless configured wider) at server.port.
#pragma once

#include <string_view>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/store/db.h"

namespace zevu::compose {

// Returns after an orderly stop, or with the error when the server cannot
// listen.
Status Run(const Context& ctx, const store::DB& db, std::string_view version, std::string_view release_time);

}  // namespace zevu::compose

// The schema entry: makes or brings up to date the schema of a freshly
// opened main store, chosen by the handle's driver name.
#pragma once

#include <string_view>

#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/store/db.h"

namespace zevu::store::migrate {

// The PostgreSQL driver name the access layer knows.
inline constexpr std::string_view kPostgresDriver = "postgres";

bool IsPostgresDriver(std::string_view driver);

// Runs the schema of the handle's driver and returns the first failure
// (what a step leaves out is logged to `logger`):
// "db is nil" without a handle, "unsupported database driver %q
// (supported: sqlite, postgres)" for a driver of neither kind.
Status Run(const DB* db, const log::Logger& logger);
// The same with the driver name given apart from the handle.
Status RunForDriver(const DB& db, std::string_view driver, const log::Logger& logger);

}  // namespace zevu::store::migrate

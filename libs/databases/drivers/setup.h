// The start-up step that finds the installed drivers and makes the one
// driver manager of the process.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "libs/common/log/log.h"
#include "libs/databases/drivers/manager.h"

namespace zevu::config {
class Store;
}

namespace zevu::drivers {

// The drivers folder as an absolute path: `path` trimmed ("drivers" when
// empty); an absolute path as it is; a relative one against the folder of
// the running program (so a backend started from any working folder finds
// the drivers installed beside it), or as written when that is unknown.
std::string ResolveDriversRoot(std::string_view path);

// The manager over the drivers installed under drivers.path, with
// drivers.startupTimeout applied when positive; none when no driver is
// found (logged as the warning "database drivers were not found").
std::shared_ptr<Manager> BuildDriverManager(const config::Store& cfg, const log::Logger& logger);

}  // namespace zevu::drivers

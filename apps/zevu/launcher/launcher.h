// The backend's start-up sequence: configuration, logger, main store, then
// the service wiring, which runs until the signal context ends.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string_view>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/config/config.h"

namespace zevu::launcher {

// Given to an empty build version.
inline constexpr std::string_view kDevVersion = "0.0.0-dev";

// Loads the configuration, makes the process logger, prepares, opens, tunes
// and migrates the main store and runs the wiring with it. The returned
// error is printed after "error: " by the entry (status 1).
Status Run(const Context& ctx, std::string_view version, std::string_view release_time,
           std::string_view db_path, std::string_view workflow_db_path, std::string_view drivers_path,
           std::string_view log_level);

// Fills `store` from the file "config.yaml" (or ".yml") in <dir>/configs,
// else in <dir>, with <dir>/configs/config.local.yaml merged over it, the
// environment and the built-in defaults. Warnings go to `out`.
void loadDesktopConfig(config::Store& store, const std::filesystem::path& dir, std::ostream& out);
// The same for the process store, the working folder and standard output.
void loadDesktopConfig();

// Desktop mode: SQLite only, "-db-path" (or the default path in place of an
// empty or PostgreSQL DSN) as the main store, port 21820 for an empty or
// "21821" port.
void applyDesktopRuntimeOverrides(config::Store& store, std::string_view db_path);
void applyDesktopRuntimeOverrides(std::string_view db_path);

}  // namespace zevu::launcher

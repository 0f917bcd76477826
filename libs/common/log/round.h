// One round of a background loop (a health sweep, a schedule tick, a store
// checkpoint, a watcher's pass). A round that fails, with an error or an
// exception, is logged as "background round failed" with the loop's name
// and the cause; the loop then runs its next round as usual, so one failed
// round (a thread that could not be made, a store that was busy) never
// ends the loop for the process's life.
//
//   while (!ctx.Done()) {
//     log::RunRound(logger_, "statistic scheduler", [&]() -> Status { return Sweep(ctx); });
//     ctx.SleepFor(interval_);
//   }
#pragma once

#include <functional>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/common/log/log.h"

namespace zevu::log {

// Runs `round`; true when it succeeded, false when it failed (logged).
bool RunRound(const Logger& logger, std::string_view loop, const std::function<Status()>& round);

}  // namespace zevu::log

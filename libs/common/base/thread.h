// Starting a thread when the process, or the machine, may have run out of
// them: a thread that cannot be made is an error of the one task that
// asked for it, never an exception that ends a background loop or the
// process.
//
//   Result<std::thread> t = StartThread("workflow step", [job] { job(); });
//   if (!t) return Fail(t.error());  // "start thread workflow step: Resource temporarily unavailable"
//
// Safe from any thread.
#pragma once

#include <functional>
#include <string_view>
#include <thread>

#include "libs/common/base/error.h"

namespace zevu {

// Wrapped by every failure of StartThread.
inline constexpr Sentinel kErrThreadStart{"cannot start a thread"};

// A new thread running `fn`, or "start thread <what>: <the system's
// reason>" (wrapping kErrThreadStart) when none can be made; `fn` is then
// dropped without running.
Result<std::thread> StartThread(std::string_view what, std::function<void()> fn);

// How a component starts its threads; tests hand in one that fails.
using ThreadStarter = std::function<Result<std::thread>(std::string_view what, std::function<void()> fn)>;

}  // namespace zevu

// Starting threads. A thread the system cannot make (the process or the
// machine is out of threads or memory) is the failure of the one task that
// wanted it: StartThread answers it as an error, where std::thread throws,
// and an exception that leaves a thread unjoined ends the process.
//
//   ZEVU_ASSIGN_OR_RETURN(std::thread reader, StartThread("plugin output", [&] { ReadOutput(); }));
//
// Spreading work over several threads, a caller that cannot start one more
// goes on with those it has (at least its own):
//
//   for (size_t i = 0; i < n; ++i) {
//     auto t = StartThread("sweep worker", work);
//     if (!t) break;
//     workers.push_back(std::move(*t));
//   }
//   work();  // the caller's own share
//   for (auto& t : workers) t.join();
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>

#include "libs/common/base/error.h"

namespace zevu {

// What a failed start wraps: "start thread <what>: Resource temporarily
// unavailable".
inline constexpr Sentinel kErrThreadStart{"thread not started"};

// Starts `fn` on a new thread. `what` names the thread's task in the error
// (and, cut to 15 bytes, the thread itself, as ps and gdb show it). When the
// thread cannot be made, `fn` is dropped without running.
Result<std::thread> StartThread(std::string_view what, std::function<void()> fn);

// The cores this process may run on (its affinity, as `taskset` or a
// container sets it), at least one.
unsigned UsableCores();

// StartThread, then the thread is left to run on its own (detached).
Status StartDetachedThread(std::string_view what, std::function<void()> fn);

// A blocking call that nothing can cut short (a library's own request to a
// server that may not answer): `fn` runs on a thread of its own, and the
// caller waits for it at most `limit`. Past the limit the thread goes on
// alone until `fn` returns (`fn` must own everything it touches). An
// error when `fn` did not finish in time, or did not run at all (no
// thread); success when it returned within the limit.
Status RunBounded(std::string_view what, std::chrono::milliseconds limit, std::function<void()> fn);

// `fn` beside the caller's own work: on a thread of its own when one can be
// made, otherwise on the caller's thread when it asks for the result
// (get()). Either way `fn` runs once and the result is the same; without a
// thread the two pieces of work only follow one another.
//
//   auto configs = RunAlongside([&] { return admin.DescribeTopicConfigs(ctx, names); });
//   auto offsets = ReadOffsets(ctx, admin, partitions);
//   auto described = configs.get();
template <class Fn>
std::future<std::invoke_result_t<Fn&>> RunAlongside(Fn fn) {
  try {
    return std::async(std::launch::async, fn);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  return std::async(std::launch::deferred, std::move(fn));
}

}  // namespace zevu

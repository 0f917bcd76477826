/*
 * Turns a failure to create a thread into a returned error and builds the other ways of running
 * work on top of that. StartDetachedThread goes through StartThread, and RunBounded goes through
 * StartDetachedThread, then waits on a flag shared with the new thread. UsableCores stands apart
 * and asks the system for a core count.
 */
#include "libs/common/base/threads.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>

namespace zevu {

unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The call can fail, for one when the kernel's mask is larger than cpu_set_t.
  // hardware_concurrency may answer 0 for "unknown", hence the floor of one.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

Result<std::thread> StartThread(std::string_view what, std::function<void()> fn) {
  auto failed = [what](std::string_view why) {
    return Fail(Error("start thread " + std::string(what) + ": " + std::string(why), Error(kErrThreadStart)));
  };
  try {
    // The name as the kernel keeps it: at most 15 bytes.
    std::string name(what.substr(0, 15));
    // The closure owns the name, since the caller's view may be gone when the thread runs. An
    // exception that leaves fn ends the process.
    return std::thread([name = std::move(name), fn = std::move(fn)] {
      pthread_setname_np(pthread_self(), name.c_str());
      fn();
    });
  } catch (const std::system_error& e) {
    return failed(e.code().message());
  } catch (const std::bad_alloc&) {
    return failed("out of memory");
  }
}

Status StartDetachedThread(std::string_view what, std::function<void()> fn) {
  ZEVU_ASSIGN_OR_RETURN(std::thread t, StartThread(what, std::move(fn)));
  t.detach();
  return {};
}

Status RunBounded(std::string_view what, std::chrono::milliseconds limit, std::function<void()> fn) {
  struct Done {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  // Shared, because after a timeout the thread still locks and sets this when the caller's frame
  // is gone.
  auto done = std::make_shared<Done>();
  ZEVU_RETURN_IF_ERROR(StartDetachedThread(what, [done, fn = std::move(fn)] {
    fn();
    std::lock_guard<std::mutex> lock(done->mu);
    done->done = true;
    done->cv.notify_all();
  }));
  std::unique_lock<std::mutex> lock(done->mu);
  // The predicate also covers an fn that ended before the wait began.
  if (!done->cv.wait_for(lock, limit, [&] { return done->done; })) {
    return Fail(Error(std::string(what) + " did not finish within " + std::to_string(limit.count()) + " ms"));
  }
  return {};
}

}  // namespace zevu

// The background tasks of the process: each runs on its own thread with a
// context that ends when the process is told to stop, and every one is
// joined before the stores close. The wiring owns the one group and hands
// it to the families (Wiring::tasks); Start and StopAndJoin may be called
// from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/log/log.h"

namespace zevu::core {

class TaskGroup {
 public:
  // Tasks get children of `ctx` (the start-up context: the signal context
  // with the default user's call context).
  TaskGroup(Context ctx, log::Logger logger);
  ~TaskGroup();  // stops and joins what still runs
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Starts `fn` on its own thread. `fn` must return soon after its context
  // ends. An exception thrown by it is logged and ends only that task. A
  // thread that cannot be made is logged ("background task not started")
  // and returned as the error (kErrThreadStart); `fn` does not run then.
  Status Start(std::string name, std::function<void(const Context&)> fn);

  // Starts a task named `name` that waits for its context to end and then
  // calls `stop` once: the stopper of a service whose own threads, watches
  // or caches end with a call (topics->Stop(), manager->StopAll()).
  // Fails as Start does (`stop` is then not called).
  Status StartStopper(std::string name, std::function<void()> stop);

  // The first start that failed (its error), or success: the wiring asks
  // once every task has been started, so that a backend missing one of its
  // background tasks does not start at all.
  Status Started() const;

  // Ends every task's context and waits for all of them to return.
  void StopAndJoin();

  size_t size() const;

 private:
  Context ctx_;
  log::Logger logger_;
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::thread>> threads_;
  std::optional<Error> not_started_;  // guarded by mu_
};

// Blocks the calling thread until `ctx` ends.
void WaitForEnd(const Context& ctx);

}  // namespace zevu::core

// The background tasks of the process: each runs on its own thread with a
// context that ends when the process is told to stop, and every one is
// joined before the stores close. The wiring owns the one group and hands
// it to the families (Wiring::tasks); Start and StopAndJoin may be called
// from any thread.
#pragma once

#include <functional>
#include <mutex>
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
  // ends. An exception thrown by it is logged and ends only that task.
  void Start(std::string name, std::function<void(const Context&)> fn);

  // Starts a task named `name` that waits for its context to end and then
  // calls `stop` once: the stopper of a service whose own threads, watches
  // or caches end with a call (topics->Stop(), manager->StopAll()).
  void StartStopper(std::string name, std::function<void()> stop);

  // Ends every task's context and waits for all of them to return.
  void StopAndJoin();

  size_t size() const;

 private:
  Context ctx_;
  log::Logger logger_;
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::thread>> threads_;
};

// Blocks the calling thread until `ctx` ends.
void WaitForEnd(const Context& ctx);

}  // namespace zevu::core

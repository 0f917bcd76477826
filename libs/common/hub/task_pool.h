// The hub's own threads: one per task that runs now, made when no thread
// is idle and ended after a while without work. A task is a session's frame
// handling (until its frames are handled) or a subscription's OnSubscribe
// call (until it returns), so the threads follow the work that may block,
// and a blocked task never delays another.
//
//   TaskPool pool("hub-task");
//   pool.Post([s] { s->HandleFrames(); });
//   …
//   pool.Stop();   // after every task's work has been told to end
//
// Post and Stop may be called from any thread; a task may post more.
// Internal to the hub.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zevu::hub {

class TaskPool {
 public:
  using Task = std::function<void()>;

  explicit TaskPool(std::string name, std::chrono::milliseconds linger = std::chrono::seconds(10));
  ~TaskPool();  // Stop()
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs `task` on an idle thread, or on a new one (when none can be made,
  // the pool's threads take it in turn). False once stopped, or when the
  // pool has no thread at all and cannot make one (the task is dropped).
  bool Post(Task task);
  // Refuses new tasks, waits until the queued and running ones have
  // returned and joins every thread. Not from a task.
  void Stop();

  // Threads alive now, and those among them waiting for a task.
  size_t threads() const;
  size_t idle() const;

 private:
  void Loop(std::list<std::thread>::iterator self);
  void JoinExitedLocked(std::vector<std::thread>& out);

  const std::string name_;
  const std::chrono::milliseconds linger_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Task> queue_;
  size_t idle_ = 0;
  bool stopping_ = false;
  std::list<std::thread> threads_;
  std::vector<std::list<std::thread>::iterator> exited_;
};

}  // namespace zevu::hub

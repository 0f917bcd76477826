/*
 * Runs named functions on threads that share one cancellable context. Start wraps each function so
 * that no exception leaves its thread, StartStopper builds on it with WaitForEnd, and StopAndJoin
 * cancels first, since the joins would otherwise wait on tasks never told to end.
 */
#include "libs/core/tasks.h"

#include <condition_variable>
#include <exception>

#include "libs/common/base/threads.h"

namespace zevu::core {

TaskGroup::TaskGroup(Context ctx, log::Logger logger)
    : ctx_(ctx.WithCancel()), logger_(std::move(logger)) {}

TaskGroup::~TaskGroup() { StopAndJoin(); }

Status TaskGroup::Start(std::string name, std::function<void(const Context&)> fn) {
  std::lock_guard<std::mutex> g(mu_);
  // The thread works on copies, so it reads no member of the group and needs no lock.
  Context task_ctx = ctx_;
  log::Logger lg = logger_;
  auto started = StartThread(name, [task_ctx, lg, task_name = name, fn = std::move(fn)] {
    try {
      fn(task_ctx);
    } catch (const std::exception& e) {
      lg.Error("background task failed", {log::F("task", task_name), log::F("error", e.what())});
    } catch (...) {
      lg.Error("background task failed", {log::F("task", task_name)});
    }
  });
  if (!started) {
    logger_.Error("background task not started", {log::F("task", name), log::Err(started.error())});
    if (!not_started_) not_started_ = started.error();
    return Fail(started.error());
  }
  threads_.emplace_back(std::move(name), std::move(*started));
  return {};
}

Status TaskGroup::StartStopper(std::string name, std::function<void()> stop) {
  return Start(std::move(name), [stop = std::move(stop)](const Context& ctx) {
    WaitForEnd(ctx);
    stop();
  });
}

Status TaskGroup::Started() const {
  std::lock_guard<std::mutex> g(mu_);
  if (not_started_) return Fail(Wrap("background task", *not_started_));
  return {};
}

void TaskGroup::StopAndJoin() {
  ctx_.Cancel();
  std::vector<std::pair<std::string, std::thread>> threads;
  {
    std::lock_guard<std::mutex> g(mu_);
    // Taken out under the lock but joined without it, so a task that calls Start or size while
    // ending cannot deadlock. A second call finds the list empty.
    threads.swap(threads_);
  }
  for (auto& [name, t] : threads) {
    if (t.joinable()) t.join();
    logger_.Debug("background task stopped", {log::F("task", name)});
  }
}

size_t TaskGroup::size() const {
  std::lock_guard<std::mutex> g(mu_);
  return threads_.size();
}

void WaitForEnd(const Context& ctx) {
  std::mutex mu;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lock(mu);
  // The predicate never holds, so only the context's end returns from here.
  ctx.Wait(lock, cv, [] { return false; });
}

}  // namespace zevu::core

/*
 * Carries coroutines on a fixed set of workers and blocking jobs on step threads that come and go.
 * Post queues a handle for WorkerLoop to resume; Submit queues a job for StepLoop, adding a thread
 * when the idle ones cannot cover the queue. The two sides have separate locks: work_mu_ guards
 * the handles, step_mu_ the jobs and the step thread counts. A step thread that ends leaves its
 * handle for a later Submit or the destructor to join.
 */
#include "libs/workflow/engine/runtime.h"

#include <algorithm>

#include "libs/common/base/threads.h"

namespace zevu::workflow::engine {
namespace {

int WorkersFor(int asked) {
  if (asked > 0) return asked;
  // hardware_concurrency may answer 0, which the clamp turns into 2; 20 cores give 5 and 64 give
  // 8.
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores / 4, 2, 8);
}

}  // namespace

Runtime::Runtime(Options options) : options_(std::move(options)) {
  const int n = WorkersFor(options_.workers);
  for (int i = 0; i < n; ++i) {
    Result<std::thread> t = StartThread("scenario worker", [this] { WorkerLoop(); });
    if (!t) {
      // Fewer workers carry the runs; none: no run can start.
      if (workers_.empty()) start_error_ = t.error();
      break;
    }
    workers_.push_back(std::move(*t));
  }
}

Runtime::~Runtime() {
  {
    MutexLock lock(work_mu_);
    stopping_ = true;
  }
  work_cv_.notify_all();
  for (std::thread& t : workers_) t.join();
  std::vector<std::thread> all;
  {
    MutexLock lock(step_mu_);
    steps_stopping_ = true;
    step_cv_.notify_all();
    // Every step thread ends once the jobs are done.
    step_ended_cv_.wait(lock.native(), [&]() REQUIRES(step_mu_) { return step_threads_ == 0; });
    for (auto& [id, t] : steps_) all.push_back(std::move(t));
    steps_.clear();
    for (std::thread& t : step_done_) all.push_back(std::move(t));
    step_done_.clear();
  }
  for (std::thread& t : all) {
    if (t.joinable()) t.join();
  }
}

void Runtime::Post(std::coroutine_handle<> h) {
  {
    MutexLock lock(work_mu_);
    ready_.push_back(h);
  }
  work_cv_.notify_one();
}

void Runtime::WorkerLoop() {
  MutexLock lock(work_mu_);
  for (;;) {
    work_cv_.wait(lock.native(), [&]() REQUIRES(work_mu_) { return !ready_.empty() || stopping_; });
    if (ready_.empty()) return;  // stopping, nothing left
    std::coroutine_handle<> h = ready_.front();
    ready_.pop_front();
    // Unlocked while the coroutine runs, as it may call Post, which takes work_mu_.
    lock.Unlock();
    h.resume();
    lock.Lock();
  }
}

Status Runtime::Submit(std::function<void()> job) {
  std::vector<std::thread> ended;
  {
    MutexLock lock(step_mu_);
    ended.swap(step_done_);
    jobs_.push_back(std::move(job));
    // Idle threads are weighed against the whole queue: with one idle and one job already waiting,
    // this job makes 2, and 1 < 2 starts another thread.
    if (step_idle_ >= static_cast<int>(jobs_.size()) || step_threads_ >= options_.step_threads) {
      step_cv_.notify_one();
    } else {
      const std::uint64_t id = next_step_++;
      // step_mu_ stays held until the handle is in steps_; the new thread first takes that lock,
      // so it finds its own entry when it ends.
      Result<std::thread> t = StartThread("scenario step", [this] { StepLoop(); });
      if (t) {
        ++step_threads_;
        steps_.emplace_back(id, std::move(*t));
      } else if (step_threads_ == 0) {
        // Nothing would ever take the job: it fails, alone.
        jobs_.pop_back();
        for (std::thread& e : ended) e.join();
        return std::unexpected(t.error());
      }
      // Otherwise the threads there are take it in its turn.
    }
  }
  for (std::thread& e : ended) e.join();
  return {};
}

void Runtime::StepLoop() {
  MutexLock lock(step_mu_);
  for (;;) {
    ++step_idle_;
    const bool woken = step_cv_.wait_for(lock.native(), options_.step_idle,
                                         [&]() REQUIRES(step_mu_) { return !jobs_.empty() || steps_stopping_; });
    --step_idle_;
    // Jobs come before the stop flag and the timeout: one that arrives as the idle time runs out
    // is still taken, and a stop drains the queue.
    if (!jobs_.empty()) {
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.Unlock();
      job();
      job = nullptr;  // what it held goes before the thread waits again
      lock.Lock();
      continue;
    }
    if (steps_stopping_ || !woken) break;
  }
  // Ended: the next Submit (or the destructor) joins it.
  const std::thread::id self = std::this_thread::get_id();
  for (auto it = steps_.begin(); it != steps_.end(); ++it) {
    if (it->second.get_id() == self) {
      step_done_.push_back(std::move(it->second));
      steps_.erase(it);
      break;
    }
  }
  --step_threads_;
  step_ended_cv_.notify_all();
}

bool Runtime::TakeBranches(int n) {
  int now = branches_.load();
  // A failed exchange reloads `now`, so each try checks the bound afresh: at 99990 of 100000, 10
  // more fit and 11 are refused.
  do {
    if (now + n > options_.max_branches) return false;
  } while (!branches_.compare_exchange_weak(now, now + n));
  return true;
}

void Runtime::ReleaseBranches(int n) { branches_.fetch_sub(n); }

int Runtime::threads() const {
  MutexLock lock(step_mu_);
  return static_cast<int>(workers_.size()) + step_threads_;
}

}  // namespace zevu::workflow::engine

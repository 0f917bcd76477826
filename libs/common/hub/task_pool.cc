#include "libs/common/hub/task_pool.h"

#include <utility>

#include "libs/common/base/threads.h"

namespace zevu::hub {

TaskPool::TaskPool(std::string name, std::chrono::milliseconds linger) : name_(std::move(name)), linger_(linger) {}

TaskPool::~TaskPool() { Stop(); }

void TaskPool::JoinExitedLocked(std::vector<std::thread>& out) {
  for (auto it : exited_) {
    out.push_back(std::move(*it));
    threads_.erase(it);
  }
  exited_.clear();
}

bool TaskPool::Post(Task task) {
  std::vector<std::thread> done;
  bool refused = false;
  Task dropped;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (stopping_) return false;
    queue_.push_back(std::move(task));
    JoinExitedLocked(done);
    if (idle_ >= queue_.size()) {
      cv_.notify_one();
    } else {
      threads_.emplace_front();
      auto self = threads_.begin();
      // The thread takes mu_ before it looks at its place.
      auto started = StartThread(name_, [this, self] { Loop(self); });
      if (started) {
        *self = std::move(*started);
      } else {
        threads_.erase(self);
        // The threads there take the task in turn; without any it is
        // refused.
        if (threads_.empty()) {
          dropped = std::move(queue_.back());  // let go of outside the lock
          queue_.pop_back();
          refused = true;
        }
      }
    }
  }
  for (auto& t : done) t.join();
  return !refused;
}

void TaskPool::Loop(std::list<std::thread>::iterator self) {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      bool got = cv_.wait_for(lock, linger_, [this] { return !queue_.empty() || stopping_; });
      --idle_;
      if (!got) break;  // no work for a while: this thread ends
      continue;
    }
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // what it holds goes before the lock is taken
    lock.lock();
  }
  if (!stopping_) exited_.push_back(self);
}

void TaskPool::Stop() {
  std::list<std::thread> all;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
    exited_.clear();
    all.swap(threads_);
  }
  cv_.notify_all();
  for (auto& t : all) {
    if (t.joinable()) t.join();
  }
}

size_t TaskPool::threads() const {
  std::lock_guard<std::mutex> g(mu_);
  return threads_.size() - exited_.size();
}

size_t TaskPool::idle() const {
  std::lock_guard<std::mutex> g(mu_);
  return idle_;
}

}  // namespace zevu::hub

#include "libs/common/http/work_pool.h"

#include <pthread.h>

#include <algorithm>

namespace zevu::http {

WorkPool::WorkPool(std::string name, unsigned threads, size_t queue_limit) : queue_limit_(queue_limit) {
  threads = std::max(1u, threads);
  if (name.size() > 15) name.resize(15);
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([this] { Loop(); });
    pthread_setname_np(threads_.back().native_handle(), name.c_str());
  }
}

WorkPool::~WorkPool() { Stop(); }

bool WorkPool::TrySubmit(Job& job) {
  bool wake;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (stopping_ || queue_.size() >= queue_limit_ + idle_) return false;
    queue_.push_back(std::move(job));
    wake = idle_ > 0;
  }
  if (wake) cv_.notify_one();
  return true;
}

void WorkPool::Stop() {
  {
    std::lock_guard<std::mutex> g(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

size_t WorkPool::waiting() const {
  std::lock_guard<std::mutex> g(mu_);
  return queue_.size();
}

unsigned WorkPool::idle() const {
  std::lock_guard<std::mutex> g(mu_);
  return queue_.size() >= idle_ ? 0 : idle_ - static_cast<unsigned>(queue_.size());
}

void WorkPool::Loop() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) return;
      ++idle_;
      cv_.wait(lock);
      --idle_;
      continue;
    }
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // release what the job holds before waiting again
    lock.lock();
  }
}

}  // namespace zevu::http

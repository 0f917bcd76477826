#include "libs/common/http/work_pool.h"

#include <algorithm>

#include "libs/common/base/threads.h"

namespace zevu::http {

namespace {
WorkPool::Options Sane(WorkPool::Options o) {
  o.min_threads = std::max(1u, o.min_threads);
  o.max_threads = std::max(o.min_threads, o.max_threads);
  return o;
}
}  // namespace

WorkPool::WorkPool(std::string name, Options options) : name_(std::move(name)), opts_(Sane(options)) {
  std::lock_guard<std::mutex> g(mu_);
  for (unsigned i = 0; i < opts_.min_threads; ++i) Spawn();
}

WorkPool::~WorkPool() { Stop(); }

bool WorkPool::Spawn() {
  Reap();
  // The thread takes mu_ before it looks at threads_: it finds itself there.
  auto t = StartThread(name_, [this] { Loop(); });
  if (!t) return false;
  ++live_;
  threads_.push_back(std::move(*t));
  return true;
}

void WorkPool::Reap() {
  for (auto& t : ended_) {
    if (t.joinable()) t.join();
  }
  ended_.clear();
}

bool WorkPool::TrySubmit(Job& job) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (stopping_) return false;
    // Threads not running a job now, or not started yet, take the queued
    // jobs first.
    const size_t room = opts_.max_threads - busy_;
    if (queue_.size() >= opts_.queue_limit + room) return false;
    queue_.push_back(std::move(job));
    queued_.store(queue_.size(), std::memory_order_release);
    wake = idle_ > 0;
    if (queue_.size() > live_ - busy_ && live_ < opts_.max_threads) {
      // More jobs than threads free for them: one more thread. When none
      // can be made the threads there are take the job in turn; a pool
      // without any refuses it.
      if (!Spawn() && live_ == 0) {
        job = std::move(queue_.back());
        queue_.pop_back();
        queued_.store(queue_.size(), std::memory_order_release);
        return false;
      }
    }
  }
  if (wake) cv_.notify_one();
  return true;
}

void WorkPool::Stop() {
  std::list<std::thread> all;
  {
    std::lock_guard<std::mutex> g(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  // Threads that end now move themselves to ended_; wait for every one.
  for (;;) {
    {
      std::lock_guard<std::mutex> g(mu_);
      Reap();
      all.splice(all.end(), threads_);
      if (all.empty() && live_ == 0) return;
    }
    for (auto& t : all) {
      if (t.joinable()) t.join();
    }
    all.clear();
    std::lock_guard<std::mutex> g(mu_);
    // Joined threads were in threads_ when they ended, so they did not
    // count themselves out.
    if (threads_.empty() && ended_.empty()) {
      live_ = 0;
      return;
    }
  }
}

unsigned WorkPool::threads() const {
  std::lock_guard<std::mutex> g(mu_);
  return live_;
}

size_t WorkPool::waiting() const {
  // Asked after every answer: read without the lock the queue's users take.
  return queued_.load(std::memory_order_acquire);
}

unsigned WorkPool::idle() const {
  std::lock_guard<std::mutex> g(mu_);
  const size_t free = (live_ - busy_) + (opts_.max_threads - live_);
  return queue_.size() >= free ? 0 : static_cast<unsigned>(free - queue_.size());
}

void WorkPool::Loop() {
  std::unique_lock<std::mutex> lock(mu_);
  bool may_spin = false;  // after a job only
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) return;
      if (may_spin) {
        may_spin = false;
        // Not counted idle while it watches: a job queued now wakes
        // nobody, this thread takes it.
        lock.unlock();
        WatchFor(opts_.spin, [this] { return queued_.load(std::memory_order_acquire) != 0; });
        lock.lock();
        continue;
      }
      ++idle_;
      const bool woken = cv_.wait_for(lock, opts_.idle_exit) == std::cv_status::no_timeout;
      --idle_;
      if (!woken && queue_.empty() && !stopping_ && live_ > opts_.min_threads) {
        // Idle for long enough and above the minimum: this thread ends.
        const auto me = std::this_thread::get_id();
        for (auto it = threads_.begin(); it != threads_.end(); ++it) {
          if (it->get_id() == me) {
            ended_.push_back(std::move(*it));
            threads_.erase(it);
            break;
          }
        }
        --live_;
        return;
      }
      continue;
    }
    Job job = std::move(queue_.front());
    queue_.pop_front();
    queued_.store(queue_.size(), std::memory_order_release);
    ++busy_;
    lock.unlock();
    job();
    job = nullptr;  // release what the job holds before waiting again
    lock.lock();
    --busy_;
    may_spin = opts_.spin.count() > 0;
  }
}

}  // namespace zevu::http

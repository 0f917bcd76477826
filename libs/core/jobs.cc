#include "libs/core/jobs.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "libs/common/base/threads.h"

namespace zevu::core {

JobPool::JobPool(log::Logger logger, Options options) : logger_(std::move(logger)), options_(options) {}

JobPool::~JobPool() { Stop(); }

Status JobPool::Start(Context ctx, const void* owner, Step step, std::function<void()> ended) {
  // Made before the lock is taken (and dropped after it is let go): the
  // wake-up takes the lock, and runs at once when `ctx` has ended already.
  Context::Registration woken = ctx.OnDone([this] {
    std::lock_guard<std::mutex> g(mu_);
    cv_.notify_all();
  });
  std::lock_guard<std::mutex> lock(mu_);
  if (stopping_) return Fail(kErrJobPoolStopped);
  if (options_.max_jobs > 0 && jobs_.size() >= options_.max_jobs) {
    return Fail(Error(std::to_string(options_.max_jobs) + " background jobs are running already",
                      Error(kErrJobPoolFull)));
  }
  // The threads start with the first job; those that could not be made
  // then are tried again with the next one. A pool without any thread
  // refuses the job.
  for (size_t i = threads_.size(); i < std::max(1u, options_.threads); ++i) {
    auto t = StartThread("background jobs", [this] { Work(); });
    if (!t) {
      if (threads_.empty()) return Fail(t.error());
      logger_.Warn("background job pool runs on fewer threads", {log::F("threads", static_cast<int64_t>(threads_.size())),
                                                                 log::Err(t.error())});
      break;
    }
    threads_.push_back(std::move(*t));
  }
  jobs_.push_back(Job{.ctx = std::move(ctx),
                      .owner = owner,
                      .step = std::move(step),
                      .ended = std::move(ended),
                      .due = Clock::now(),
                      .running = false,
                      .woken = std::move(woken)});
  cv_.notify_one();
  return {};
}

bool JobPool::Full() const {
  std::lock_guard<std::mutex> lock(mu_);
  return options_.max_jobs > 0 && jobs_.size() >= options_.max_jobs;
}

size_t JobPool::Jobs() const {
  std::lock_guard<std::mutex> lock(mu_);
  return jobs_.size();
}

void JobPool::Stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    threads.swap(threads_);
    cv_.notify_all();
  }
  for (auto& t : threads) {
    if (t.joinable()) t.join();
  }
  std::vector<Job> left;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& j : jobs_) left.push_back(std::move(j));
    jobs_.clear();
  }
  Finish(left);
}

void JobPool::Finish(std::vector<Job>& jobs) {
  for (auto& j : jobs) {
    j.woken.Reset();
    // The step goes first: what it owns (often a share of its owner) is let
    // go while the owner still counts the job, so the owner's last share is
    // never dropped on a pool thread after `ended` (that would end the pool
    // from one of its own threads).
    j.step = nullptr;
    if (j.ended) j.ended();
  }
  jobs.clear();
}

void JobPool::TakeEndedLocked(std::vector<Job>& out) {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (!it->running && it->ctx.Done()) {
      out.push_back(std::move(*it));
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
}

std::list<JobPool::Job>::iterator JobPool::PickLocked(Clock::time_point now, std::optional<Clock::time_point>& wake) {
  auto best = jobs_.end();
  for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
    if (it->running) continue;
    if (auto r = running_.find(it->owner);
        r != running_.end() && r->second >= std::max(1u, options_.threads_per_owner)) {
      continue;  // woken when one of the owner's steps returns
    }
    if (it->due > now) {
      if (!wake || it->due < *wake) wake = it->due;
      continue;
    }
    if (best == jobs_.end() || it->due < best->due) best = it;
  }
  return best;
}

void JobPool::Work() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    std::vector<Job> ended;
    TakeEndedLocked(ended);
    if (!ended.empty()) {
      lock.unlock();
      Finish(ended);
      lock.lock();
      continue;
    }
    if (stopping_) return;
    std::optional<Clock::time_point> wake;
    auto it = PickLocked(Clock::now(), wake);
    if (it == jobs_.end()) {
      if (wake) {
        cv_.wait_until(lock, *wake);
      } else {
        cv_.wait(lock);
      }
      continue;
    }
    // The job stays in the list (a list keeps its place) while its step
    // runs; nobody else takes a running job out.
    it->running = true;
    ++running_[it->owner];
    const Context ctx = it->ctx;
    lock.unlock();
    std::optional<Clock::duration> next;
    try {
      next = it->step(ctx);
    } catch (const std::exception& e) {
      logger_.Error("background job failed", {log::F("error", e.what())});
    } catch (...) {
      logger_.Error("background job failed");
    }
    lock.lock();
    it->running = false;
    if (auto r = running_.find(it->owner); r != running_.end() && --r->second == 0) running_.erase(r);
    if (next && !it->ctx.Done() && !stopping_) {
      it->due = Clock::now() + *next;
    } else {
      ended.push_back(std::move(*it));
      jobs_.erase(it);
      lock.unlock();
      Finish(ended);
      lock.lock();
    }
    cv_.notify_all();
  }
}

}  // namespace zevu::core

#include "libs/common/http/work_pool.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "libs/common/base/threads.h"

namespace zevu::http {

namespace {
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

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

WorkPool::Worker::~Worker() {
  if (stat_fd >= 0) ::close(stat_fd);
}

bool WorkPool::Spawn() {
  Reap();
  Worker& w = threads_.emplace_back();
  // (The thread takes mu_ before it looks at its place.)
  auto t = StartThread(name_, [this, &w] { Loop(&w); });
  if (!t) {
    threads_.pop_back();
    return false;
  }
  w.thread = std::move(*t);
  ++live_;
  return true;
}

bool WorkPool::MayGrow() const {
  return live_ < opts_.max_threads && (opts_.cores == 0 || live_ < opts_.cores);
}

unsigned WorkPool::OnCores() {
  const int64_t now = NowNs();
  const int64_t limit = std::chrono::duration_cast<std::chrono::nanoseconds>(opts_.waits_after).count();
  unsigned waiting = 0;
  for (Worker& w : threads_) {
    const int64_t since = w.since.load(std::memory_order_relaxed);
    if (since == 0 || now - since < limit || Runnable(w)) continue;
    // Seen asleep: counted as waiting when it still sleeps in the same job
    // at the next look (a thread may sleep a moment on a lock).
    if (w.asleep_in == since) {
      ++waiting;
    } else {
      w.asleep_in = since;
    }
  }
  return busy_ - std::min(waiting, busy_);
}

bool WorkPool::Runnable(Worker& w) {
  // The thread's state as the kernel has it: "R" while it runs or waits
  // for a core, "D" while it waits a moment inside the kernel (a disk, or
  // a lock such as a shared file's position, which another thread of the
  // pool holds: a thread more would wait there too); "S" while it sleeps
  // (on a socket, a timer, a condition), which is waiting.
  if (w.stat_fd < 0 && w.tid != 0) {
    const std::string path = "/proc/self/task/" + std::to_string(w.tid) + "/stat";
    w.stat_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (w.stat_fd < 0) return false;  // unknown: taken to wait
  char buf[512];
  const ssize_t n = ::pread(w.stat_fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return false;
  const std::string_view text(buf, static_cast<size_t>(n));
  const size_t close = text.rfind(')');
  if (close == std::string_view::npos || close + 2 >= text.size()) return false;
  return text[close + 2] == 'R' || text[close + 2] == 'D';
}

void WorkPool::Watch() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    watch_cv_.wait(lock, [this] { return stopping_ || watching_; });
    if (stopping_) return;
    watch_cv_.wait_for(lock, opts_.waits_after, [this] { return stopping_; });
    if (stopping_) return;
    ++looks_;
    // Jobs beyond the threads free for them get threads for the running
    // ones that turn out to wait rather than to be on a core.
    if (queue_.size() > live_ - busy_ && live_ < opts_.max_threads) {
      // Threads free for a job now take one next.
      const size_t busy_elsewhere = OnCores() + (live_ - busy_);
      size_t started = 0;
      while (queue_.size() > (live_ - busy_) + started && live_ < opts_.max_threads &&
             busy_elsewhere + started < opts_.cores) {
        if (!Spawn()) break;  // the system will not make more now
        ++started;
      }
    }
    if (queue_.size() <= live_ - busy_ || live_ >= opts_.max_threads) watching_ = false;
  }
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
    // A thread watching the queue takes the job without a wake-up (it
    // looks again under the lock before it sleeps).
    wake = idle_ > 0 && queue_.size() > watchers_;
    if (queue_.size() > live_ - busy_ && live_ < opts_.max_threads) {
      // More jobs than threads free for them: one more thread, unless there
      // are as many threads as cores; the watcher sees whether their jobs
      // turn out to wait.
      if (MayGrow()) {
        // When no thread can be made the threads there take the job in
        // turn; a pool without any refuses it.
        if (!Spawn() && live_ == 0) {
          job = std::move(queue_.back());
          queue_.pop_back();
          queued_.store(queue_.size(), std::memory_order_release);
          return false;
        }
      } else if (!watching_) {
        watching_ = true;
        if (!watcher_.joinable()) {
          // Without a watcher the pool keeps the threads it has; the next
          // job tries again.
          if (auto t = StartThread(name_, [this] { Watch(); })) {
            watcher_ = std::move(*t);
          } else {
            watching_ = false;
          }
        }
        watch_cv_.notify_one();
      }
    }
  }
  if (wake) cv_.notify_one();
  return true;
}

void WorkPool::Stop() {
  std::list<Worker> all;
  std::thread watcher;
  {
    std::lock_guard<std::mutex> g(mu_);
    stopping_ = true;
    watcher = std::move(watcher_);
  }
  cv_.notify_all();
  watch_cv_.notify_all();
  if (watcher.joinable()) watcher.join();
  // Threads that end now move themselves to ended_; wait for every one.
  for (;;) {
    {
      std::lock_guard<std::mutex> g(mu_);
      Reap();
      all.splice(all.end(), threads_);
      if (all.empty() && live_ == 0) return;
    }
    for (auto& w : all) {
      if (w.thread.joinable()) w.thread.join();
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

bool WorkPool::SpareCore() const {
  std::lock_guard<std::mutex> g(mu_);
  if (!queue_.empty()) return false;
  return opts_.cores == 0 ? live_ - busy_ != 0 || live_ < opts_.max_threads : live_ < opts_.cores;
}

uint64_t WorkPool::looks() const {
  std::lock_guard<std::mutex> g(mu_);
  return looks_;
}

unsigned WorkPool::idle() const {
  std::lock_guard<std::mutex> g(mu_);
  const size_t free = (live_ - busy_) + (MayGrow() ? opts_.max_threads - live_ : 0);
  return queue_.size() >= free ? 0 : static_cast<unsigned>(free - queue_.size());
}

void WorkPool::Loop(Worker* me) {
  std::unique_lock<std::mutex> lock(mu_);
  me->tid = static_cast<pid_t>(::syscall(SYS_gettid));
  bool may_spin = false;  // after a job only
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) return;
      if (may_spin) {
        may_spin = false;
        // Not counted idle while it watches: a job queued now wakes
        // nobody, this thread takes it.
        ++watchers_;
        lock.unlock();
        WatchFor(opts_.spin, [this] { return queued_.load(std::memory_order_acquire) != 0; });
        lock.lock();
        --watchers_;
        continue;
      }
      ++idle_;
      const bool woken = cv_.wait_for(lock, opts_.idle_exit) == std::cv_status::no_timeout;
      --idle_;
      if (!woken && queue_.empty() && !stopping_ && live_ > opts_.min_threads) {
        // Idle for long enough and above the minimum: this thread ends.
        for (auto it = threads_.begin(); it != threads_.end(); ++it) {
          if (&*it == me) {
            ended_.push_back(std::move(it->thread));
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
    if (opts_.cores != 0) me->since.store(NowNs(), std::memory_order_relaxed);
    lock.unlock();
    job();
    job = nullptr;  // release what the job holds before waiting again
    me->since.store(0, std::memory_order_relaxed);
    lock.lock();
    --busy_;
    may_spin = opts_.spin.count() > 0;
  }
}

}  // namespace zevu::http

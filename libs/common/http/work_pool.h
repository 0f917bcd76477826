// Threads running queued jobs, with a bound on the queue: the HTTP server's
// handler pool and its light lane. The pool keeps `min_threads` threads and
// grows with work up to `max_threads`: a job that finds no idle thread
// starts one more while there is room. With `cores` set, it grows that way
// only while fewer than `cores` of its jobs run on a core: a job that has
// run for `waits_after` is taken to wait (on a peer, a lock, a disk) and no
// longer counts, so jobs that wait get threads of their own while short
// jobs that keep the cores busy queue for the threads there are (more
// threads than cores would only take turns on them, each turn a switch). A
// watcher thread, started the first time jobs queue that way, grows the
// pool when the running jobs turn out to wait. A thread above the minimum
// that has had nothing to do for `idle_exit` ends, so an idle process holds
// only the minimum.
//
//   WorkPool pool("http-handler", {.min_threads = 2, .max_threads = 64,
//                                  .queue_limit = 4096, .cores = 4});
//   if (!pool.TrySubmit(job)) { /* full: answer 503 */ }
//   …
//   pool.Stop();   // runs what is queued, then joins the threads
//
// TrySubmit and Stop may be called from any thread; a job may submit more.
// Internal to the HTTP frame (no Asio here, nothing of it in public headers).
#pragma once

#include <sched.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zevu::http {

// Watches for work for up to `span` after a thread has had some, giving its
// core to any other thread that wants it between two looks: true as soon as
// `more()` is. When a look finds that another thread had the core meanwhile
// (the machine is busy), the watch ends at once: the caller sleeps and is
// woken when work comes, instead of waiting for its next turn on the core
// with work that arrived in the meantime. On a free core the next piece of
// work is taken without a sleep and a wake-up; on a busy one the watching
// takes no time from the threads that do work.
template <class More>
bool WatchFor(std::chrono::microseconds span, More&& more) {
  using Clock = std::chrono::steady_clock;
  // A look that returns later than this had the core taken from it.
  constexpr std::chrono::microseconds kCoreTaken{20};
  auto now = Clock::now();
  const auto until = now + span;
  for (;;) {
    if (more()) return true;
    sched_yield();
    const auto after = Clock::now();
    if (after >= until || after - now > kCoreTaken) return more();
    now = after;
  }
}

class WorkPool {
 public:
  using Job = std::function<void()>;

  struct Options {
    unsigned min_threads = 1;
    unsigned max_threads = 1;  // at least min_threads
    // At most this many jobs wait while every thread is busy and the pool
    // cannot grow.
    size_t queue_limit = 64;
    // A thread above the minimum ends after this long without a job.
    std::chrono::milliseconds idle_exit{2000};
    // A thread that has run a job and finds the queue empty watches it this
    // long before it sleeps (see WatchFor): a job queued meanwhile is taken
    // without waking a thread (0: sleep at once). Nothing spins while the
    // pool is idle.
    std::chrono::microseconds spin{0};
    // Jobs that may run on a core at once before a queued job waits for one
    // of them rather than for a thread of its own (0: no bound), and how
    // long a job runs before it counts as waiting rather than running.
    unsigned cores = 0;
    std::chrono::microseconds waits_after{1000};
  };

  // Starts `min_threads` threads (at least one) named `name` (shown by
  // ps/top, cut to 15 bytes).
  WorkPool(std::string name, Options options);
  ~WorkPool();  // Stop()
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // Queues `job`, or returns false (leaving `job` untouched) when
  // `queue_limit` jobs already wait beyond what the threads not running a
  // job (started or yet to start) will take, or the pool has stopped.
  bool TrySubmit(Job& job);
  // Refuses new jobs, lets the queued ones run, joins the threads. Safe to
  // call more than once; not from one of the pool's own jobs.
  void Stop();

  // Threads now (running a job or waiting for one).
  unsigned threads() const;
  unsigned max_threads() const { return opts_.max_threads; }
  size_t queue_limit() const { return opts_.queue_limit; }
  // Jobs waiting for a thread (not those running).
  size_t waiting() const;
  // Threads free for a job (not running one, or yet to be started while
  // the pool may grow), less the jobs already queued for them.
  unsigned idle() const;
  // True when no job waits and the pool has room for one more on a core:
  // fewer threads than `cores` (without `cores`: a thread free or room for
  // one more). A thread may then wait a moment for work of its own.
  bool SpareCore() const;
  // For tests: how often the watcher has looked at the running jobs.
  uint64_t looks() const;

 private:
  struct Worker {
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker();
    std::thread thread;
    // When its job began (steady clock, ns); 0 while it runs none.
    std::atomic<int64_t> since{0};
    pid_t tid = 0;     // set by the thread; guarded by mu_
    int64_t asleep_in = 0;  // the job (its `since`) it was last seen asleep in; guarded by mu_
    int stat_fd = -1;  // its /proc stat, opened when first read; guarded by mu_
  };
  void Loop(Worker* me);
  // One more thread; false when the system would not make it. mu_ held.
  bool Spawn();
  // Joins threads that have ended; mu_ held (they no longer take it).
  void Reap();
  // Whether a queued job may have a thread started for it at once: below
  // max_threads and, with `cores`, fewer threads than cores; mu_ held.
  bool MayGrow() const;
  // Jobs running on a core (or waiting for one): those that have not run
  // for `waits_after` yet, and those whose thread the kernel has runnable;
  // mu_ held.
  unsigned OnCores();
  bool Runnable(Worker& w);
  // Grows the pool when its running jobs turn out to wait (see above).
  void Watch();

  const std::string name_;
  const Options opts_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> queue_;  // guarded by mu_
  std::atomic<size_t> queued_{0};  // queue_.size(), written under mu_
  unsigned idle_ = 0;      // threads waiting for a job; guarded by mu_
  unsigned watchers_ = 0;  // threads watching the queue (spin); guarded by mu_
  unsigned live_ = 0;      // threads started and not ended; guarded by mu_
  unsigned busy_ = 0;      // threads running a job; guarded by mu_
  bool stopping_ = false;  // guarded by mu_
  std::list<Worker> threads_;        // guarded by mu_
  std::vector<std::thread> ended_;   // threads that have left Loop; guarded by mu_
  std::thread watcher_;              // started when first needed; guarded by mu_
  std::condition_variable watch_cv_;
  bool watching_ = false;            // jobs queued for want of a core; guarded by mu_
  uint64_t looks_ = 0;               // guarded by mu_
};

}  // namespace zevu::http

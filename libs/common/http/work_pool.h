// A fixed set of threads running queued jobs, with a bound on the queue:
// the HTTP server's handler pool and its light lane.
//
//   WorkPool pool("http-handler", 32, 1024);
//   if (!pool.TrySubmit([conn] { conn->Handle(); })) { /* full: answer 503 */ }
//   …
//   pool.Stop();   // runs what is queued, then joins the threads
//
// TrySubmit and Stop may be called from any thread; a job may submit more.
// Internal to the HTTP frame (no Asio here, nothing of it in public headers).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zevu::http {

class WorkPool {
 public:
  using Job = std::function<void()>;

  // Starts `threads` threads (at least one) named `name` (shown by ps/top,
  // cut to 15 bytes). At most `queue_limit` jobs wait for a thread.
  WorkPool(std::string name, unsigned threads, size_t queue_limit);
  ~WorkPool();  // Stop()
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // Queues `job`, or returns false (leaving `job` untouched) when
  // `queue_limit` jobs already wait or the pool has stopped.
  bool TrySubmit(Job& job);
  // Refuses new jobs, lets the queued ones run, joins the threads. Safe to
  // call more than once; not from one of the pool's own jobs.
  void Stop();

  unsigned threads() const { return static_cast<unsigned>(threads_.size()); }
  size_t queue_limit() const { return queue_limit_; }
  // Jobs waiting for a thread (not those running).
  size_t waiting() const;
  // Threads waiting for a job, less the jobs already queued for them.
  unsigned idle() const;

 private:
  void Loop();

  const size_t queue_limit_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> queue_;  // guarded by mu_
  unsigned idle_ = 0;      // threads waiting for a job; guarded by mu_
  bool stopping_ = false;  // guarded by mu_
  std::vector<std::thread> threads_;
};

}  // namespace zevu::http

// Background jobs that work in steps with waits between them (a repeated
// send: a send, a pause, the next send …), bounded in number and run on a
// few threads of the pool's own: a job that waits for its next step holds
// no thread, so a thousand waiting jobs cost a thousand small records, not
// a thousand threads.
//
//   core::JobPool pool(logger, {.max_jobs = 64, .threads = 4});
//   ZEVU_RETURN_IF_ERROR(pool.Start(job_ctx, owner, [state](const Context& ctx) {
//     return state->Next(ctx);   // how long until the next step; none: done
//   }, [] { /* the job has ended */ }));
//
// A job ends when its step returns no wait, when its context ends (while it
// waits: at once; while a step runs: once the step returns), or when the
// pool stops; then its `ended` runs, exactly once, on a pool thread or on
// the thread that stops the pool, after the step has been destroyed (what
// the step owns is let go before its end is told; `ended` itself must not
// own the pool's last share). Steps run one at a time per job, never
// more than `threads_per_owner` at once for one owner (so an owner whose
// steps block on a hung peer leaves threads to the others), and never
// before their time; due steps run earliest first.
//
// One pool serves the whole process (the wiring's, shared by the broker
// families through Wiring::jobs); Start, Full, Jobs and Stop are safe from
// any thread. A step must return soon after its context ends and must not
// call Stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"

namespace zevu::core {

inline constexpr Sentinel kErrJobPoolFull{"too many background jobs"};
// The application's bound on the jobs of its one pool.
inline constexpr size_t kMaxBackgroundJobs = 64;
inline constexpr Sentinel kErrJobPoolStopped{"background jobs stopped"};

class JobPool {
 public:
  using Clock = std::chrono::steady_clock;
  // One step of a job, under the job's context: the wait before the next
  // step, or none when the job is done.
  using Step = std::function<std::optional<Clock::duration>(const Context& ctx)>;

  struct Options {
    size_t max_jobs = kMaxBackgroundJobs;  // jobs at once, waiting or running
    unsigned threads = 4;                  // threads that run the steps
    unsigned threads_per_owner = 2;        // steps of one owner running at once
  };

  explicit JobPool(log::Logger logger, Options options);
  explicit JobPool(log::Logger logger) : JobPool(std::move(logger), Options{}) {}
  ~JobPool();  // Stop
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;

  // Adds a job whose first step runs at once. `owner` groups the jobs of
  // one user of the pool (any address; compared only). kErrJobPoolFull
  // when max_jobs jobs are there already, kErrJobPoolStopped once the pool
  // stopped; `ended` does not run then.
  Status Start(Context ctx, const void* owner, Step step, std::function<void()> ended);
  // Whether Start would be refused for max_jobs now.
  bool Full() const;
  size_t Jobs() const;
  const Options& options() const { return options_; }

  // Ends every job (steps that run finish first; no further step runs),
  // runs their `ended`, joins the threads. Later Starts fail. Safe to call
  // more than once.
  void Stop();

 private:
  struct Job {
    Context ctx;
    const void* owner = nullptr;
    Step step;
    std::function<void()> ended;
    Clock::time_point due{};
    bool running = false;
    Context::Registration woken;  // wakes the threads when ctx ends
  };
  void Work();
  // The next job to run now (owner below its share), or where to wait.
  std::list<Job>::iterator PickLocked(Clock::time_point now, std::optional<Clock::time_point>& wake);
  // Takes the jobs whose context ended while they waited out of the list.
  void TakeEndedLocked(std::vector<Job>& out);
  static void Finish(std::vector<Job>& jobs);

  log::Logger logger_;
  const Options options_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::list<Job> jobs_;                       // guarded by mu_
  std::map<const void*, unsigned> running_;   // steps running per owner; guarded by mu_
  bool stopping_ = false;                     // guarded by mu_
  std::vector<std::thread> threads_;          // started with the first job
};

}  // namespace zevu::core

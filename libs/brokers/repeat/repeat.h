// Repeated sends: a message sent `count` times, the first send made by the
// request itself and the rest by a job that outlives the request. Every
// broker family that offers "iteration" and "interval" on a send uses this
// one runner.
//
//   // registration (family.h): one runner for the family, supervised by
//   // the wiring's task group, its jobs on the wiring's job pool.
//   auto runner = repeat::StartFamilyRunner(w, logger, {.task = "redis repeated sends"});
//
//   // a send:
//   ZEVU_RETURN_IF_ERROR(repeat::CheckIterations(msg.iteration));   // before anything is sent
//   if (count > 1) ZEVU_RETURN_IF_ERROR(runner->CheckRoom());        // a clear refusal, nothing sent
//   ... the first send ...
//   if (count > 1) runner->Start(ctx, {.broker = name, .destination = stream + "/" + group,
//                                      .count = count, .pause = repeat::PauseFor(msg.interval),
//                                      .send = [..](const Context& c) { return SendOnce(c); },
//                                      .broker_present = [..] { return storage->Has(name); }});
//
// A job sends count − 1 more times, waiting `pause` before each send. It
// stops:
//   - after its last send, or at its first failing send: one notice
//     (MESSAGES_SENT with the count, or MESSAGES_FAILED with the error);
//   - when its broker is no longer registered (asked before every send and
//     at least every kPresenceCheck during a pause): the failure notice
//     naming kErrBrokerRemoved;
//   - when the runner stops (the backend shuts down): at once, no notice.
// A job with skip_failures goes on past a failing send instead (its notice
// then names the last failure); a failure wrapping kErrBrokerRemoved still
// ends it. A runner with an empty Notifier ends its jobs without a notice.
//
// Bounds: a job sends at most Limits::max_iterations times; a runner (a
// family) runs at most Limits::max_jobs jobs at once, and every runner of a
// job pool (core::JobPool, the process's one) at most the pool's
// max_jobs together. Past either, Start and CheckRoom fail with
// kErrTooManyJobs, a text that says which bound was met; the families
// answer it 429.
//
// Threads: a job holds no thread while it waits between sends: its sends
// run as steps on the job pool's few threads. Start, CheckRoom, Full,
// Active and WaitIdle from any thread; Run on the one supervising task.
// Spawn tasks (a family's listens) run on a thread each.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/duration/dispatch_notice.h"
#include "libs/common/log/log.h"

namespace zevu::core {
class JobPool;  // libs/core/jobs.h
}

namespace zevu::repeat {

// The most sends one request may ask for.
inline constexpr int64_t kMaxIterations = 10000;
// Repeated sends running at once in one family (all families together:
// the job pool's bound, core::kMaxBackgroundJobs in the application).
inline constexpr size_t kMaxJobsPerFamily = 32;
// How often a job asks whether its broker is still registered while it
// waits out a longer pause.
inline constexpr std::chrono::milliseconds kPresenceCheck{250};

inline constexpr Sentinel kErrTooManyIterations{"too many iterations"};
inline constexpr Sentinel kErrBrokerRemoved{"broker removed"};
inline constexpr Sentinel kErrStopped{"repeated sends stopped"};
inline constexpr Sentinel kErrTooManyJobs{"too many repeated sends running"};
// What the families answer a kErrTooManyJobs refusal with: a validation
// error of this status (Too Many Requests) and the refusal's text.
inline constexpr int kTooManyJobsStatus = 429;

// An iteration count a send accepts: none, or at most `max` (0 and negative
// counts mean one send). The error names the field "iteration".
Status CheckIterations(std::optional<int64_t> iteration, int64_t max = kMaxIterations);

// The pause between sends: ParseFlexibleInterval of `interval`; a text it
// refuses (calendar units, unreadable) gives no pause.
std::chrono::nanoseconds PauseFor(const std::optional<std::string>& interval);

struct Job {
  std::string broker{};       // the broker's name, for the notice
  std::string destination{};  // the notice's path (stream "/" group, subject …)
  int64_t count = 0;          // sends in all, the request's own first send included
  std::chrono::nanoseconds pause{};
  // One more send under the job's context (the caller's user, cancelled
  // when the runner stops).
  std::function<Status(const Context&)> send{};
  // Whether the broker is still registered; empty: always.
  std::function<bool()> broker_present{};
  // A failing send is skipped and the job goes on, unless its error wraps
  // kErrBrokerRemoved (the send found its broker gone or unusable).
  bool skip_failures = false;
};

// What one runner accepts.
struct Limits {
  int64_t max_iterations = kMaxIterations;  // the count of one job
  size_t max_jobs = kMaxJobsPerFamily;      // jobs (not Spawn tasks) running at once; 0: no bound
};

// Tells the user how a job ended (see DispatchNotifier).
using Notifier = std::function<void(const Context& ctx, std::string_view broker, std::string_view path, int64_t count,
                                    const std::optional<Error>& error)>;

// The notifier of the repeated-send notice over the user and notification
// services' adapters (duration::NotifyMessageDispatchResult). Either may be
// null: no notice then. A notice that cannot be delivered is a warning on
// `logger`.
template <class User>
Notifier DispatchNotifier(std::shared_ptr<duration::notificationUserGetter<User>> users,
                          std::shared_ptr<duration::notificationSender<User>> sender, log::Logger logger) {
  return [users = std::move(users), sender = std::move(sender), logger = std::move(logger)](
             const Context& ctx, std::string_view broker, std::string_view path, int64_t count,
             const std::optional<Error>& error) {
    duration::NotifyMessageDispatchResult<User>(ctx, users.get(), sender.get(), &logger, broker, path, count, error);
  };
}

// The wait a job makes for a pause (of at most kPresenceCheck) before its
// next step: the pause itself unless a test gives the runner another.
using Pause = std::function<std::chrono::nanoseconds(std::chrono::nanoseconds pause)>;

class Runner {
 public:
  // An empty `notify`: jobs end without a notice. `pool` runs the jobs'
  // steps and bounds them together with other runners' (null: a pool of
  // the runner's own, bounded by core::kMaxBackgroundJobs).
  explicit Runner(Notifier notify, log::Logger logger, Pause pause = {}, Limits limits = {},
                  std::shared_ptr<core::JobPool> pool = nullptr);
  // Stops and waits for every job and Spawn task still running.
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Supervises until `ctx` ends: joins the threads of finished Spawn tasks
  // as they end; then ends every job (no notice) and Spawn task and waits
  // for them. Jobs are accepted from the call on; after it returns none
  // are.
  void Run(const Context& ctx);

  // Starts the job's count − 1 further sends; `caller` gives the acting
  // user (its call context and user id are kept, its cancellation and
  // deadline are not). Fails with kErrStopped when the runner does not run,
  // with kErrTooManyIterations beyond max_iterations, with kErrTooManyJobs
  // past the runner's or the pool's bound; a count of 1 or less does
  // nothing.
  Status Start(const Context& caller, Job job);
  // kErrTooManyJobs (as Start words it) when Start would be refused for a
  // bound now; checked before a request makes its own first send, so that
  // the refusal comes before anything is sent. (A runner that does not run
  // is Start's to report.)
  Status CheckRoom() const;
  bool Full() const { return !CheckRoom().has_value(); }
  const Limits& limits() const { return limits_; }

  // Runs `fn` on a thread of its own with a context that ends when the
  // runner stops, supervised and joined (a family's listen tasks). `fn`
  // must return soon after its context ends. kErrStopped when the runner
  // does not run.
  Status Spawn(std::function<void(const Context&)> fn);

  // Whether Run runs (jobs are accepted).
  bool Running() const;
  // Jobs and Spawn tasks still running.
  size_t Active() const;
  // Waits until no job or Spawn task runs, or `ctx` ends (false then). For
  // tests.
  bool WaitIdle(const Context& ctx) const;

 private:
  struct Worker {
    std::thread thread;
    bool finished = false;
  };
  struct State;
  Status CheckRoomLocked() const;
  void ReapLocked(std::unique_lock<std::mutex>& lock);
  void JobEnded();

  Notifier notify_;
  log::Logger logger_;
  Pause pause_;
  const Limits limits_;
  std::shared_ptr<core::JobPool> pool_;

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::optional<Context> ctx_;  // while Run runs; guarded by mu_
  std::list<Worker> workers_;   // Spawn tasks; guarded by mu_
  size_t jobs_ = 0;             // guarded by mu_
  size_t tasks_ = 0;            // Spawn tasks not finished; guarded by mu_
};

}  // namespace zevu::repeat

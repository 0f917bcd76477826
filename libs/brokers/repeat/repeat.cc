#include "libs/brokers/repeat/repeat.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "libs/common/auth/call_context.h"
#include "libs/common/base/threads.h"
#include "libs/common/duration/iso8601.h"
#include "libs/core/jobs.h"

namespace zevu::repeat {

Status CheckIterations(std::optional<int64_t> iteration, int64_t max) {
  if (iteration.has_value() && *iteration > max) {
    return Fail(Error("iteration must be at most " + std::to_string(max), Error(kErrTooManyIterations)));
  }
  return {};
}

std::chrono::nanoseconds PauseFor(const std::optional<std::string>& interval) {
  auto pause = duration::ParseFlexibleInterval(interval ? std::optional<std::string_view>(*interval) : std::nullopt);
  if (!pause) return std::chrono::nanoseconds(0);
  return *pause;
}

// What one job keeps between its steps.
struct Runner::State {
  Job job;
  int64_t sent = 1;                  // the request's own send counts
  std::chrono::nanoseconds left{};   // of the pause before the next send
  std::optional<Error> skipped;      // the last failure a skip_failures job went past
};

Runner::Runner(Notifier notify, log::Logger logger, Pause pause, Limits limits, std::shared_ptr<core::JobPool> pool)
    : notify_(std::move(notify)),
      logger_(std::move(logger)),
      pause_(std::move(pause)),
      limits_(limits),
      pool_(std::move(pool)) {
  if (!pause_) pause_ = [](std::chrono::nanoseconds d) { return d; };
  if (!pool_) pool_ = std::make_shared<core::JobPool>(logger_, core::JobPool::Options{});
}

Runner::~Runner() {
  std::list<Worker> left;
  {
    std::unique_lock lock(mu_);
    if (ctx_) ctx_->Cancel();
    // The jobs' contexts are children of the one just cancelled: the pool
    // ends them at once.
    changed_.wait(lock, [&] { return jobs_ == 0; });
    left.swap(workers_);
  }
  for (auto& w : left) {
    if (w.thread.joinable()) w.thread.join();
  }
}

void Runner::Run(const Context& ctx) {
  Context run = ctx.WithCancel();
  std::unique_lock lock(mu_);
  ctx_ = run;
  for (;;) {
    bool ended = !run.Wait(lock, changed_, [&] {
      return std::any_of(workers_.begin(), workers_.end(), [](const Worker& w) { return w.finished; });
    });
    ReapLocked(lock);
    if (ended) break;
  }
  // No job is accepted from here on; the waiting ones end at once and the
  // running ones after their send (children of `run`), without a notice.
  ctx_.reset();
  run.Cancel();
  const size_t jobs = jobs_;
  changed_.wait(lock, [&] { return jobs_ == 0; });
  std::list<Worker> left;
  left.swap(workers_);
  lock.unlock();
  for (auto& w : left) {
    if (w.thread.joinable()) w.thread.join();
  }
  logger_.Debug("repeated sends stopped", {log::F("jobs", static_cast<int64_t>(jobs)),
                                           log::F("tasks", static_cast<int64_t>(left.size()))});
}

void Runner::ReapLocked(std::unique_lock<std::mutex>& lock) {
  std::vector<std::thread> done;
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->finished) {
      done.push_back(std::move(it->thread));
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
  if (done.empty()) return;
  // A finished worker only returns after marking itself: joining is short,
  // and done without the lock so that other workers can mark themselves.
  lock.unlock();
  for (auto& t : done) {
    if (t.joinable()) t.join();
  }
  lock.lock();
}

Status Runner::CheckRoomLocked() const {
  if (limits_.max_jobs > 0 && jobs_ >= limits_.max_jobs) {
    return Fail(Error(std::to_string(limits_.max_jobs) + " repeated sends of this broker family are running already",
                      Error(kErrTooManyJobs)));
  }
  if (pool_->Full()) {
    return Fail(Error(std::to_string(pool_->options().max_jobs) + " repeated sends are running already",
                      Error(kErrTooManyJobs)));
  }
  return {};
}

Status Runner::CheckRoom() const {
  std::lock_guard lock(mu_);
  return CheckRoomLocked();
}

void Runner::JobEnded() {
  std::lock_guard lock(mu_);
  --jobs_;
  changed_.notify_all();
}

Status Runner::Start(const Context& caller, Job job) {
  ZEVU_RETURN_IF_ERROR(CheckIterations(job.count, limits_.max_iterations));
  if (job.count <= 1) return {};
  std::optional<auth::CallContext> cc;
  if (const auth::CallContext* c = auth::CallContextFrom(caller)) cc = *c;
  std::optional<int64_t> user = auth::UserIDFromContext(caller);
  auto state = std::make_shared<State>();
  state->left = std::max(job.pause, std::chrono::nanoseconds(0));
  state->job = std::move(job);

  std::lock_guard lock(mu_);
  if (!ctx_) return Fail(Error(kErrStopped));
  ZEVU_RETURN_IF_ERROR(CheckRoomLocked());
  Context ctx = ctx_->WithCancel();
  if (cc) ctx = auth::WithCallContext(ctx, *cc);
  if (user) ctx = auth::WithUserID(ctx, *user);
  // One step: the presence check, then either a piece of the pause or the
  // next send; the wait until the next step is the answer.
  // The step holds the job's one share of its state (the send may own a
  // share of this runner): it goes with the step, before the job's end.
  auto step = [this, state = std::move(state)](const Context& c) -> std::optional<core::JobPool::Clock::duration> {
    State& s = *state;
    const Job& j = s.job;
    auto finish = [&](std::optional<Error> failure) -> std::optional<core::JobPool::Clock::duration> {
      if (!failure) failure = std::move(s.skipped);
      if (notify_) notify_(c, j.broker, j.destination, j.count, failure);
      return std::nullopt;
    };
    for (;;) {
      if (j.broker_present && !j.broker_present()) {
        return finish(Error("broker " + j.broker + " is no longer registered", Error(kErrBrokerRemoved)));
      }
      if (s.left > std::chrono::nanoseconds(0)) {
        auto piece = std::min<std::chrono::nanoseconds>(s.left, kPresenceCheck);
        s.left -= piece;
        return pause_(piece);
      }
      if (c.Done()) return std::nullopt;  // the runner stops: no notice
      if (auto st = j.send(c); !st) {
        if (c.Done()) return std::nullopt;
        if (!j.skip_failures || st.error().Is(kErrBrokerRemoved)) return finish(st.error());
        s.skipped = st.error();
      }
      if (++s.sent >= j.count) return finish(std::nullopt);
      s.left = std::max(j.pause, std::chrono::nanoseconds(0));
    }
  };
  if (auto st = pool_->Start(ctx, this, std::move(step), [this] { JobEnded(); }); !st) {
    if (st.error().Is(core::kErrJobPoolFull)) {
      return Fail(Error(std::to_string(pool_->options().max_jobs) + " repeated sends are running already",
                        Error(kErrTooManyJobs)));
    }
    return Fail(Error(kErrStopped));
  }
  ++jobs_;
  return {};
}

Status Runner::Spawn(std::function<void(const Context&)> fn) {
  std::lock_guard lock(mu_);
  if (!ctx_) return Fail(Error(kErrStopped));
  Context ctx = ctx_->WithCancel();
  auto it = workers_.emplace(workers_.end());
  auto started = StartThread("family task", [this, ctx, fn = std::move(fn), it] {
    try {
      fn(ctx);
    } catch (const std::exception& e) {
      logger_.Error("background send task failed", {log::F("error", e.what())});
    } catch (...) {
      logger_.Error("background send task failed");
    }
    std::lock_guard done(mu_);
    it->finished = true;
    --tasks_;
    changed_.notify_all();
  });
  if (!started) {
    // This task alone is refused; the runner goes on.
    workers_.erase(it);
    return Fail(started.error());
  }
  it->thread = std::move(*started);
  ++tasks_;
  return {};
}

bool Runner::Running() const {
  std::lock_guard lock(mu_);
  return ctx_.has_value();
}

size_t Runner::Active() const {
  std::lock_guard lock(mu_);
  return jobs_ + tasks_;
}

bool Runner::WaitIdle(const Context& ctx) const {
  std::unique_lock lock(mu_);
  return ctx.Wait(lock, changed_, [&] { return jobs_ == 0 && tasks_ == 0; });
}

}  // namespace zevu::repeat

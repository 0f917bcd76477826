#include "libs/brokers/repeat/repeat.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "libs/common/auth/call_context.h"
#include "libs/common/duration/iso8601.h"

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

Runner::Runner(Notifier notify, log::Logger logger, Sleep sleep, Limits limits)
    : notify_(std::move(notify)), logger_(std::move(logger)), sleep_(std::move(sleep)), limits_(limits) {
  if (!sleep_) sleep_ = [](const Context& ctx, std::chrono::nanoseconds d) { return ctx.SleepFor(d); };
}

Runner::~Runner() {
  std::list<Worker> left;
  {
    std::lock_guard lock(mu_);
    if (ctx_) ctx_->Cancel();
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
  // No job is accepted from here on; the running ones see their context
  // end (children of `run`) and return without a notice.
  ctx_.reset();
  run.Cancel();
  std::list<Worker> left;
  left.swap(workers_);
  lock.unlock();
  for (auto& w : left) {
    if (w.thread.joinable()) w.thread.join();
  }
  logger_.Debug("repeated sends stopped", {log::F("jobs", static_cast<int64_t>(left.size()))});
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

Status Runner::Start(const Context& caller, Job job) {
  ZEVU_RETURN_IF_ERROR(CheckIterations(job.count, limits_.max_iterations));
  if (job.count <= 1) return {};
  std::optional<auth::CallContext> cc;
  if (const auth::CallContext* c = auth::CallContextFrom(caller)) cc = *c;
  std::optional<int64_t> user = auth::UserIDFromContext(caller);
  std::lock_guard lock(mu_);
  return SpawnLocked(
      [this, cc = std::move(cc), user, job = std::move(job)](const Context& task) {
        Context ctx = task;
        if (cc) ctx = auth::WithCallContext(ctx, *cc);
        if (user) ctx = auth::WithUserID(ctx, *user);
        Execute(ctx, job);
      },
      true);
}

bool Runner::Full() const {
  std::lock_guard lock(mu_);
  return limits_.max_jobs > 0 && jobs_ >= limits_.max_jobs;
}

Status Runner::Spawn(std::function<void(const Context&)> fn) {
  std::lock_guard lock(mu_);
  return SpawnLocked(std::move(fn), false);
}

Status Runner::SpawnLocked(std::function<void(const Context&)> fn, bool job) {
  if (!ctx_) return Fail(Error(kErrStopped));
  if (job && limits_.max_jobs > 0 && jobs_ >= limits_.max_jobs) {
    return Fail(
        Error(std::to_string(limits_.max_jobs) + " repeated sends are running already", Error(kErrTooManyJobs)));
  }
  Context ctx = ctx_->WithCancel();
  auto it = workers_.emplace(workers_.end());
  it->job = job;
  ++active_;
  if (job) ++jobs_;
  it->thread = std::thread([this, ctx, fn = std::move(fn), it] {
    try {
      fn(ctx);
    } catch (const std::exception& e) {
      logger_.Error("background send task failed", {log::F("error", e.what())});
    } catch (...) {
      logger_.Error("background send task failed");
    }
    std::lock_guard done(mu_);
    it->finished = true;
    --active_;
    if (it->job) --jobs_;
    changed_.notify_all();
  });
  return {};
}

void Runner::Execute(const Context& ctx, const Job& job) {
  auto present = [&] { return !job.broker_present || job.broker_present(); };
  auto removed = [&] { return Error("broker " + job.broker + " is no longer registered", Error(kErrBrokerRemoved)); };
  std::optional<Error> failure;
  std::optional<Error> skipped;  // the last failure a skip_failures job went past
  for (int64_t sent = 1; sent < job.count && !failure; ++sent) {
    // The pause, in steps short enough to notice a removed broker soon.
    auto left = std::max(job.pause, std::chrono::nanoseconds(0));
    for (;;) {
      if (!present()) {
        failure = removed();
        break;
      }
      if (left <= std::chrono::nanoseconds(0)) break;
      auto step = std::min<std::chrono::nanoseconds>(left, kPresenceCheck);
      if (!sleep_(ctx, step)) return;  // the runner stops: no notice
      left -= step;
    }
    if (failure) break;
    if (ctx.Done()) return;
    if (auto st = job.send(ctx); !st) {
      if (ctx.Done()) return;
      if (job.skip_failures && !st.error().Is(kErrBrokerRemoved)) {
        skipped = st.error();
        continue;
      }
      failure = st.error();
    }
  }
  if (!failure) failure = std::move(skipped);
  if (notify_) notify_(ctx, job.broker, job.destination, job.count, failure);
}

bool Runner::Running() const {
  std::lock_guard lock(mu_);
  return ctx_.has_value();
}

size_t Runner::Active() const {
  std::lock_guard lock(mu_);
  return active_;
}

bool Runner::WaitIdle(const Context& ctx) const {
  std::unique_lock lock(mu_);
  return ctx.Wait(lock, changed_, [&] { return active_ == 0; });
}

}  // namespace zevu::repeat

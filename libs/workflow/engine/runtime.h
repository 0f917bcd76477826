// Where the runs of the engine run: a few worker threads that carry every
// run's coroutines (co.h) on, and a bounded pool of step threads for the
// work that blocks a thread (a step executor's call to a peer, a store
// write). Nothing takes a thread per run or per branch: a branch waiting
// on a timer holds a deadline of its context, one waiting for a step
// thread or a snapshot write holds a place in a queue.
//
//   auto rt = std::make_shared<Runtime>(Runtime::Options{});
//   if (!rt->ok()) return Fail(rt->error());
//   Result<int> r = co_await rt->Blocking(ctx, [&] { return executor.Execute(call); });
//   Status waited = co_await rt->Sleep(ctx, 10s);
//
// Bounds. At most Options::step_threads step threads exist at once
// (started when work waits and none is idle, ended after
// Options::step_idle without work); work beyond them waits in order.
// Options::workers workers run the coroutines. Branches of all runs
// together are counted (TakeBranches): a fork past Options::max_branches
// is refused by the walk with a clear error, as a fork past its run's own
// bound is.
//
// A thread that cannot be made fails the one piece of work that needed it
// (Blocking answers "start thread scenario step: …"), never the runtime;
// work already queued goes on on the threads there are.
//
// Threads: every member may be called from any thread. The destructor
// joins every thread; no run may still be under way then.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/base/thread_annotations.h"
#include "libs/workflow/engine/co.h"

namespace zevu::workflow::engine {

class Runtime final : public co::Scheduler {
 public:
  struct Options {
    // Threads that run the coroutines (0: two, or a quarter of the cores
    // when that is more, at most eight).
    int workers = 0;
    // Step threads at most, and how long an idle one stays.
    int step_threads = 32;
    std::chrono::milliseconds step_idle{5000};
    // Branches of all runs walking at once.
    int max_branches = 100000;
  };
  explicit Runtime(Options options);
  ~Runtime() override;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Whether the workers started; error() says why not (no run can start).
  bool ok() const { return !workers_.empty(); }
  const Error& error() const { return *start_error_; }

  void Post(std::coroutine_handle<> h) override;

  // Runs `job` on a step thread. Fails only when no step thread exists and
  // none can be made; the job then does not run.
  Status Submit(std::function<void()> job);

  // co_await Blocking(fn): runs fn() on a step thread and continues with
  // what it returned (a Status or a Result), or with the failure to start a
  // thread for it.
  template <class F>
  auto Blocking(F fn);
  // The same, and should `ctx` end while fn has not begun, fn never runs
  // and the wait ends at once with ctx's error.
  template <class F>
  auto Blocking(const Context& ctx, F fn);

  // co_await Sleep(ctx, d): Status, after `d` or with ctx's error once it
  // ends first. Holds no thread meanwhile.
  auto Sleep(const Context& ctx, Context::Clock::duration d);

  // co_await Callback<T>(start): calls start(done) and continues with the
  // T that `done` is called with, once, from any thread (an operation that
  // reports its own end).
  template <class T, class F>
  auto Callback(F start);

  // Counts `n` more branches walking; false (nothing counted) when that
  // would pass Options::max_branches.
  bool TakeBranches(int n);
  void ReleaseBranches(int n);
  int branches() const { return branches_.load(); }
  const Options& options() const { return options_; }

  // Threads of the runtime now: workers and step threads.
  int threads() const;

 public:
  struct Wait;

 private:
  template <class R>
  struct BlockingAwait;
  struct SleepAwait;

  void WorkerLoop();
  void StepLoop();

  const Options options_;
  std::optional<Error> start_error_;

  Mutex work_mu_;
  std::condition_variable work_cv_;
  std::deque<std::coroutine_handle<>> ready_ GUARDED_BY(work_mu_);
  bool stopping_ GUARDED_BY(work_mu_) = false;
  std::vector<std::thread> workers_;  // made by the constructor, joined by the destructor

  mutable Mutex step_mu_;
  std::condition_variable step_cv_, step_ended_cv_;
  std::deque<std::function<void()>> jobs_ GUARDED_BY(step_mu_);
  bool steps_stopping_ GUARDED_BY(step_mu_) = false;
  int step_threads_ GUARDED_BY(step_mu_) = 0;               // alive
  int step_idle_ GUARDED_BY(step_mu_) = 0;                  // waiting for a job
  std::vector<std::thread> step_done_ GUARDED_BY(step_mu_);  // ended, to be joined
  std::vector<std::pair<std::uint64_t, std::thread>> steps_ GUARDED_BY(step_mu_);
  std::uint64_t next_step_ GUARDED_BY(step_mu_) = 0;

  std::atomic<int> branches_{0};
};

// ---- the awaitables ---------------------------------------------------------

// What a wait shares between the coroutine and whoever ends it: the
// coroutine is resumed once both the waiting is set up (arm 1) and it has
// ended (arm 2), whichever comes last.
struct Runtime::Wait {
  Runtime* rt = nullptr;
  std::coroutine_handle<> h;
  std::atomic<int> arms{0};
  std::atomic<int> state{0};  // 0 waiting, 1 taken by the work, 2 ended by the context
  Context::Registration on_done;
  void Arm() {
    if (arms.fetch_add(1) == 1) rt->Post(h);
  }
};

template <class R>
struct Runtime::BlockingAwait {
  Runtime* rt;
  const Context* ctx;  // null: no early end
  std::function<R()> fn;
  std::shared_ptr<Wait> w{};
  std::shared_ptr<std::optional<R>> out = std::make_shared<std::optional<R>>();

  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> h) {
    w = std::make_shared<Wait>();
    w->rt = rt;
    w->h = h;
    Status submitted = rt->Submit([w = w, out = out, fn = std::move(fn)] {
      int waiting = 0;
      if (!w->state.compare_exchange_strong(waiting, 1)) return;  // the context ended first
      try {
        out->emplace(fn());
      } catch (...) {
        out->emplace(std::unexpected(co::Caught("scenario step")));
      }
      w->Arm();
    });
    if (!submitted) {
      out->emplace(std::unexpected(submitted.error()));
      return false;
    }
    if (ctx != nullptr) {
      Wait* raw = w.get();
      w->on_done = ctx->OnDone([raw] {
        int waiting = 0;
        if (raw->state.compare_exchange_strong(waiting, 2)) raw->Arm();
      });
    }
    w->Arm();
    return true;
  }
  R await_resume() {
    if (w) w->on_done.Reset();
    if (w && w->state.load() == 2) return std::unexpected(ctx->Err().value_or(Error(kErrCanceled)));
    return std::move(**out);
  }
};

template <class F>
auto Runtime::Blocking(F fn) {
  using R = std::invoke_result_t<F>;
  return BlockingAwait<R>{this, nullptr, std::function<R()>(std::move(fn))};
}

template <class F>
auto Runtime::Blocking(const Context& ctx, F fn) {
  using R = std::invoke_result_t<F>;
  return BlockingAwait<R>{this, &ctx, std::function<R()>(std::move(fn))};
}

struct Runtime::SleepAwait {
  Runtime* rt;
  const Context& ctx;
  Context::Clock::duration d;
  std::shared_ptr<Wait> w{};
  Context timer{Context::Background()};

  bool await_ready() const { return d.count() <= 0 || ctx.Done(); }
  void await_suspend(std::coroutine_handle<> h) {
    w = std::make_shared<Wait>();
    w->rt = rt;
    w->h = h;
    timer = ctx.WithTimeout(d);
    Wait* raw = w.get();
    // Ends at the deadline, or with the run's context.
    w->on_done = timer.OnDone([raw] { raw->Arm(); });
    w->Arm();
  }
  Status await_resume() {
    if (w) w->on_done.Reset();
    if (std::optional<Error> e = ctx.Err()) return std::unexpected(*e);
    return {};
  }
};

inline auto Runtime::Sleep(const Context& ctx, Context::Clock::duration d) { return SleepAwait{this, ctx, d}; }

template <class T, class F>
auto Runtime::Callback(F start) {
  struct Await {
    Runtime* rt;
    F start;
    std::shared_ptr<Wait> w{};
    std::shared_ptr<std::optional<T>> out = std::make_shared<std::optional<T>>();
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      w = std::make_shared<Wait>();
      w->rt = rt;
      w->h = h;
      std::function<void(T)> done = [w = w, out = out](T v) {
        out->emplace(std::move(v));
        w->Arm();
      };
      try {
        start(std::move(done));
      } catch (...) {
        if (!out->has_value()) {
          out->emplace(std::unexpected(co::Caught("scenario step")));
          w->Arm();
        }
      }
      w->Arm();
    }
    T await_resume() { return std::move(**out); }
  };
  return Await{this, std::move(start)};
}

}  // namespace zevu::workflow::engine

// What coroutines of the engine wait on besides time and steps: a count of
// tasks to reach zero (the branches of a fork), and a lock taken in turn
// (a scenario's run lock). A waiter holds no thread; it is resumed on the
// runtime's workers.
#pragma once

#include <coroutine>
#include <list>
#include <memory>
#include <mutex>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/workflow/engine/runtime.h"
#include "libs/common/base/thread_annotations.h"

namespace zevu::workflow::engine {

// Tasks running, and one coroutine waiting for none to be left.
class TaskCount {
 public:
  explicit TaskCount(co::Scheduler& s) : s_(s) {}
  void Add() {
    MutexLock lock(mu_);
    ++n_;
  }
  void Done() {
    std::coroutine_handle<> waiter;
    {
      MutexLock lock(mu_);
      if (--n_ == 0) waiter = std::exchange(waiter_, {});
    }
    if (waiter) s_.Post(waiter);
  }
  // co_await count.Zero(): continues once every task added has ended.
  auto Zero() {
    struct Await {
      TaskCount* c;
      bool await_ready() {
        MutexLock lock(c->mu_);
        return c->n_ == 0;
      }
      bool await_suspend(std::coroutine_handle<> h) {
        MutexLock lock(c->mu_);
        if (c->n_ == 0) return false;
        c->waiter_ = h;
        return true;
      }
      void await_resume() const noexcept {}
    };
    return Await{this};
  }

 private:
  co::Scheduler& s_;
  Mutex mu_;
  int n_ GUARDED_BY(mu_) = 0;
  std::coroutine_handle<> waiter_ GUARDED_BY(mu_);
};

// A lock its holders take one after the other, in the order they asked; a
// waiter whose context ends gives up at once with the context's error.
class TurnLock {
 public:
  explicit TurnLock(Runtime& rt) : rt_(rt) {}

  // co_await lock.Acquire(ctx): Status; held on success until Release.
  auto Acquire(const Context& ctx) {
    struct Await {
      TurnLock* l;
      const Context& ctx;
      std::shared_ptr<Runtime::Wait> w{};
      bool got = false;
      bool await_ready() {
        if (ctx.Done()) return true;
        MutexLock lock(l->mu_);
        if (l->held_) return false;
        l->held_ = true;
        got = true;
        return true;
      }
      bool await_suspend(std::coroutine_handle<> h) {
        w = std::make_shared<Runtime::Wait>();
        w->rt = &l->rt_;
        w->h = h;
        {
          MutexLock lock(l->mu_);
          if (!l->held_) {
            l->held_ = true;
            got = true;
            return false;
          }
          l->waiters_.push_back(w);
        }
        Runtime::Wait* raw = w.get();
        TurnLock* lock = l;
        w->on_done = ctx.OnDone([raw, lock] {
          int waiting = 0;
          if (!raw->state.compare_exchange_strong(waiting, 2)) return;
          {
            MutexLock g(lock->mu_);
            lock->waiters_.remove_if([raw](const std::shared_ptr<Runtime::Wait>& x) { return x.get() == raw; });
          }
          raw->Arm();
        });
        w->Arm();
        return true;
      }
      Status await_resume() {
        if (got) return {};
        if (!w) return std::unexpected(ctx.Err().value_or(Error(kErrCanceled)));
        w->on_done.Reset();
        if (w->state.load() == 1) return {};
        return std::unexpected(ctx.Err().value_or(Error(kErrCanceled)));
      }
    };
    return Await{this, ctx};
  }

  // Hands the lock to the next waiter, or frees it.
  void Release() {
    for (;;) {
      std::shared_ptr<Runtime::Wait> next;
      {
        MutexLock lock(mu_);
        if (waiters_.empty()) {
          held_ = false;
          return;
        }
        next = std::move(waiters_.front());
        waiters_.pop_front();
      }
      int waiting = 0;
      if (next->state.compare_exchange_strong(waiting, 1)) {
        next->Arm();
        return;
      }
      // That waiter gave up meanwhile: the next one.
    }
  }

 private:
  Runtime& rt_;
  Mutex mu_;
  bool held_ GUARDED_BY(mu_) = false;
  std::list<std::shared_ptr<Runtime::Wait>> waiters_ GUARDED_BY(mu_);
};

}  // namespace zevu::workflow::engine

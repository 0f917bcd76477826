// Coroutines of the engine: how a run's walk waits without holding a
// thread. A branch that waits on a timer, on a step running elsewhere, on
// its snapshot being written or on its turn is a suspended coroutine (a
// few hundred bytes), never a blocked thread.
//
//   co::Task<Status> Branch(Runtime& rt, const Context& ctx) {
//     ZEVU_CO_RETURN_IF_ERROR(co_await rt.Sleep(ctx, 10s));
//     Result<int> sent = co_await rt.Blocking(ctx, [&] { return step.Execute(call); });
//     co_return Status{};
//   }
//   co::Spawn(rt, Branch(rt, ctx), [](Status s) { … });  // runs on the runtime's workers
//
// A Task starts when it is awaited and hands its value to the awaiting
// coroutine directly (symmetric transfer: a long chain of tasks that end
// at once does not grow the stack). What a coroutine is given by reference
// must outlive it: the awaiting coroutine's frame does, as long as it
// awaits the task at once. An exception thrown inside a task reaches the
// one that awaits it; Spawn turns it into an error.
//
// Where a coroutine runs after it waited: on one of the runtime's workers
// (runtime.h), whatever thread ended the wait.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "libs/common/base/error.h"

// ZEVU_CO_RETURN_IF_ERROR(expr): co_returns the error of a failed
// Status/Result, inside a coroutine.
#define ZEVU_CO_RETURN_IF_ERROR(expr)                                                  \
  do {                                                                                 \
    auto&& zevu_co_r_ = (expr);                                                        \
    if (!zevu_co_r_.has_value()) co_return ::std::unexpected(std::move(zevu_co_r_).error()); \
  } while (0)

// ZEVU_CO_ASSIGN_OR_RETURN(lhs, expr): lhs = *expr, or co_returns its error.
#define ZEVU_CO_ASSIGN_OR_RETURN(lhs, expr) \
  ZEVU_CO_ASSIGN_OR_RETURN_IMPL_(ZEVU_CONCAT_(zevu_co_r_, __LINE__), lhs, expr)
#define ZEVU_CO_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr)                        \
  auto tmp = (expr);                                                          \
  if (!tmp.has_value()) co_return ::std::unexpected(std::move(tmp).error()); \
  lhs = std::move(tmp).value()

namespace zevu::workflow::engine::co {

// Where suspended coroutines are resumed. Post never resumes on the
// calling thread.
class Scheduler {
 public:
  virtual ~Scheduler() = default;
  virtual void Post(std::coroutine_handle<> h) = 0;

  // co_await sched.Schedule(): continues on one of the scheduler's threads.
  auto Schedule() {
    struct Hop {
      Scheduler* s;
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<> h) { s->Post(h); }
      void await_resume() const noexcept {}
    };
    return Hop{this};
  }
};

namespace detail {
template <class T>
struct Value {
  std::optional<T> value;
  template <class U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
  T Take() { return std::move(*value); }
};
template <>
struct Value<void> {
  void return_void() {}
  void Take() {}
};
}  // namespace detail

template <class T = void>
class [[nodiscard]] Task {
 public:
  struct promise_type : detail::Value<T> {  // NOLINT(readability-identifier-naming): the language's name
    std::coroutine_handle<> continuation = std::noop_coroutine();
    std::exception_ptr error;

    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct Final {
      bool await_ready() const noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
        return h.promise().continuation;
      }
      void await_resume() const noexcept {}
    };
    Final final_suspend() noexcept { return {}; }
    void unhandled_exception() { error = std::current_exception(); }
  };

  Task(Task&& other) noexcept : h_(std::exchange(other.h_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (h_) h_.destroy();
      h_ = std::exchange(other.h_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (h_) h_.destroy();
  }

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
    h_.promise().continuation = awaiting;
    return h_;
  }
  T await_resume() {
    if (h_.promise().error) std::rethrow_exception(h_.promise().error);
    return h_.promise().Take();
  }

 private:
  explicit Task(std::coroutine_handle<promise_type> h) : h_(h) {}
  std::coroutine_handle<promise_type> h_;
};

// The text of the exception being handled, as a branch's failure.
inline Error Caught(std::string_view what) {
  try {
    throw;
  } catch (const std::exception& e) {
    return Error(std::string(what) + " panicked: " + e.what());
  } catch (...) {
    return Error(std::string(what) + " panicked");
  }
}

namespace detail {
// A coroutine nobody awaits: it runs to its end and frees itself.
struct Detached {
  struct promise_type {  // NOLINT(readability-identifier-naming): the language's name
    Detached get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
};

template <class T>
Detached Run(Scheduler& s, Task<T> task, std::function<void(T)> done) {
  co_await s.Schedule();
  std::optional<T> out;
  try {
    T got = co_await std::move(task);
    out.emplace(std::move(got));
  } catch (...) {
    out.emplace(std::unexpected(Caught("scenario branch")));
  }
  done(std::move(*out));
}
}  // namespace detail

// Runs `task` on `s` from its start to its end, then calls `done` with what
// it returned (a Status or Result; an exception becomes the error
// "scenario branch panicked: …"). `done` runs on one of the scheduler's
// threads.
template <class T>
void Spawn(Scheduler& s, Task<T> task, std::function<void(T)> done) {
  detail::Run<T>(s, std::move(task), std::move(done));
}

}  // namespace zevu::workflow::engine::co

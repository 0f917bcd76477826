// Context: cancellation, deadline and request-scoped values, passed first by
// const reference to every operation that may block or call outside.
//
// Contexts form a tree. Cancelling a context cancels all of its descendants;
// a child's deadline is never later than its parent's. A context is a cheap
// handle (one shared pointer) and is safe to use from any thread. One
// thread of the process fires every deadline, started with the first one.
//
//   zevu::Context root = zevu::Context::Background().WithCancel();
//   zevu::Context call = root.WithTimeout(std::chrono::seconds(15));
//   if (!call.SleepFor(1s)) return zevu::Fail(*call.Err());
//   root.Cancel();   // ends `call` too
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <typeinfo>

#include "libs/common/base/error.h"

namespace zevu {

inline constexpr Sentinel kErrCanceled{"context canceled"};
inline constexpr Sentinel kErrDeadlineExceeded{"context deadline exceeded"};

struct CancelState;  // context.cc

// A typed key for Context values; compare by address.
template <class T>
struct ContextKey {
  const char* name;
};

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // The root: never cancelled, no deadline, no values.
  static Context Background();

  // A child that can be cancelled with Cancel().
  Context WithCancel() const;
  // A child cancelled (with kErrDeadlineExceeded) at `deadline`, or at the
  // parent's deadline if that is earlier.
  Context WithDeadline(Clock::time_point deadline) const;
  Context WithTimeout(Clock::duration timeout) const;
  // A child carrying `value` under `key`; shares its parent's cancellation.
  // The value lives in the child's own node (one allocation).
  template <class T>
  Context WithValue(const ContextKey<T>& key, T value) const {
    auto node = std::make_shared<ValueNode<T>>(std::move(value));
    node->parent = node_;
    node->cancel = node_->cancel;
    node->key = &key;
    node->value = &node->held;
    return Context(std::move(node));
  }
  // A context with the same values but no cancellation and no deadline.
  Context Detached() const;

  // The value stored under `key` here or in an ancestor, or null.
  template <class T>
  const T* Value(const ContextKey<T>& key) const {
    return static_cast<const T*>(ValueImpl(&key));
  }

  // Cancels this context and all its descendants with `reason` (kErrCanceled
  // by default). Cancelling an already-done context does nothing. A context
  // made by WithValue shares its parent's cancellation; Background cannot
  // be cancelled.
  void Cancel() const;
  void Cancel(Error reason) const;

  // Whether the context has ended (cancelled or past its deadline).
  bool Done() const;
  // Why it ended, or nothing while it runs.
  std::optional<Error> Err() const;
  // The nearest deadline along the chain, if any.
  std::optional<Clock::time_point> Deadline() const;
  // Time left before the deadline (zero when past), or nothing.
  std::optional<Clock::duration> Remaining() const;

  // Registers `fn` to run once when the context ends; runs it at once (on
  // this thread) if it already has. The returned handle unregisters on
  // destruction; `fn` may run on any thread, including the canceller's.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept = default;
    Registration& operator=(Registration&&) noexcept;
    ~Registration();
    void Reset();

   private:
    friend class Context;
    struct Impl;
    std::shared_ptr<Impl> impl_;
  };
  [[nodiscard]] Registration OnDone(std::function<void()> fn) const;

  // Waits on `cv` until `pred()` holds or the context ends. Returns pred().
  template <class Pred>
  bool Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Pred pred) const {
    std::mutex* m = lock.mutex();
    // The wake-up takes the caller's mutex so it cannot slip in between a
    // check of pred() and the wait; it skips that when Done() below runs it
    // on the waiting thread itself, which already holds the mutex.
    const std::thread::id waiter = std::this_thread::get_id();
    for (;;) {
      if (pred()) return true;
      bool ended = false;
      auto reg = Subscribe(
          [m, &cv, waiter] {
            if (std::this_thread::get_id() != waiter) {
              std::lock_guard<std::mutex> g(*m);
            }
            cv.notify_all();
          },
          &ended);
      if (ended) return pred();
      while (!pred() && !Done()) {
        if (auto d = Deadline()) {
          cv.wait_until(lock, *d);
        } else {
          cv.wait(lock);
        }
      }
      // Unregistering waits for a wake-up running on another thread, which
      // may itself be waiting for the caller's mutex: let go of it meanwhile,
      // then look again (the state may have changed in between).
      lock.unlock();
      reg.Reset();
      lock.lock();
      if (pred()) return true;
      if (Done()) return false;
    }
  }
  // Sleeps for `d`; false when the context ended first.
  bool SleepFor(Clock::duration d) const;

  // One link of the tree. A cancellable context's node holds its
  // cancellation state (see context.cc); every other node points to its
  // nearest such ancestor's, which `parent` keeps alive.
  struct Node {
    std::shared_ptr<Node> parent;
    CancelState* cancel = nullptr;  // null: never ends (Background, detached)
    const void* key = nullptr;
    const void* value = nullptr;
  };

 private:
  template <class T>
  struct ValueNode : Node {
    explicit ValueNode(T&& v) : held(std::move(v)) {}
    const T held;
  };

  explicit Context(std::shared_ptr<Node> node) : node_(std::move(node)) {}
  // Like OnDone, but when the context has already ended it sets *ended and
  // does not run `fn`.
  Registration Subscribe(std::function<void()> fn, bool* ended) const;
  const void* ValueImpl(const void* key) const;

  std::shared_ptr<Node> node_;
};

namespace internal {
// How many deadlines the process's deadline timer holds (for tests: a
// context that ends or goes away before its deadline takes its entry out).
size_t PendingDeadlines();
}  // namespace internal

}  // namespace zevu

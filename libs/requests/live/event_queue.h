// The bounded queue through which a live session hands its events (what
// passed on the connection, in either direction) to whoever relays them.
//
//   live::EventQueue<Message> events(64);
//   auto done = service.Connect(ctx, id, request, events);   // the session writes into it
//   while (auto ev = events.Next(*done)) Relay(*ev);          // until the session ended and all was read
//
// Next hands out what is queued before it reports an end, so a reader that
// stops at the done signal still sees the session's final events.
// Safe from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "libs/common/base/context.h"

namespace zevu::live {

template <class T>
class EventQueue {
 public:
  explicit EventQueue(size_t room) : room_(room == 0 ? 1 : room) {}
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Waits for room, then queues `v`: false when the queue is closed or
  // `ctx` ended first (the event is dropped).
  bool Push(const Context& ctx, T v) {
    std::unique_lock<std::mutex> lock(mu_);
    if (!ctx.Wait(lock, changed_, [&] { return closed_ || items_.size() < room_; }) || closed_) return false;
    items_.push_back(std::move(v));
    changed_.notify_all();
    return true;
  }

  // Queues `v` without waiting: false when the queue is full or closed.
  bool TryPush(T v) {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_ || items_.size() >= room_) return false;
    items_.push_back(std::move(v));
    changed_.notify_all();
    return true;
  }

  // The next event, waiting while none is queued. Nothing once the queue is
  // closed and empty, or once `ctx` ended and nothing is queued.
  std::optional<T> Next(const Context& ctx) {
    std::unique_lock<std::mutex> lock(mu_);
    ctx.Wait(lock, changed_, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T v = std::move(items_.front());
    items_.pop_front();
    changed_.notify_all();
    return v;
  }

  // No more events are accepted; those queued stay readable. Wakes every
  // waiting Push (false) and Next.
  void Close() {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    changed_.notify_all();
  }

  bool closed() const {
    std::lock_guard<std::mutex> lock(mu_);
    return closed_;
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(mu_);
    return items_.size();
  }
  size_t room() const { return room_; }

 private:
  const size_t room_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace zevu::live

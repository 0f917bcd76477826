// Listen subscriptions: how a broker family hands the messages that arrive
// on a queue, stream or topic to whoever listens (the scenario engine's read
// steps, live views).
//
// A family's listen operation starts one producer task that receives from
// the broker and returns a `Subscription` to the consumer. `ChanSub` is the
// one implementation every family uses, so every subscription has the same
// bounds: at most 64 undelivered messages and one undelivered error.
//
//   auto sub = std::make_shared<listen::ChanSub>([task_ctx] { task_ctx.Cancel(); return Status{}; });
//   // producer task:
//   Defer end{[&] { sub->CloseMsgs(); }};
//   while (auto m = client.Receive(task_ctx)) {
//     if (!sub->Send(m->body, m->headers)) return;        // closed: stop
//   }
//   if (!task_ctx.Done()) sub->Fail(receive_error);
//   // consumer:
//   for (;;) {
//     auto next = sub->Next(ctx);
//     if (!next) return Fail(next.error());                // failure or ctx end
//     if (!*next) break;                                   // the producer ended
//     Use(**next);
//   }
//   sub->Close();
//
// Threads: one producer calls Send, Fail and CloseMsgs; one consumer calls
// Next; Close may be called by anyone, any number of times, also while Send
// waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"

namespace zevu::listen {

// One received message: its payload as the family received it and its
// headers or properties as text (may be empty).
struct Envelope {
  std::string Body;
  std::unordered_map<std::string, std::string> Headers;
};

// What a family's listen operation returns.
class Subscription {
 public:
  virtual ~Subscription() = default;
  // Waits for what comes next: a message; nullopt once the producer ended
  // and every accepted message was read; the producer's failure as the
  // error; or `ctx`'s own error when it ends first. Messages already
  // accepted are handed out before a failure.
  virtual Result<std::optional<Envelope>> Next(const Context& ctx) = 0;
  // Stops the subscription, without waiting on the broker: the producer
  // releases what it made there (a consumer group, a consumer) on its way
  // out, within the family's own bound and at once when the process stops,
  // so that a closer never hangs on a server that does not answer. The
  // first call returns what closing itself failed with (rarely anything),
  // later ones succeed and do nothing. Messages accepted before it stay
  // readable.
  virtual Status Close() = 0;
};

class ChanSub final : public Subscription {
 public:
  static constexpr size_t kMessageRoom = 64;

  // `close_fn` runs once, on the first Close, after the closed signal (which
  // ends the producer's own waits); it may be empty. It must not wait on the
  // broker: the producer releases what it holds there itself.
  explicit ChanSub(std::function<Status()> close_fn = {});
  ~ChanSub() override;
  ChanSub(const ChanSub&) = delete;
  ChanSub& operator=(const ChanSub&) = delete;

  // ---- producer ----
  // Delivers one message. False at once when the subscription is closed;
  // otherwise waits for room (true) or for Close (false). Never drops a
  // message while it waits.
  bool Send(std::string body, std::unordered_map<std::string, std::string> headers = {});
  // Offers `err` to the error queue without waiting: it is kept if the
  // queue is empty, dropped if it already holds one.
  void Fail(Error err);
  // Tells the consumer that no more messages come. The producer calls it
  // once when it stops (later calls do nothing).
  void CloseMsgs();
  // A context that ends when the subscription is closed, for the producer's
  // own waits (derive the task's context from it, or wait on it).
  const Context& Done() const { return closed_; }

  // ---- consumer ----
  Result<std::optional<Envelope>> Next(const Context& ctx) override;
  // Without waiting: a message if one is queued.
  std::optional<Envelope> TryNext();
  Status Close() override;

  // Whether Close has been called.
  bool closed() const { return closed_.Done(); }
  // Messages accepted and not read yet.
  size_t pending() const;

 private:
  const Context closed_ = Context::Background().WithCancel();
  std::function<Status()> close_fn_;
  std::once_flag once_;

  mutable std::mutex mu_;
  std::condition_variable room_;   // a message was taken, or closed
  std::condition_variable ready_;  // a message, an error or the end arrived
  std::deque<Envelope> msgs_;
  std::optional<Error> err_;
  bool msgs_closed_ = false;
};

// How long a producer may still release what it made in the broker once
// the process stops: a server that answers is cleaned up, one that hangs
// holds the shut-down no longer than this.
inline constexpr std::chrono::milliseconds kReleaseAfterStop{500};

// Runs a producer's release `fn` (deleting its consumer group, its
// consumer) on its way out, with a context of `limit` that `stop` (the
// producer's task context, which ends when the process stops) cuts short:
// at once when it ends during the release, and to kReleaseAfterStop when it
// had ended before.
void Release(const Context& stop, std::chrono::milliseconds limit, const std::function<void(const Context&)>& fn);

// The name of the throw-away consumer (group, durable consumer, consumer
// tag) that a listen creates in the user's broker: "zevu-listen-" followed
// by a new random UUID in its 36-character form.
std::string EphemeralID();

// A new random (version 4) UUID in its 36-character lower-case form.
std::string NewUUID();

}  // namespace zevu::listen

/*
 * Passes messages from a producer to a consumer through a bounded queue, and adds helpers for
 * random consumer names and time-limited clean-up. One mutex guards the queue, the single error
 * slot and the end flag; a sender sleeps on room_, a reader on ready_. Closing is signalled apart
 * from these, through a context that also ends a sender's wait.
 */
#include "libs/common/listen/subscription.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <utility>

namespace zevu::listen {

ChanSub::ChanSub(std::function<Status()> close_fn) : close_fn_(std::move(close_fn)) {}

ChanSub::~ChanSub() = default;

bool ChanSub::Send(std::string body, std::unordered_map<std::string, std::string> headers) {
  std::unique_lock<std::mutex> lock(mu_);
  if (closed_.Done()) return false;
  // Waits on the closed signal: Close wakes this wait through the context.
  bool room = closed_.Wait(lock, room_, [this] { return msgs_.size() < kMessageRoom || msgs_closed_; });
  // The wait also ends when the producer side was closed, and Close does not take mu_ before it
  // signals, so both are looked at again. True therefore means that the message was queued.
  if (!room || closed_.Done() || msgs_closed_) return false;
  msgs_.push_back(Envelope{std::move(body), std::move(headers)});
  ready_.notify_one();
  return true;
}

void ChanSub::Fail(Error err) {
  std::lock_guard<std::mutex> lock(mu_);
  if (err_) return;
  err_ = std::move(err);
  ready_.notify_all();
}

void ChanSub::CloseMsgs() {
  std::lock_guard<std::mutex> lock(mu_);
  msgs_closed_ = true;
  ready_.notify_all();
  room_.notify_all();
}

Result<std::optional<Envelope>> ChanSub::Next(const Context& ctx) {
  std::unique_lock<std::mutex> lock(mu_);
  auto something = [this] { return !msgs_.empty() || err_.has_value() || msgs_closed_ || closed_.Done(); };
  if (!ctx.Wait(lock, ready_, something)) {
    return zevu::Fail(ctx.Err().value_or(Error(kErrCanceled)));
  }
  // The order of these checks is the contract: with a message, an error and the end all present,
  // three calls return them in that order.
  if (!msgs_.empty()) {
    Envelope e = std::move(msgs_.front());
    msgs_.pop_front();
    room_.notify_one();
    return std::optional<Envelope>(std::move(e));
  }
  if (err_) {
    Error e = std::move(*err_);
    // A moved-from optional still holds a value, so without the reset the next call would fail
    // again with an emptied error.
    err_.reset();
    return zevu::Fail(std::move(e));
  }
  // The producer ended, or the subscription was closed: nothing more comes.
  return std::optional<Envelope>();
}

std::optional<Envelope> ChanSub::TryNext() {
  std::lock_guard<std::mutex> lock(mu_);
  if (msgs_.empty()) return std::nullopt;
  Envelope e = std::move(msgs_.front());
  msgs_.pop_front();
  room_.notify_one();
  return e;
}

Status ChanSub::Close() {
  Status result;
  // Concurrent callers wait here until the first has finished, and only that one gets the status
  // of close_fn_. A close_fn_ that called Close itself would deadlock.
  std::call_once(once_, [&] {
    closed_.Cancel();
    {
      // Wakes a consumer waiting in Next: a closed subscription with nothing
      // queued has ended.
      std::lock_guard<std::mutex> lock(mu_);
      ready_.notify_all();
    }
    // Runs without mu_ held, so it may use methods that lock it.
    if (close_fn_) result = close_fn_();
  });
  return result;
}

size_t ChanSub::pending() const {
  std::lock_guard<std::mutex> lock(mu_);
  return msgs_.size();
}

std::string NewUUID() {
  // One generator per thread, so no lock is needed.
  thread_local std::mt19937_64 gen = [] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }();
  std::array<uint8_t, 16> b{};
  for (size_t i = 0; i < b.size(); i += 8) {
    uint64_t v = gen();
    for (size_t k = 0; k < 8; ++k) b[i + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0f]);
  }
  return out;
}

std::string EphemeralID() { return "zevu-listen-" + NewUUID(); }

void Release(const Context& stop, std::chrono::milliseconds limit, const std::function<void(const Context&)>& fn) {
  if (stop.Done()) {
    // A stopped context would end the release before it began, so it gets a fresh one: a limit of
    // 2 s becomes 500 ms, one of 100 ms stays.
    fn(Context::Background().WithTimeout(std::min(limit, kReleaseAfterStop)));
    return;
  }
  const Context within = Context::Background().WithTimeout(limit);
  auto cut = stop.OnDone([within] { within.Cancel(); });
  fn(within);
}

}  // namespace zevu::listen

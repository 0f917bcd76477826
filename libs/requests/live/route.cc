#include "libs/requests/live/route.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "libs/common/base/threads.h"
#include "libs/common/json/writer.h"
#include "libs/common/listen/subscription.h"

namespace zevu::live {
namespace {

using Clock = std::chrono::steady_clock;

// The watches that wait for a subscriber. One thread serves the time
// limits of them all while any is pending and leaves when none is. The end
// of a watch's session is seen at once, on the thread that ends it (the
// session is still there then, so its destinations can be removed through
// it); the watch is then let go of on this thread, never inside its own
// callback.
class JoinJanitor {
 public:
  struct Watch final : JoinWatch {
    Clock::time_point deadline;
    std::function<void()> expire;
    std::mutex mu;
    bool settled = false;  // joined or expired
    Context::Registration session_end;

    bool Joined() override {
      std::function<void()> drop;
      std::lock_guard lock(mu);
      if (settled) return false;
      settled = true;
      drop = std::move(expire);
      return true;
    }
    // Runs `expire` when the watch was still waiting.
    void Expire() {
      std::function<void()> fn;
      {
        std::lock_guard lock(mu);
        if (settled) return;
        settled = true;
        fn = std::move(expire);
      }
      if (fn) fn();
    }
    bool IsSettled() {
      std::lock_guard lock(mu);
      return settled;
    }
  };

  static JoinJanitor& Get() {
    static JoinJanitor* j = new JoinJanitor();  // kept for the process's life
    return *j;
  }

  void Add(std::shared_ptr<Watch> w) {
    std::lock_guard lock(mu_);
    pending_.push_back(std::move(w));
    Wake();
  }
  void Release(std::shared_ptr<Watch> w) {
    std::lock_guard lock(mu_);
    released_.push_back(std::move(w));
    Wake();
  }

 private:
  void Wake() {
    // A thread the system will not make now is tried again with the next
    // change; the watches wait meanwhile.
    if (!running_) running_ = StartDetachedThread("live route watch", [this] { Serve(); }).has_value();
    changed_.notify_all();
  }

  void Serve() {
    std::unique_lock lock(mu_);
    for (;;) {
      const Clock::time_point now = Clock::now();
      std::vector<std::shared_ptr<Watch>> due;
      std::optional<Clock::time_point> next;
      for (auto it = pending_.begin(); it != pending_.end();) {
        auto& w = *it;
        if (w->IsSettled()) {
          due.push_back(std::move(w));
          it = pending_.erase(it);
        } else if (w->deadline <= now) {
          due.push_back(std::move(w));
          it = pending_.erase(it);
        } else {
          next = next ? std::min(*next, w->deadline) : w->deadline;
          ++it;
        }
      }
      std::vector<std::shared_ptr<Watch>> released;
      released.swap(released_);
      if (!due.empty() || !released.empty()) {
        lock.unlock();
        for (auto& w : due) w->Expire();
        due.clear();
        released.clear();
        lock.lock();
        continue;
      }
      if (pending_.empty()) {
        running_ = false;
        return;
      }
      changed_.wait_until(lock, *next);
    }
  }

  std::mutex mu_;
  std::condition_variable changed_;
  std::list<std::shared_ptr<Watch>> pending_;
  std::vector<std::shared_ptr<Watch>> released_;
  bool running_ = false;
};

// One connect request's destinations, shared by their callbacks.
struct LiveSessionState {
  std::string id;
  std::vector<std::string> paths;  // events first
  std::weak_ptr<hub::StompContext> session;
  std::shared_ptr<const LiveRouteSpec> spec;
  std::shared_ptr<JoinWatch> watch;
  std::mutex mu;
  bool forgotten = false;

  // Closes the connection and removes every destination of the id; once.
  void Forget() {
    {
      std::lock_guard lock(mu);
      if (forgotten) return;
      forgotten = true;
    }
    hub::StompSession s = session.lock();
    if (watch) watch->Joined();
    if (spec->close) spec->close(id);
    if (s) {
      for (const auto& p : paths) s->UnregisterTopic(p);
    }
  }
  bool IsForgotten() {
    std::lock_guard lock(mu);
    return forgotten;
  }
};

}  // namespace

std::string EncodeConnectReply(const std::vector<std::pair<std::string, std::string>>& keys, std::string_view error) {
  std::string out;
  json::Writer w(out);
  w.BeginObject();
  for (const auto& [k, v] : keys) {
    if (v.empty()) continue;
    w.Key(k);
    w.String(v);
  }
  if (!error.empty()) {
    w.Key("error");
    w.String(error);
  }
  w.EndObject();
  return out;
}

Status ReplyLiveError(const hub::StompSession& session, const LiveRouteSpec& spec, std::string_view error) {
  return session->SendToUser(spec.reply_destination, internal::LiveJson(EncodeConnectReply({}, error)));
}

std::shared_ptr<JoinWatch> WatchJoin(const Context& session, std::chrono::milliseconds wait,
                                     std::function<void()> expire) {
  auto w = std::make_shared<JoinJanitor::Watch>();
  w->deadline = Clock::now() + wait;
  w->expire = std::move(expire);
  std::weak_ptr<JoinJanitor::Watch> weak = w;
  JoinJanitor::Get().Add(w);
  w->session_end = session.OnDone([weak] {
    if (auto s = weak.lock()) {
      s->Expire();
      JoinJanitor::Get().Release(std::move(s));
    }
  });
  return w;
}

Status OpenLiveSession(const Context& ctx, const hub::StompSession& session,
                       std::shared_ptr<const LiveRouteSpec> spec, LiveStream stream) {
  auto state = std::make_shared<LiveSessionState>();
  state->id = listen::NewUUID();
  state->session = session;
  state->spec = spec;
  const std::string events = spec->events_prefix + state->id;
  state->paths.push_back(events);
  for (const auto& p : spec->paths) state->paths.push_back(p.prefix + state->id);

  // The callbacks hold the state weakly: the routes are the session's, and
  // the state outlives them only while a callback runs.
  std::weak_ptr<LiveSessionState> weak = state;
  // Nobody subscribing within the time (or the session ending first):
  // the destinations go.
  state->watch = WatchJoin(ctx, spec->join_timeout, [weak] {
    if (auto s = weak.lock()) s->Forget();
  });
  auto events_handlers = std::make_shared<hub::CommandHandlers>();
  events_handlers->OnSubscribe = [state, stream](const Context& sub, const hub::StompSession&, const std::string&,
                                                 const std::shared_ptr<hub::MessageQueue>& out) -> Status {
    if (state->watch) state->watch->Joined();
    if (state->IsForgotten()) return {};
    return stream(sub, state->id, out);
  };
  events_handlers->OnUnsubscribe = [weak](const Context&, const hub::StompSession&, const std::string&) {
    if (auto s = weak.lock()) s->Forget();
  };
  (void)session->RegisterTopic(events, std::move(events_handlers));
  for (size_t i = 0; i < spec->paths.size(); ++i) {
    auto h = std::make_shared<hub::CommandHandlers>();
    h->OnSend = [id = state->id, fn = spec->paths[i].on_send](const Context& c, const hub::StompSession&,
                                                               const hub::BusMessage& m) -> Status {
      return fn(c, id, m);
    };
    (void)session->RegisterTopic(state->paths[i + 1], std::move(h));
  }
  std::vector<std::pair<std::string, std::string>> keys;
  keys.emplace_back(spec->events_key, events);
  for (size_t i = 0; i < spec->paths.size(); ++i) keys.emplace_back(spec->paths[i].key, state->paths[i + 1]);
  keys.emplace_back("connId", state->id);
  return session->SendToUser(spec->reply_destination, internal::LiveJson(EncodeConnectReply(keys, {})));
}

namespace internal {
bool AwaitLiveDone(const Context& done) {
  if (done.Done()) return true;
  Context limit = done.WithTimeout(std::chrono::seconds(5));
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock lock(m);
  limit.Wait(lock, cv, [] { return false; });
  return done.Done();
}
}  // namespace internal

}  // namespace zevu::live

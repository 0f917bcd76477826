#include "libs/requests/live/route.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "libs/common/json/writer.h"
#include "libs/common/listen/subscription.h"

namespace zevu::live {
namespace {

using Clock = std::chrono::steady_clock;

// The watches that wait for a subscriber. One thread serves them all while
// any is pending and leaves when none is; it looks at the sessions of the
// pending watches every second (a session's end has no signal of its own
// that could be waited on without a registration per watch).
class JoinJanitor {
 public:
  struct Watch final : JoinWatch {
    explicit Watch(Context s) : session(std::move(s)) {}
    Context session;
    Clock::time_point deadline;
    std::function<void()> expire;
    std::mutex mu;
    bool settled = false;  // joined or expired

    bool Joined() override {
      std::lock_guard lock(mu);
      if (settled) return false;
      settled = true;
      expire = nullptr;
      return true;
    }
    // True when it was still waiting: the caller then runs `expire`.
    bool Expire(std::function<void()>& out) {
      std::lock_guard lock(mu);
      if (settled) return false;
      settled = true;
      out = std::move(expire);
      return true;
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

  void Add(const std::shared_ptr<Watch>& w) {
    std::lock_guard lock(mu_);
    pending_.push_back(w);
    if (!running_) {
      running_ = true;
      std::thread([this] { Serve(); }).detach();
    }
    changed_.notify_all();
  }

 private:
  void Serve() {
    std::unique_lock lock(mu_);
    for (;;) {
      const Clock::time_point now = Clock::now();
      std::vector<std::shared_ptr<Watch>> due;
      Clock::time_point next = now + std::chrono::seconds(1);
      for (auto it = pending_.begin(); it != pending_.end();) {
        auto& w = *it;
        if (w->IsSettled()) {
          it = pending_.erase(it);
        } else if (w->deadline <= now || w->session.Done()) {
          due.push_back(w);
          it = pending_.erase(it);
        } else {
          next = std::min(next, w->deadline);
          ++it;
        }
      }
      if (!due.empty()) {
        lock.unlock();
        for (auto& w : due) {
          std::function<void()> fn;
          if (w->Expire(fn) && fn) fn();
        }
        due.clear();
        lock.lock();
        continue;
      }
      if (pending_.empty()) {
        running_ = false;
        return;
      }
      changed_.wait_until(lock, next);
    }
  }

  std::mutex mu_;
  std::condition_variable changed_;
  std::list<std::shared_ptr<Watch>> pending_;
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
    if (watch) watch->Joined();
    if (spec->close) spec->close(id);
    if (auto s = session.lock()) {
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
  auto w = std::make_shared<JoinJanitor::Watch>(session);
  w->deadline = Clock::now() + wait;
  w->expire = std::move(expire);
  JoinJanitor::Get().Add(w);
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

#include "libs/requests/live/graphql_route.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "libs/common/base/threads.h"
#include "libs/requests/live/graphql_subscriptions.h"

namespace zevu::live {

namespace {
constexpr std::chrono::seconds kGqlStallWait{1};
}  // namespace

// One subscription started through the route, and its destination.
struct WSGraphQLHandler::Route {
  std::string id;
  std::string destination;
  hub::StompSession session;
  std::shared_ptr<GraphQLSubscriptions> subscriptions;
  std::shared_ptr<GraphQLSubscriptions::Events> events;
  std::chrono::steady_clock::time_point join_by;
  std::atomic<bool> joined{false};
  std::atomic<bool> stopped{false};

  // Unregisters the destination, then ends the subscription. Once only.
  void Stop() {
    if (stopped.exchange(true)) return;
    session->UnregisterTopic(destination);
    subscriptions->Unsubscribe(id);
    // The route table held the only other way back to this session.
    session.reset();
  }
};

Result<std::shared_ptr<WSGraphQLHandler>> WSGraphQLHandler::New(std::shared_ptr<GraphQLSubscriptions> subscriptions,
                                                                std::chrono::milliseconds join_timeout) {
  auto h = std::shared_ptr<WSGraphQLHandler>(new WSGraphQLHandler(std::move(subscriptions), join_timeout));
  ZEVU_ASSIGN_OR_RETURN(h->watcher_, StartThread("graphql watch", [raw = h.get()] { raw->WatchLoop(); }));
  return h;
}

WSGraphQLHandler::WSGraphQLHandler(std::shared_ptr<GraphQLSubscriptions> subscriptions,
                                   std::chrono::milliseconds join_timeout)
    : subscriptions_(std::move(subscriptions)), join_timeout_(join_timeout) {}

WSGraphQLHandler::~WSGraphQLHandler() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    changed_.notify_all();
  }
  if (watcher_.joinable()) watcher_.join();
}

std::shared_ptr<const hub::CommandHandlers> WSGraphQLHandler::Topic() {
  auto h = std::make_shared<hub::CommandHandlers>();
  std::weak_ptr<WSGraphQLHandler> self = weak_from_this();
  h->OnSend = [self](const Context& ctx, const hub::StompSession& s, const hub::BusMessage& m) -> Status {
    auto handler = self.lock();
    if (!handler) return Fail(std::string("graphql subscriptions are shut down"));
    return handler->OnSend(ctx, s, m);
  };
  return h;
}

Status WSGraphQLHandler::OnSend(const Context& ctx, const hub::StompSession& session, const hub::BusMessage& msg) {
  ZEVU_ASSIGN_OR_RETURN(GraphQlSubscriptionInitDto init, DecodeSubscriptionInit(msg.Body));
  ZEVU_ASSIGN_OR_RETURN(GraphQLSubscriptions::Started started, subscriptions_->Subscribe(ctx, init));

  auto route = std::make_shared<Route>();
  route->id = started.id;
  route->destination = std::string(kGraphQLDestination) + "/" + started.id;
  route->session = session;
  route->subscriptions = subscriptions_;
  route->events = started.events;
  route->join_by = std::chrono::steady_clock::now() + join_timeout_;

  auto handlers = std::make_shared<hub::CommandHandlers>();
  std::weak_ptr<Route> weak = route;
  handlers->OnSubscribe = [route](const Context& sub_ctx, const hub::StompSession&, const std::string&,
                                  const std::shared_ptr<hub::MessageQueue>& out) -> Status {
    route->joined = true;
    // The subscription shares its server connection with others, maybe of
    // other windows: a window that stops reading must not hold them up. A
    // full queue is waited for up to a second; after that the window counts
    // as stalled and loses events (the hub counts and logs them) until it
    // reads again.
    bool stalled = false;
    while (auto ev = route->events->Next(sub_ctx)) {
      auto m = std::make_shared<const hub::BusMessage>(
          hub::BusMessage{{{"content-type", "application/json"}}, GqlEncodeEvent(*ev)});
      if (stalled) {
        stalled = !out->TryPush(std::move(m));
      } else if (!out->Push(sub_ctx.WithTimeout(kGqlStallWait), std::move(m))) {
        if (sub_ctx.Done() || out->closed()) break;
        stalled = true;
      }
      if (out->closed()) break;
    }
    route->Stop();
    return {};
  };
  handlers->OnUnsubscribe = [weak](const Context&, const hub::StompSession&, const std::string&) {
    if (auto r = weak.lock()) r->Stop();
  };
  if (Status st = session->RegisterTopic(route->destination, handlers); !st) {
    subscriptions_->Unsubscribe(started.id);
    return st;
  }
  Watch(route);
  return session->SendToUser(kGraphQLDestination,
                             hub::BusMessage{{{"content-type", "application/json"}}, GqlEncodeAck(route->destination)});
}

void WSGraphQLHandler::Watch(const std::shared_ptr<Route>& route) {
  std::lock_guard<std::mutex> lock(mu_);
  watched_.push_back(route);
  live_.push_back(route);
  changed_.notify_all();
}

size_t WSGraphQLHandler::routes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<size_t>(std::count_if(live_.begin(), live_.end(), [](const std::weak_ptr<Route>& w) {
    auto r = w.lock();
    return r && !r->stopped;
  }));
}

void WSGraphQLHandler::WatchLoop() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<Route>> due;
    std::optional<std::chrono::steady_clock::time_point> next;
    std::erase_if(watched_, [&](const std::weak_ptr<Route>& w) {
      auto r = w.lock();
      if (!r || r->stopped || r->joined) return true;
      if (r->join_by <= now) {
        due.push_back(std::move(r));
        return true;
      }
      if (!next || r->join_by < *next) next = r->join_by;
      return false;
    });
    std::erase_if(live_, [](const std::weak_ptr<Route>& w) {
      auto r = w.lock();
      return !r || r->stopped;
    });
    if (!due.empty()) {
      lock.unlock();
      for (auto& r : due) r->Stop();  // nobody joined it in time
      due.clear();
      lock.lock();
      continue;
    }
    if (next) {
      changed_.wait_until(lock, *next);
    } else {
      changed_.wait(lock);
    }
  }
}

}  // namespace zevu::live

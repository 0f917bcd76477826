// The hub's shared state (route table, broadcast lists, sessions, tasks)
// and the subscription queue. Internal to the hub: server.cc, session.cc
// and the hub's tests include it. No Beast here.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/hub/contract.h"
#include "libs/common/hub/server.h"
#include "libs/common/hub/task_pool.h"
#include "libs/common/log/log.h"

namespace zevu::hub {

class SubQueue;

// What a subscription queue tells its session: it holds messages again.
class QueueSink {
 public:
  virtual ~QueueSink() = default;
  virtual void Ready(std::shared_ptr<SubQueue> queue) = 0;
};

// One subscription's queue: bounded, closed by the hub once; the session's
// writer takes from it.
class SubQueue final : public MessageQueue, public std::enable_shared_from_this<SubQueue> {
 public:
  SubQueue(std::weak_ptr<QueueSink> sink, std::string destination, std::string client_id, std::string ack_mode,
           std::string user_id, log::Logger logger, size_t room = kRoom);
  ~SubQueue() override;

  bool Push(const Context& ctx, BusMessage msg) override;
  bool Push(const Context& ctx, std::shared_ptr<const BusMessage> msg) override;
  bool TryPush(std::shared_ptr<const BusMessage> msg) override;
  bool closed() const override;

  // Closes the queue (what it holds is dropped) and logs losses not yet
  // logged. Later calls do nothing.
  void Close();
  // The writer's side: the next message, or null; `more` says whether
  // others wait behind it.
  std::shared_ptr<const BusMessage> Take(bool& more);

  const std::string& destination() const { return destination_; }
  const std::string& client_id() const { return client_id_; }
  const std::string& ack_mode() const { return ack_mode_; }
  uint64_t dropped() const { return dropped_total_.load(); }
  size_t size() const;

 private:
  void Accepted(std::unique_lock<std::mutex>& lock);
  void LogDrops(uint64_t count, uint64_t total);

  const std::weak_ptr<QueueSink> sink_;
  const std::string destination_;
  const std::string client_id_;
  const std::string ack_mode_;
  const std::string user_id_;
  const log::Logger logger_;
  const size_t room_;

  mutable std::mutex mu_;
  std::condition_variable room_cv_;
  std::deque<std::shared_ptr<const BusMessage>> q_;
  bool closed_ = false;
  bool in_ready_ = false;  // listed with the session's writer
  size_t waiting_ = 0;     // producers waiting for room
  uint64_t unlogged_ = 0;
  std::chrono::steady_clock::time_point last_log_{};
  std::atomic<uint64_t> dropped_total_{0};
};

// One row of the route table.
struct RouteEntry {
  TopicRoute route;
  // Fixed routes under "/user/" and every route a session registered.
  bool user_scoped = false;
  // The registering session's user id; empty for fixed routes.
  std::string owner;

  // SEND and SUBSCRIBE of `user_id` are refused.
  bool Denies(std::string_view user_id) const { return user_scoped && !owner.empty() && owner != user_id; }
};

class Session;

struct Server::Core : std::enable_shared_from_this<Server::Core> {
  explicit Core(ServerOptions o);

  const ServerOptions opts;
  const log::Logger logger;
  TaskPool pool{"hub-task"};
  std::shared_ptr<WSNotificationHandler> status;

  Status RegisterEntry(std::string_view path, RouteEntry entry);
  void Unregister(std::string_view path);
  std::optional<RouteEntry> Match(std::string_view destination) const;

  void Broadcast(std::string_view destination, const std::shared_ptr<const BusMessage>& msg);
  void AddSharedSub(const std::string& destination, std::shared_ptr<SubQueue> queue);
  void RemoveSharedSub(const std::string& destination, const SubQueue* queue);

  Status HandleWS(http::Exchange& x);
  // Adds a session; false when the hub is closing.
  bool AddSession(const std::shared_ptr<Session>& s);
  void RemoveSession(const Session* s);
  void CloseSessions();
  // Ends the context of every session still listed (their tasks return).
  void CancelSessions();
  size_t SessionCount() const;
  // Waits until no session is listed, at most `limit`.
  bool WaitNoSessions(std::chrono::milliseconds limit);

  mutable std::shared_mutex mu;  // over routes
  std::unordered_map<std::string, RouteEntry> routes;

  std::mutex sub_mu;  // over shared_subs
  std::unordered_map<std::string, std::vector<std::shared_ptr<SubQueue>>> shared_subs;

  mutable std::mutex sessions_mu;  // over sessions, closing
  std::condition_variable sessions_cv;
  std::unordered_map<const Session*, std::weak_ptr<Session>> sessions;
  bool closing = false;

  std::optional<Context::Registration> server_end;
};

// Takes the connection of `x` and starts a session on it (session.cc).
Status StartSession(const std::shared_ptr<Server::Core>& core, http::Exchange& x, std::string user_id,
                    std::string subprotocol);
// Closes one session from any thread (session.cc).
void CloseSession(const std::shared_ptr<Session>& s, uint16_t code, std::string reason);
// Ends one session's context (session.cc).
void CancelSession(const std::shared_ptr<Session>& s);

}  // namespace zevu::hub

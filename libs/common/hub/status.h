// The hub's three status destinations and the publishing side of their
// events (publisher.h says what each delivers).
//
//   hub::WSNotificationHandler& status = hub.status();
//   (void)hub.Register({hub::kNotificationsDestination, status.NotificationsTopic()});
//   (void)hub.Register({hub::kScenarioStatusDestination, status.ScenariosTopic()});
//   (void)hub.Register({hub::kBrokerStatusDestination, status.BrokersTopic()});
//   notification_service.SetPublisher(&status);   // a hub::Publisher
//
// Each topic has only an OnSubscribe handler: it reads the session's user
// id (decimal text; another text fails the subscription, which the hub
// logs, and the client receives nothing there), files the subscription's
// queue under the event kind (notifications also under the user) and
// returns; the queue leaves the registry once the hub has closed it. A
// SEND to these destinations is dropped. Safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/hub/contract.h"
#include "libs/common/hub/publisher.h"

namespace zevu::hub {

inline constexpr std::string_view kNotificationsDestination = "/user/queue/notifications";
inline constexpr std::string_view kScenarioStatusDestination = "/user/queue/scenario-status";
inline constexpr std::string_view kBrokerStatusDestination = "/user/queue/broker-status";

// Event types of the frame bodies (`WebSocketEventType`).
inline constexpr std::string_view kNotificationType = "NOTIFICATION";
inline constexpr std::string_view kScenarioStatusType = "SCENARIO_STATUS";
inline constexpr std::string_view kBrokerStatusType = "BROKER_STATUS";

class WSNotificationHandler final : public Publisher {
 public:
  WSNotificationHandler();
  ~WSNotificationHandler() override;
  WSNotificationHandler(const WSNotificationHandler&) = delete;
  WSNotificationHandler& operator=(const WSNotificationHandler&) = delete;

  // The handlers of the three routes (only OnSubscribe is set).
  std::shared_ptr<const CommandHandlers> NotificationsTopic() const { return notifications_topic_; }
  std::shared_ptr<const CommandHandlers> ScenariosTopic() const { return scenarios_topic_; }
  std::shared_ptr<const CommandHandlers> BrokersTopic() const { return brokers_topic_; }

  // The OnSubscribe callbacks themselves.
  Status OnSubscribeToNotificationsTopic(const Context& ctx, const StompSession& session,
                                         const std::shared_ptr<MessageQueue>& out);
  Status OnSubscribeToScenariosTopic(const Context& ctx, const StompSession& session,
                                     const std::shared_ptr<MessageQueue>& out);
  Status OnSubscribeToBrokersTopic(const Context& ctx, const StompSession& session,
                                   const std::shared_ptr<MessageQueue>& out);

  // Publisher.
  size_t PublishNotification(int64_t user_id, const NotificationEvent& event) override;
  size_t PublishScenarioStatus(const ScenarioStatusEvent& event) override;
  size_t PublishBrokerStatus(const BrokerStatusEvent& event) override;
  size_t NotificationSubscribers(int64_t user_id) const override;
  size_t ScenarioStatusSubscribers() const override;
  size_t BrokerStatusSubscribers() const override;

  // The frame bodies, {"payload":…,"timestamp":…,"type":…}, with the
  // time `now_rfc3339` (for tests; publishing uses the current local time).
  static std::string NotificationBody(const NotificationEvent& e, std::string_view now_rfc3339);
  static std::string ScenarioStatusBody(const ScenarioStatusEvent& e, std::string_view now_rfc3339);
  static std::string BrokerStatusBody(const BrokerStatusEvent& e, std::string_view now_rfc3339);
  // Now in local time, RFC 3339 with up to nine fractional digits.
  static std::string NowRFC3339();

 private:
  // The subscriptions of one event kind. Entries whose queue the hub has
  // closed are dropped by the next call that walks the list.
  struct Feed {
    struct Entry {
      int64_t user_id;
      std::shared_ptr<MessageQueue> queue;
    };
    mutable std::shared_mutex mu;
    std::vector<Entry> entries;

    void Add(int64_t user_id, std::shared_ptr<MessageQueue> queue);
    // Offers `body` to the live entries (of `user_id` when given).
    size_t Offer(const std::shared_ptr<const BusMessage>& msg, const int64_t* user_id);
    size_t Count(const int64_t* user_id) const;
    bool Empty() const;
  };

  static Status Subscribe(Feed& feed, const StompSession& session, const std::shared_ptr<MessageQueue>& out);

  Feed notifications_;
  Feed scenarios_;
  Feed brokers_;
  std::shared_ptr<const CommandHandlers> notifications_topic_;
  std::shared_ptr<const CommandHandlers> scenarios_topic_;
  std::shared_ptr<const CommandHandlers> brokers_topic_;
};

}  // namespace zevu::hub

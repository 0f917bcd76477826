// Publishing live status and notification events to the web interface.
//
// The hub's three status destinations deliver what is published here:
//
//   "/user/queue/notifications"    NOTIFICATION     to the sessions of one user
//   "/user/queue/scenario-status"  SCENARIO_STATUS  to every session
//   "/user/queue/broker-status"    BROKER_STATUS    to every session
//
// Each event reaches every subscription of its destination that exists at
// the call, as one MESSAGE frame with "content-type: application/json" and
// the body {"payload": <event>, "timestamp": <the time of the Publish call,
// RFC 3339 in local time with up to nine fractional digits>, "type": <event
// type>}. The payload's keys are
// written in the order of the fields below (the web interface reads them by
// name).
//
// Never blocks: each subscription has a queue of 64 events, offered the
// event without waiting. A subscriber that does not keep up (a stuck or
// slow client) loses the events that find its queue full; the losses are
// counted and written to the log ("live subscriber too slow, messages
// dropped", with the destination, the user and the count) at most once a
// second per subscription, and the sender and every other subscriber go on
// as if nothing happened. Safe from any thread.
//
//   hub::BrokerStatusEvent ev{.brokerName = "main", .brokerType = "KAFKA", .status = "ERROR",
//                             .previousStatus = "RUNNING", .errorMessage = "dial tcp: refused"};
//   publisher.PublishBrokerStatus(ev);
//
// The notification service uses NotificationSubscribers() before it stores
// a notification (one that a live subscriber sees is stored as read) and
// PublishNotification() after the store assigned its id.
//
// Stable interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zevu::hub {

// A new notification of one user (`NotificationPushPayload`).
struct NotificationEvent {
  std::map<std::string, std::string> messageArgs{};  // always written ({} when empty)
  int64_t notificationId = 0;                        // the id the store assigned
  std::string notificationSubType{};                 // "BROKER_STATUS_CHANGED" …
  std::string notificationType{};                    // "BROKERS" …
  std::string sender{};                              // "ZeVU" by default
};

// A change of a scenario run's status (`ScenarioStatusPayload`).
struct ScenarioStatusEvent {
  std::string errorMessage{};    // always written ("" when none)
  std::string previousStatus{};  // always written ("" when none)
  int64_t scenarioId = 0;
  std::string scenarioName{};
  std::string status{};  // a ScenarioStatus: "CREATED", "RUNNING", "DONE", "CANCELED", "ERROR", "UNKNOWN"
};

// A change of a broker's health (`BrokerStatusPayload`).
struct BrokerStatusEvent {
  bool autoDisabled = false;  // always written
  std::string brokerName{};
  std::string brokerType{};                     // a BrokerType: "KAFKA", "RABBITMQ" …
  std::string errorMessage{};                   // left out when empty
  std::optional<std::string> previousStatus{};  // left out when unknown
  std::string status{};                         // a BrokerStatus: "CREATED", "STARTED", "RUNNING", "ERROR"
};

class Publisher {
 public:
  virtual ~Publisher() = default;

  // To every "/user/queue/notifications" subscription of user `user_id`.
  // Returns how many subscriptions the event was queued for.
  virtual size_t PublishNotification(int64_t user_id, const NotificationEvent& event) = 0;
  // To every "/user/queue/scenario-status" subscription, of every user.
  virtual size_t PublishScenarioStatus(const ScenarioStatusEvent& event) = 0;
  // To every "/user/queue/broker-status" subscription, of every user.
  virtual size_t PublishBrokerStatus(const BrokerStatusEvent& event) = 0;

  // Live subscriptions now: to the notifications of `user_id`, to the
  // scenario status events and to the broker status events (of anyone).
  virtual size_t NotificationSubscribers(int64_t user_id) const = 0;
  virtual size_t ScenarioStatusSubscribers() const = 0;
  virtual size_t BrokerStatusSubscribers() const = 0;
};

}  // namespace zevu::hub

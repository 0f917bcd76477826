/*
 * Turns status events into JSON messages and fans them out to the queues of subscribed sessions. A
 * subscription enters through a topic's callback, which parses the session's user id and files the
 * queue in one of three independent feeds. A publish call checks that feed, builds the body once
 * and offers the same message to the matching queues. Each feed guards its list with its own
 * reader-writer lock, so publishers can run side by side while additions and removals take the
 * lock alone.
 */
#include "libs/common/hub/status.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include "libs/common/json/record.h"
#include "libs/common/json/types.h"
#include "libs/common/json/writer.h"

namespace zevu::hub {

namespace {

// The result is shared as const because one message object is offered to many queues, so it must
// not change after this point.
std::shared_ptr<const BusMessage> Message(std::string body) {
  auto m = std::make_shared<BusMessage>();
  m->Headers.emplace("content-type", "application/json");
  m->Body = std::move(body);
  return m;
}

// {"payload":<payload>,"timestamp":"…","type":"…"}
template <class WritePayload>
std::string Envelope(std::string_view type, std::string_view now, WritePayload&& payload) {
  // The callback must write exactly one JSON value, since it runs right after the "payload" key;
  // writing none or two would break the object.
  std::string out;
  json::Writer w(out);
  w.BeginObject();
  w.Key("payload");
  payload(w);
  w.Key("timestamp");
  w.String(now);
  w.Key("type");
  w.String(type);
  w.EndObject();
  return out;
}

// The three payloads, members in key order. The events are only written.
constexpr json::FieldDesc kNotificationFields[] = {
    json::Required<&NotificationEvent::messageArgs>("messageArgs"),
    json::Required<&NotificationEvent::notificationId>("notificationId"),
    json::Required<&NotificationEvent::notificationSubType>("notificationSubType"),
    json::Required<&NotificationEvent::notificationType>("notificationType"),
    json::Required<&NotificationEvent::sender>("sender"),
};
constexpr json::FieldDesc kScenarioStatusFields[] = {
    json::Required<&ScenarioStatusEvent::errorMessage>("errorMessage"),
    json::Required<&ScenarioStatusEvent::previousStatus>("previousStatus"),
    json::Required<&ScenarioStatusEvent::scenarioId>("scenarioId"),
    json::Required<&ScenarioStatusEvent::scenarioName>("scenarioName"),
    json::Required<&ScenarioStatusEvent::status>("status"),
};
// The hand-written entry casts from an untyped pointer with no check, so this table may only be
// used with a BrokerStatusEvent.
constexpr json::FieldDesc kBrokerStatusFields[] = {
    json::Required<&BrokerStatusEvent::autoDisabled>("autoDisabled"),
    json::Required<&BrokerStatusEvent::brokerName>("brokerName"),
    json::Required<&BrokerStatusEvent::brokerType>("brokerType"),
    // Left out when empty (a text, not an optional).
    {"errorMessage", [](const void* p) { return !static_cast<const BrokerStatusEvent*>(p)->errorMessage.empty(); },
     [](json::Writer& w, const void* p) { w.String(static_cast<const BrokerStatusEvent*>(p)->errorMessage); }, nullptr},
    json::Optional<&BrokerStatusEvent::previousStatus>("previousStatus"),
    json::Required<&BrokerStatusEvent::status>("status"),
};

}  // namespace

// ---- Feed -------------------------------------------------------------------------

void WSNotificationHandler::Feed::Add(int64_t user_id, std::shared_ptr<MessageQueue> queue) {
  std::unique_lock<std::shared_mutex> g(mu);
  // Purging here too keeps closed queues from piling up in a feed that sees new subscriptions but
  // no publishing.
  std::erase_if(entries, [](const Entry& e) { return e.queue->closed(); });
  entries.push_back({user_id, std::move(queue)});
}

// Returns how many queues accepted the message, which does not say that a client has received it.
// A null user_id selects all entries. With one queue accepting, one refusing while open and one
// closed, the result is 1 and two entries remain.
size_t WSNotificationHandler::Feed::Offer(const std::shared_ptr<const BusMessage>& msg, const int64_t* user_id) {
  size_t queued = 0;
  bool stale = false;
  {
    std::shared_lock<std::shared_mutex> g(mu);
    for (const Entry& e : entries) {
      if (user_id != nullptr && e.user_id != *user_id) continue;
      if (e.queue->TryPush(msg)) {
        // An open queue that refuses the message misses this one but keeps its entry, so later
        // messages are still offered to it.
        ++queued;
      } else if (e.queue->closed()) {
        stale = true;
      }
    }
  }
  // A shared lock cannot be upgraded, so it is released before the exclusive one is taken. The
  // list may change in between, which is why closed queues are looked up again rather than
  // remembered by position.
  if (stale) {
    std::unique_lock<std::shared_mutex> g(mu);
    std::erase_if(entries, [](const Entry& e) { return e.queue->closed(); });
  }
  return queued;
}

// Closed queues not yet purged still count here, so false does not promise a live subscriber.
bool WSNotificationHandler::Feed::Empty() const {
  std::shared_lock<std::shared_mutex> g(mu);
  return entries.empty();
}

// Counts subscriptions, not users: one user with two open queues gives 2. Closed entries are
// skipped but left in place, as the shared lock does not allow erasing.
size_t WSNotificationHandler::Feed::Count(const int64_t* user_id) const {
  std::shared_lock<std::shared_mutex> g(mu);
  return static_cast<size_t>(std::count_if(entries.begin(), entries.end(), [user_id](const Entry& e) {
    return (user_id == nullptr || e.user_id == *user_id) && !e.queue->closed();
  }));
}

// ---- Handler ----------------------------------------------------------------------

WSNotificationHandler::WSNotificationHandler() {
  auto make = [this](Status (WSNotificationHandler::*fn)(const Context&, const StompSession&,
                                                         const std::shared_ptr<MessageQueue>&)) {
    auto h = std::make_shared<CommandHandlers>();
    // The callback holds a plain pointer to this object, so it must not be invoked once the object
    // is destroyed, even though the handlers themselves are shared.
    h->OnSubscribe = [this, fn](const Context& ctx, const StompSession& s, const std::string&,
                                const std::shared_ptr<MessageQueue>& out) { return (this->*fn)(ctx, s, out); };
    return std::shared_ptr<const CommandHandlers>(std::move(h));
  };
  notifications_topic_ = make(&WSNotificationHandler::OnSubscribeToNotificationsTopic);
  scenarios_topic_ = make(&WSNotificationHandler::OnSubscribeToScenariosTopic);
  brokers_topic_ = make(&WSNotificationHandler::OnSubscribeToBrokersTopic);
}

WSNotificationHandler::~WSNotificationHandler() = default;

Status WSNotificationHandler::Subscribe(Feed& feed, const StompSession& session,
                                        const std::shared_ptr<MessageQueue>& out) {
  std::string text = session->UserId();
  int64_t user_id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), user_id);
  // Parsing must consume the whole text: "42" and "-7" pass, while "42x" stops early and " 42",
  // "+42" or a value beyond 64 bits fails. On failure the feed is left untouched.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    return Fail("invalid user id \"" + text + "\": not a decimal integer");
  }
  feed.Add(user_id, out);
  return {};
}

Status WSNotificationHandler::OnSubscribeToNotificationsTopic(const Context&, const StompSession& session,
                                                              const std::shared_ptr<MessageQueue>& out) {
  return Subscribe(notifications_, session, out);
}

Status WSNotificationHandler::OnSubscribeToScenariosTopic(const Context&, const StompSession& session,
                                                          const std::shared_ptr<MessageQueue>& out) {
  return Subscribe(scenarios_, session, out);
}

Status WSNotificationHandler::OnSubscribeToBrokersTopic(const Context&, const StompSession& session,
                                                        const std::shared_ptr<MessageQueue>& out) {
  return Subscribe(brokers_, session, out);
}

std::string WSNotificationHandler::NotificationBody(const NotificationEvent& e, std::string_view now) {
  return Envelope(kNotificationType, now, [&](json::Writer& w) { json::WriteRecord(w, &e, kNotificationFields); });
}

std::string WSNotificationHandler::ScenarioStatusBody(const ScenarioStatusEvent& e, std::string_view now) {
  return Envelope(kScenarioStatusType, now, [&](json::Writer& w) { json::WriteRecord(w, &e, kScenarioStatusFields); });
}

std::string WSNotificationHandler::BrokerStatusBody(const BrokerStatusEvent& e, std::string_view now) {
  return Envelope(kBrokerStatusType, now, [&](json::Writer& w) { json::WriteRecord(w, &e, kBrokerStatusFields); });
}

std::string WSNotificationHandler::NowRFC3339() {
  auto now = std::chrono::system_clock::now();
  time_t secs = std::chrono::system_clock::to_time_t(now);
  struct tm tm {};
  // The reentrant form is needed because publishers on several threads may get here at once.
  localtime_r(&secs, &tm);
  // The offset is in seconds east of UTC and belongs to this very instant, so daylight saving is
  // included; two hours ahead gives 7200.
  auto t = json::Time::FromSys(std::chrono::time_point_cast<std::chrono::nanoseconds>(now),
                               static_cast<int32_t>(tm.tm_gmtoff));
  auto text = t.Format();
  // If formatting fails, the event still goes out, with an empty timestamp.
  return text ? *text : std::string();
}

size_t WSNotificationHandler::PublishNotification(int64_t user_id, const NotificationEvent& event) {
  // Skips reading the clock and building JSON when nobody has subscribed. If only other users are
  // subscribed, the body is built and the result is still 0.
  if (notifications_.Empty()) return 0;
  return notifications_.Offer(Message(NotificationBody(event, NowRFC3339())), &user_id);
}

size_t WSNotificationHandler::PublishScenarioStatus(const ScenarioStatusEvent& event) {
  if (scenarios_.Empty()) return 0;
  // The null filter sends the event to subscribers of all users; the user ids stored in this feed
  // play no part.
  return scenarios_.Offer(Message(ScenarioStatusBody(event, NowRFC3339())), nullptr);
}

size_t WSNotificationHandler::PublishBrokerStatus(const BrokerStatusEvent& event) {
  if (brokers_.Empty()) return 0;
  return brokers_.Offer(Message(BrokerStatusBody(event, NowRFC3339())), nullptr);
}

size_t WSNotificationHandler::NotificationSubscribers(int64_t user_id) const { return notifications_.Count(&user_id); }

size_t WSNotificationHandler::ScenarioStatusSubscribers() const { return scenarios_.Count(nullptr); }

size_t WSNotificationHandler::BrokerStatusSubscribers() const { return brokers_.Count(nullptr); }

}  // namespace zevu::hub

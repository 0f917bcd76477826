// Delivery under load and the status destinations: a client that never
// reads next to one that does, the publishing side of the status events,
// their frame bodies.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "libs/common/hub/hub_testing.h"

namespace zevu::hub {
namespace {

using namespace zevu::hub::testing;

class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    srv_ = std::make_unique<HubServer>();
    WSNotificationHandler& st = hub().status();
    ASSERT_TRUE(hub().Register({std::string(kNotificationsDestination), st.NotificationsTopic()}));
    ASSERT_TRUE(hub().Register({std::string(kScenarioStatusDestination), st.ScenariosTopic()}));
    ASSERT_TRUE(hub().Register({std::string(kBrokerStatusDestination), st.BrokersTopic()}));
  }
  hub::Server& hub() { return srv_->hub(); }
  Publisher& pub() { return hub().status(); }
  std::unique_ptr<WsClient> Open(Handshake hs = {}) { return std::make_unique<WsClient>(srv_->port(), hs); }

  std::unique_ptr<HubServer> srv_;
};

// The client of one session stops reading; the other keeps receiving every
// event, and the publisher is never held up: the stuck subscription loses
// events, counted in the log.
TEST_F(DeliveryTest, ASubscriberThatNeverReadsNeitherBlocksThePublisherNorAnotherSession) {
  auto stuck = Open({.rcvbuf = 4096});
  stuck->Connect();
  stuck->Subscribe(kBrokerStatusDestination, "stuck");
  stuck->Subscribe("/topic/ticks", "stuck-ticks");
  auto live = Open();
  live->Connect();
  live->Subscribe(kBrokerStatusDestination, "live");
  live->Subscribe("/topic/ticks", "live-ticks");
  ASSERT_TRUE(test::WaitFor([&] { return pub().BrokerStatusSubscribers() == 2; }, 5s));

  // Events of 8 KiB: a few thousand fill every buffer between the stuck
  // client and its queue.
  const std::string error(8192, 'e');
  const int kEvents = 3000;
  size_t reached_both = 0;
  for (int i = 0; i < kEvents; ++i) {
    BrokerStatusEvent ev{
        .brokerName = "b" + std::to_string(i), .brokerType = "KAFKA", .errorMessage = error, .status = "ERROR"};
    size_t n = pub().PublishBrokerStatus(ev);
    if (n == 2) ++reached_both;
    hub().Broadcast("/topic/ticks", {{}, std::to_string(i)});
    Got m = live->Next();
    ASSERT_EQ(m.command, "MESSAGE") << i;
    ASSERT_NE(m.body.find("\"brokerName\":\"b" + std::to_string(i) + "\""), std::string::npos) << i;
    Got t = live->Next();
    ASSERT_EQ(t.body, std::to_string(i));
  }
  EXPECT_LT(reached_both, static_cast<size_t>(kEvents)) << "the stuck queue filled";
  EXPECT_TRUE(srv_->log().Has("live subscriber too slow, messages dropped"));
  bool stuck_logged = false;
  for (const auto& l : srv_->log().Lines()) {
    if (l.find("subscription=\"stuck\"") != std::string::npos) stuck_logged = true;
    EXPECT_EQ(l.find("subscription=\"live"), std::string::npos) << l;
  }
  EXPECT_TRUE(stuck_logged);

  // The stuck client goes away: its session ends, the other goes on.
  stuck.reset();
  ASSERT_TRUE(test::WaitFor([&] { return hub().sessions() == 1; }, 10s));
  EXPECT_TRUE(test::WaitFor([&] { return pub().BrokerStatusSubscribers() == 1; }, 5s));
  EXPECT_EQ(pub().PublishBrokerStatus({.brokerName = "last", .brokerType = "KAFKA", .status = "RUNNING"}), 1u);
  EXPECT_NE(live->Next().body.find("\"last\""), std::string::npos);
}

// An OnSubscribe handler that writes as fast as it can: it waits for room
// in its own queue, and another session's deliveries go on meanwhile.
TEST_F(DeliveryTest, AHandlerWaitingForRoomHoldsUpOnlyItsOwnSubscription) {
  std::atomic<int> written{0};
  std::atomic<bool> returned{false};
  auto flood = std::make_shared<CommandHandlers>();
  flood->OnSubscribe = [&](const Context& ctx, const StompSession&, const std::string&,
                           const std::shared_ptr<MessageQueue>& out) -> Status {
    while (out->Push(ctx, BusMessage{{}, std::string(4096, 'f')})) ++written;
    returned = true;
    return {};
  };
  ASSERT_TRUE(hub().Register({"/user/queue/flood", flood}));
  auto stuck = Open({.rcvbuf = 4096});
  stuck->Connect();
  stuck->Subscribe("/user/queue/flood", "f");
  auto live = Open();
  live->Connect();
  live->Subscribe(kScenarioStatusDestination, "s");
  ASSERT_TRUE(test::WaitFor([&] { return pub().ScenarioStatusSubscribers() == 1; }, 5s));
  // The flood fills every buffer and then waits for room in its queue.
  int before = -1;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        int now = written.load();
        bool still = now == before && now > 0;
        before = now;
        return still;
      },
      10s, 200ms));
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(pub().PublishScenarioStatus({.scenarioId = i, .scenarioName = "s", .status = "RUNNING"}), 1u);
    ASSERT_EQ(live->Next().command, "MESSAGE");
  }
  EXPECT_FALSE(returned.load());
  // The stuck session ends: the waiting handler returns.
  stuck.reset();
  EXPECT_TRUE(test::WaitFor([&] { return returned.load(); }, 10s));
}

TEST_F(DeliveryTest, NotificationsReachTheSessionsOfTheirUserStatusEventsEverySession) {
  auto a = Open({.user = "1"});
  auto b = Open({.user = "1"});
  auto other = Open({.user = "2"});
  for (WsClient* c : {a.get(), b.get(), other.get()}) {
    c->Connect();
    c->Subscribe(kNotificationsDestination, "n");
    c->Subscribe(kScenarioStatusDestination, "s");
  }
  // The receipt of a SUBSCRIBE may come before its handler has run.
  ASSERT_TRUE(test::WaitFor(
      [&] {
        return pub().NotificationSubscribers(1) == 2 && pub().NotificationSubscribers(2) == 1 &&
               pub().ScenarioStatusSubscribers() == 3;
      },
      5s));
  EXPECT_EQ(pub().NotificationSubscribers(3), 0u);

  NotificationEvent n{.messageArgs = {{"brokerName", "main"}, {"brokerType", "KAFKA"}, {"status", "ERROR"}},
                      .notificationId = 17,
                      .notificationSubType = "BROKER_STATUS_CHANGED",
                      .notificationType = "BROKERS",
                      .sender = "ZeVU"};
  EXPECT_EQ(pub().PublishNotification(1, n), 2u);
  for (WsClient* c : {a.get(), b.get()}) {
    Got m = c->Next();
    EXPECT_EQ(m.Get("destination"), kNotificationsDestination);
    EXPECT_EQ(m.Get("content-type"), "application/json");
    EXPECT_NE(m.body.find("\"notificationId\":17"), std::string::npos) << m.body;
    EXPECT_NE(m.body.find("\"type\":\"NOTIFICATION\""), std::string::npos);
  }
  EXPECT_EQ(pub().PublishScenarioStatus({.scenarioId = 5, .scenarioName = "nightly", .status = "DONE"}), 3u);
  for (WsClient* c : {a.get(), b.get(), other.get()}) {
    Got m = c->Next();
    EXPECT_EQ(m.Get("destination"), kScenarioStatusDestination);
    EXPECT_NE(m.body.find("\"type\":\"SCENARIO_STATUS\""), std::string::npos);
  }
  // User 2 saw no notification of user 1: its next frame is the receipt.
  other->Send("BEGIN", {{"receipt", "q"}});
  EXPECT_EQ(other->Next().command, "RECEIPT");

  // Unsubscribing ends delivery there; the other subscription goes on.
  b->Send("UNSUBSCRIBE", {{"id", "n"}, {"receipt", "u"}});
  EXPECT_EQ(b->Next().command, "RECEIPT");
  EXPECT_TRUE(test::WaitFor([&] { return pub().NotificationSubscribers(1) == 1; }, 5s));
  EXPECT_EQ(pub().PublishNotification(1, n), 1u);
  EXPECT_EQ(a->Next().Get("destination"), kNotificationsDestination);
  b->Send("BEGIN", {{"receipt", "q"}});
  EXPECT_EQ(b->Next().command, "RECEIPT");
}

TEST(StatusDestinations, AUserIdThatIsNoNumberSubscribesToNothing) {
  struct FakeSession : StompContext {
    Status Broadcast(std::string_view, BusMessage) override { return {}; }
    Status RegisterTopic(std::string_view, std::shared_ptr<const CommandHandlers>) override { return {}; }
    Status SendToUser(std::string_view, BusMessage) override { return {}; }
    void UnregisterTopic(std::string_view) override {}
    std::string UserId() const override { return "abc"; }
  };
  WSNotificationHandler h;
  StompSession s = std::make_shared<FakeSession>();
  auto st = h.OnSubscribeToBrokersTopic(Context::Background(), s, nullptr);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "invalid user id \"abc\": not a decimal integer");
  EXPECT_EQ(h.BrokerStatusSubscribers(), 0u);
  EXPECT_FALSE(h.OnSubscribeToNotificationsTopic(Context::Background(), s, nullptr));
  EXPECT_FALSE(h.OnSubscribeToScenariosTopic(Context::Background(), s, nullptr));
  EXPECT_EQ(h.PublishScenarioStatus({}), 0u);
}

TEST(StatusDestinations, FrameBodies) {
  const std::string_view now = "2026-01-02T03:04:05.5+03:00";
  struct Case {
    std::string name;
    std::string got;
    std::string want;
  } cases[] = {
      {"broker status, every key",
       WSNotificationHandler::BrokerStatusBody({.autoDisabled = true,
                                                .brokerName = "a<b>&c",
                                                .brokerType = "KAFKA",
                                                .errorMessage = "dial: refused",
                                                .previousStatus = "RUNNING",
                                                .status = "ERROR"},
                                               now),
       R"({"payload":{"autoDisabled":true,"brokerName":"a\u003cb\u003e\u0026c","brokerType":"KAFKA",)"
       R"("errorMessage":"dial: refused","previousStatus":"RUNNING","status":"ERROR"},)"
       R"("timestamp":"2026-01-02T03:04:05.5+03:00","type":"BROKER_STATUS"})"},
      {"broker status, no error and no previous status",
       WSNotificationHandler::BrokerStatusBody({.brokerName = "m", .brokerType = "REDIS", .status = "RUNNING"}, now),
       R"({"payload":{"autoDisabled":false,"brokerName":"m","brokerType":"REDIS","status":"RUNNING"},)"
       R"("timestamp":"2026-01-02T03:04:05.5+03:00","type":"BROKER_STATUS"})"},
      {"scenario status, empty texts written",
       WSNotificationHandler::ScenarioStatusBody({.scenarioId = 9, .scenarioName = "s", .status = "CREATED"}, now),
       R"({"payload":{"errorMessage":"","previousStatus":"","scenarioId":9,"scenarioName":"s","status":"CREATED"},)"
       R"("timestamp":"2026-01-02T03:04:05.5+03:00","type":"SCENARIO_STATUS"})"},
      {"notification, arguments sorted, none written as {}",
       WSNotificationHandler::NotificationBody({.messageArgs = {{"z", "1"}, {"a", "2"}},
                                                .notificationId = 3,
                                                .notificationSubType = "MESSAGES_SENT",
                                                .notificationType = "MESSAGES",
                                                .sender = "ZeVU"},
                                               now) +
           WSNotificationHandler::NotificationBody({}, now),
       R"({"payload":{"messageArgs":{"a":"2","z":"1"},"notificationId":3,"notificationSubType":"MESSAGES_SENT",)"
       R"("notificationType":"MESSAGES","sender":"ZeVU"},"timestamp":"2026-01-02T03:04:05.5+03:00",)"
       R"("type":"NOTIFICATION"})"
       R"({"payload":{"messageArgs":{},"notificationId":0,"notificationSubType":"","notificationType":"",)"
       R"("sender":""},"timestamp":"2026-01-02T03:04:05.5+03:00","type":"NOTIFICATION"})"},
  };
  for (const auto& k : cases) EXPECT_EQ(k.got, k.want) << k.name;

  std::string ts = WSNotificationHandler::NowRFC3339();
  EXPECT_TRUE(std::regex_match(ts, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?(Z|[+-]\d\d:\d\d))"))) << ts;
  EXPECT_FALSE(ts.find('.') != std::string::npos && ts[ts.find_first_of("Z+-", ts.find('.')) - 1] == '0') << ts;
}

}  // namespace
}  // namespace zevu::hub

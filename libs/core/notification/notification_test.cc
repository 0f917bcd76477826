/*
 * Tests the notification service and its handler on a test store, with a fake publisher that
 * records events in place of the hub; one test uses a real hub server and client instead. The
 * fixture stores two users, alice and bob, and connects the user service and the publisher to the
 * notification service before each test. Tests mostly send through the service, read the result
 * back through the list of one user, and compare it with the recorded events. The login put into
 * the context decides whose notifications are seen or changed.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/gen/notifications/types.h"
#include "libs/common/auth/call_context.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/hub/hub_testing.h"
#include "libs/common/hub/publisher.h"
#include "libs/common/json/codec.h"
#include "libs/core/notification/handler.h"
#include "libs/core/notification/service.h"
#include "libs/store/repository/test_store.h"
#include "tests/support/wait.h"

namespace zevu::core::notification {
namespace {

using store::repository::NotificationRepository;
using store::repository::UserRepository;

// Counts what would be pushed; `live` says how many subscribers each user has.
class FakePublisher : public hub::Publisher {
 public:
  // Returns 1 whoever the user is; live_user affects NotificationSubscribers alone.
  size_t PublishNotification(int64_t user_id, const hub::NotificationEvent& e) override {
    notifications.push_back({user_id, e});
    return 1;
  }
  size_t PublishScenarioStatus(const hub::ScenarioStatusEvent& e) override {
    scenarios.push_back(e);
    return 1;
  }
  size_t PublishBrokerStatus(const hub::BrokerStatusEvent& e) override {
    brokers.push_back(e);
    return 1;
  }
  // Only live_user counts as connected, with one subscriber. The initial -1 matches nobody as long
  // as no user has that id.
  size_t NotificationSubscribers(int64_t user_id) const override { return user_id == live_user ? 1 : 0; }
  size_t ScenarioStatusSubscribers() const override { return 1; }
  size_t BrokerStatusSubscribers() const override { return broker_subscribers; }

  int64_t live_user = -1;
  // The service skips the broker event when this count is 0, so the default of 1 lets the events
  // be recorded.
  size_t broker_subscribers = 1;
  std::vector<std::pair<int64_t, hub::NotificationEvent>> notifications;
  std::vector<hub::ScenarioStatusEvent> scenarios;
  std::vector<hub::BrokerStatusEvent> brokers;
};

class NotificationTest : public store::repository::testing::StoreTest {
 protected:
  // The base class sets up first, since the lines after it work with its db_ and ctx_.
  void SetUp() override {
    StoreTest::SetUp();
    users_ = std::make_shared<user::Service>(UserRepository(db_), log::Logger());
    // A failed checkout leaves SetUp here, before the GetUser results below are dereferenced.
    for (const char* login : {"alice", "bob"}) ASSERT_TRUE(users_->CheckoutUser(As(login)));
    alice_ = *users_->GetUser(As("alice"));
    bob_ = *users_->GetUser(As("bob"));
    // The service logs into this sink, so a test can look for the text of a warning.
    sink_ = std::make_shared<hub::testing::CaptureSink>();
    notes_ = std::make_shared<Service>(NotificationRepository(db_), log::Logger(sink_));
    notes_->SetUserService(users_);
    notes_->SetPublisher(&publisher_);
  }
  // Hands out a reference into kept_. A deque keeps references to its elements valid when
  // emplace_back adds another, so several contexts can be in use at once; a vector could move
  // them. They live as long as the fixture.
  Context& As(const std::string& login) { return kept_.emplace_back(auth::WithCallContext(ctx_, {.Login = login})); }
  std::deque<Context> kept_;
  // Reads as the given login. A failed call is reported as a test failure and gives an empty list.
  std::vector<api::NotificationDto> List(const std::string& login, const Filter& f = {}) {
    auto r = notes_->GetNotifications(As(login), f);
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : std::vector<api::NotificationDto>{};
  }

  std::shared_ptr<user::Service> users_;
  user::UserEntity alice_, bob_;
  std::shared_ptr<hub::testing::CaptureSink> sink_;
  // Declared before notes_, which holds a raw pointer to it: members are destroyed in reverse
  // order, so the fixture lets go of the service first.
  FakePublisher publisher_;
  std::shared_ptr<Service> notes_;
};

// Every sub-type is stored with its type and its arguments under its keys.
TEST_F(NotificationTest, EverySubTypeStoresItsTypeAndArgumentKeys) {
  // A sub-type added to the API without a row in the table breaks this equality.
  ASSERT_EQ(SubTypeTable().size(), api::NotificationSubType::kValues.size());
  for (const SubTypeInfo& info : SubTypeTable()) {
    EXPECT_TRUE(api::NotificationSubType::Valid(info.sub_type)) << info.sub_type;
    std::vector<std::string> values;
    // The values are v0, v1 and so on, all different, so a value stored under the wrong key shows
    // up below.
    for (size_t i = 0; i < info.keys.size(); ++i) values.push_back("v" + std::to_string(i));
    ASSERT_TRUE(notes_->SendNotification(ctx_, std::nullopt, alice_, info.sub_type, values)) << info.sub_type;
    // With the oldest first, the notification just sent is at the back of the list.
    auto list = List("alice", {.oldest_first = true});
    ASSERT_FALSE(list.empty());
    const api::NotificationDto& n = list.back();
    EXPECT_EQ(n.subType->str(), info.sub_type);
    // A row with an empty type, such as COLLECTION_SEND or HTTP_REQUEST_SHARED, is stored as
    // OTHER.
    EXPECT_EQ(n.type->str(), info.type.empty() ? "OTHER" : info.type) << info.sub_type;
    EXPECT_EQ(n.sender, "ZeVU");
    EXPECT_EQ(n.unread, true);
    ASSERT_EQ(n.messageArgs->size(), info.keys.size());
    for (size_t i = 0; i < info.keys.size(); ++i) {
      EXPECT_EQ(n.messageArgs->at(std::string(info.keys[i])), values[i]) << info.sub_type;
    }
    // One value too many is refused and nothing is stored.
    values.push_back("extra");
    // The count is taken before the refused send, so an unchanged count afterwards shows that no
    // record was added.
    size_t before = List("alice").size();
    auto bad = notes_->SendNotification(ctx_, std::nullopt, alice_, info.sub_type, values);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "Message args keys size not equal values size");
    EXPECT_EQ(List("alice").size(), before);
  }
  // The sink still holds what the loop above logged; COLLECTION_SEND was one of its rows without a
  // type.
  EXPECT_TRUE(
      sink_->Has("Unable correctly to define NotificationType for given Notification Sub Type COLLECTION_SEND. "
                 "OTHER will be used."));
  // A sub-type outside the table, with no values: empty arguments, OTHER.
  ASSERT_TRUE(notes_->SendNotification(ctx_, "me", bob_, "SOMETHING_NEW", {}));
  auto list = List("bob");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].type->str(), "OTHER");
  EXPECT_TRUE(list[0].messageArgs->empty());
  // A sender that is given takes the place of the default "ZeVU".
  EXPECT_EQ(list[0].sender, "me");
}

// Bob's notice holds "orders" too, so a search that reached beyond the caller's own notifications
// would find more than the one expected below.
TEST_F(NotificationTest, FiltersAndOrder) {
  ASSERT_TRUE(notes_->SendNotification(ctx_, std::nullopt, alice_, "TOPIC_ANALYSIS_FINISHED", {"Orders", "local"}));
  ASSERT_TRUE(notes_->SendNotification(ctx_, "Carol", alice_, "ETCD_KEY_UPDATED", {"etcd1", "k"}));
  ASSERT_TRUE(notes_->SendNotification(ctx_, std::nullopt, alice_, "SCENARIO_DONE", {"nightly"}));
  ASSERT_TRUE(notes_->SendNotification(ctx_, std::nullopt, bob_, "SCENARIO_DONE", {"orders"}));
  // Distinct sent dates, one second apart, oldest first in sending order.
  Exec("UPDATE notifications SET sent_date = '2024-05-01T10:00:0' || id || 'Z'");
  // The id became the last digit of the seconds: id 3 gives 10:00:03. This holds for ids of one
  // digit only, so the test must stay small.
  auto all = List("alice", {.oldest_first = true});
  ASSERT_EQ(all.size(), 3u);
  auto subs = [](const std::vector<api::NotificationDto>& l) {
    std::vector<std::string> out;
    for (const auto& n : l) out.push_back(n.subType->str());
    return out;
  };
  // Without oldest_first the newest comes first, the reverse of the sending order.
  EXPECT_EQ(subs(List("alice")),
            (std::vector<std::string>{"SCENARIO_DONE", "ETCD_KEY_UPDATED", "TOPIC_ANALYSIS_FINISHED"}));
  // Search: sender or argument values, any case; keys are not searched.
  EXPECT_EQ(subs(List("alice", {.search = "ORDERS"})), (std::vector<std::string>{"TOPIC_ANALYSIS_FINISHED"}));
  // Matches the default sender of the two notices sent without one; the third came from Carol.
  EXPECT_EQ(List("alice", {.search = "ZEVU"}).size(), 2u);
  EXPECT_EQ(List("alice", {.search = "topicName"}).size(), 0u);
  // The types are alternatives, so a notice of either passes. The result keeps the order by date,
  // not the order of the types in the filter.
  EXPECT_EQ(subs(List("alice", {.types = {"KEYS", "TOPICS"}})),
            (std::vector<std::string>{"ETCD_KEY_UPDATED", "TOPIC_ANALYSIS_FINISHED"}));
  // Both date bounds include a notification sent exactly then.
  json::Time middle = *all[1].sentDate;
  EXPECT_EQ(subs(List("alice", {.from_date = middle, .to_date = middle})),
            (std::vector<std::string>{"ETCD_KEY_UPDATED"}));
  // Each single bound keeps the middle notice and the one on its open side, two of three.
  EXPECT_EQ(List("alice", {.from_date = middle}).size(), 2u);
  EXPECT_EQ(List("alice", {.to_date = middle}).size(), 2u);
}

// Follows one notification through refused, accepted and repeated marks, then checks how the
// handler reports the same errors.
TEST_F(NotificationTest, ReadMarksActForTheOwnerOnly) {
  ASSERT_TRUE(notes_->SendNotification(ctx_, std::nullopt, alice_, "SCENARIO_DONE", {"a"}));
  ASSERT_TRUE(notes_->SendNotification(ctx_, std::nullopt, alice_, "SCENARIO_DONE", {"b"}));
  // Names one of the two notifications. The other one stays unread until ReadAll, and the counts
  // below depend on that.
  int64_t id = *List("alice")[0].id;

  auto foreign = notes_->MarkAsReadById(As("bob"), id);
  ASSERT_FALSE(foreign);
  EXPECT_TRUE(foreign.error().Is(kErrForbidden));
  // Bob's refused call must not have changed the row: both are still unread.
  EXPECT_EQ(List("alice", {.unread_only = true}).size(), 2u);

  ASSERT_TRUE(notes_->MarkAsReadById(As("alice"), id));
  // Repeating a mark is an error, not a quiet success; the same goes for the unread mark below.
  EXPECT_TRUE(notes_->MarkAsReadById(As("alice"), id).error().Is(kErrAlreadyRead));
  EXPECT_EQ(List("alice", {.unread_only = true}).size(), 1u);
  ASSERT_TRUE(notes_->MarkAsUnreadById(As("alice"), id));
  EXPECT_TRUE(notes_->MarkAsUnreadById(As("alice"), id).error().Is(kErrAlreadyUnread));
  // Existence is checked before ownership, so an id without a row gives not found.
  EXPECT_TRUE(notes_->MarkAsReadById(As("alice"), 9999).error().Is(kErrNotificationNotFound));

  ASSERT_TRUE(notes_->ReadAll(As("alice")));
  EXPECT_EQ(List("alice", {.unread_only = true}).size(), 0u);
  ASSERT_TRUE(notes_->DeleteNotificationById(As("alice"), id));
  EXPECT_EQ(List("alice").size(), 1u);

  // Through the handler: catalogue codes, the id as detail.
  Handler h(notes_, log::Logger());
  Context c = As("alice");
  // The notification that was not deleted. ReadAll has already marked it read, which is why the
  // handler's call below must fail as already read.
  int64_t left = *List("alice")[0].id;
  auto again = h.MarkNotificationAsReadById(c, {.Id = left});
  ASSERT_FALSE(again);
  const apierror::APIError* e = apierror::FromError(again.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, "NOTIFICATION_ALREADY_READ");
  EXPECT_EQ(std::get<int64_t>(e->details.at("id")), left);
  auto other = h.DeleteNotificationById(As("bob"), {.Id = left});
  EXPECT_EQ(apierror::FromError(other.error())->code, "NOT_ALLOWED");
  auto missing = h.DeleteNotificationById(c, {.Id = 4242});
  EXPECT_EQ(apierror::FromError(missing.error())->code, "NOTIFICATION_NOT_FOUND");
}

// 25 notices at 10 per page make pages of 10, 10 and 5. The page count stays 3 in each case, also
// when the requested page lies past the end.
TEST_F(NotificationTest, HandlerPagesTheList) {
  for (int i = 0; i < 25; ++i)
    ASSERT_TRUE(notes_->SendNotification(ctx_, std::nullopt, alice_, "SCENARIO_DONE", {"s"}));
  Handler h(notes_, log::Logger());
  Context c = As("alice");
  // Unset values mean page 1 with 10 entries. Page 3 holds the last 5, page 4 is past the end,
  // page 0 counts as page 1, and a per_page of 0 counts as 10. INT64_MAX checks that a start too
  // large to compute gives an empty page and not a wrong one.
  struct Case {
    std::optional<int64_t> page, per_page;
    size_t want;
  } cases[] = {{std::nullopt, std::nullopt, 10}, {3, 10, 5}, {4, 10, 0}, {0, 10, 10}, {1, 0, 10}, {INT64_MAX, 10, 0}};
  for (const auto& tc : cases) {
    api::GetNotificationsRequestObject req;
    req.Params.Page = tc.page;
    req.Params.PerPage = tc.per_page;
    auto r = h.GetNotifications(c, req);
    ASSERT_TRUE(r);
    const auto& body = std::get<api::GetNotifications200JSONResponse>(*r);
    EXPECT_EQ(body.notifications->size(), tc.want);
    EXPECT_EQ(body.pageCount, 3);
  }
  ASSERT_TRUE(notes_->MarkAsReadById(c, *List("alice")[0].id));
  auto unread = h.GetUnreadNotifications(c, {});
  ASSERT_TRUE(unread);
  // One of the 25 is read now. Of the 24 unread ones the answer holds the first page, since this
  // operation uses the default page size.
  EXPECT_EQ(std::get<api::GetUnreadNotifications200JSONResponse>(*unread).body->size(), 10u);
}

TEST_F(NotificationTest, StatusEventsAreStoredForEveryUserAndPushed) {
  // Only the error text separates SCENARIO_TIMEOUT from SCENARIO_FAILED. The failed notice stores
  // that text next to the scenario name, hence its two arguments.
  struct Case {
    const char* status;
    const char* error;
    const char* stored;  // nullptr: nothing stored
    size_t nargs;
  } cases[] = {
      {"RUNNING", "", "SCENARIO_STARTED", 1},
      {"ERROR", "context deadline exceeded", "SCENARIO_TIMEOUT", 1},
      {"ERROR", "step 2 failed", "SCENARIO_FAILED", 2},
      {"CREATED", "", nullptr, 0},
  };
  for (const auto& tc : cases) {
    // The counts are taken before the send, because the store and the publisher keep what earlier
    // cases left there.
    size_t before = List("bob").size();
    const store::DB::WriteCounts written = db_.Writes();
    const size_t pushed = publisher_.notifications.size();
    // No status write is passed here, so a status without a notice leaves the store untouched.
    notes_->SendScenarioStatusNotification(7, "nightly", tc.status, "", tc.error);
    // Many runs tell their statuses at once: the notices of all users are
    // one write of the store, not a read and a write for each.
    EXPECT_EQ(db_.Writes().writes - written.writes, tc.stored ? 1 : 0) << tc.status;
    // One event for alice and one for bob.
    EXPECT_EQ(publisher_.notifications.size() - pushed, tc.stored ? 2u : 0u) << tc.status;
    auto list = List("bob");
    if (tc.stored == nullptr) {
      EXPECT_EQ(list.size(), before) << tc.status;
    } else {
      ASSERT_EQ(list.size(), before + 1) << tc.status;
      EXPECT_EQ(List("alice").size(), list.size());
      EXPECT_EQ(list[0].subType->str(), tc.stored);
      EXPECT_EQ(list[0].messageArgs->size(), tc.nargs);
    }
    // The status event goes out for each status, including CREATED, which stores no notice. That
    // makes the four events counted after the loop.
    ASSERT_FALSE(publisher_.scenarios.empty());
    EXPECT_EQ(publisher_.scenarios.back().status, tc.status);
    EXPECT_EQ(publisher_.scenarios.back().errorMessage, tc.error);
  }
  EXPECT_EQ(publisher_.scenarios.size(), 4u);

  notes_->SendBrokerStatusNotification(ctx_, "main", "KAFKA", std::string("RUNNING"), "ERROR", false, "refused");
  notes_->SendBrokerStatusNotification(ctx_, "main", "KAFKA", std::nullopt, "ERROR", true, "");
  auto list = List("alice");
  // The second call's notice is the newer one and comes first. It holds the broker's name and type
  // but not its status, hence two arguments.
  EXPECT_EQ(list[0].subType->str(), "BROKER_AUTO_DISABLED");
  EXPECT_EQ(list[0].messageArgs->size(), 2u);
  EXPECT_EQ(list[1].messageArgs->at("status"), "ERROR");
  ASSERT_EQ(publisher_.brokers.size(), 2u);
  EXPECT_EQ(publisher_.brokers[0].previousStatus, std::optional<std::string>("RUNNING"));
  // An absent previous status reaches the event as absent, not as an empty string.
  EXPECT_FALSE(publisher_.brokers[1].previousStatus.has_value());
  EXPECT_TRUE(publisher_.brokers[1].autoDisabled);
}

// A scenario's new status is written with its notices in one write (a run
// waited for two syncs of the store, one after the other, at each change),
// alone when no notice is stored (a status with none, or notices that
// cannot be stored), and always before the change is pushed.
TEST_F(NotificationTest, AScenariosStatusIsWrittenWithItsNotices) {
  // A table of the test's own takes the status write, so that the rows it leaves can be counted
  // and compared with the events.
  ASSERT_TRUE(db_.Exec(ctx_, "CREATE TABLE status_probe (status TEXT, pushed INTEGER)"));
  struct Case {
    const char* status;
    bool notices_fail;
    std::int64_t writes;  // of the store
    size_t stored;        // notices for bob
  } cases[] = {
      {"RUNNING", false, 1, 1},
      {"DONE", false, 1, 1},
      {"CREATED", false, 1, 0},
      {"ERROR", true, 2, 0},  // the notices' write that failed, then the status alone
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.status);
    if (tc.notices_fail) {
      // From here on each insert into notifications aborts. The trigger is not dropped again, so
      // the failing case has to be the last one.
      ASSERT_TRUE(db_.Exec(ctx_, "CREATE TRIGGER no_notices BEFORE INSERT ON notifications "
                                 "BEGIN SELECT RAISE(ABORT, 'no notices'); END"));
    }
    const size_t before = List("bob").size();
    const store::DB::WriteCounts written = db_.Writes();
    const size_t pushed = publisher_.scenarios.size();
    // The callback captures the status as its own string and the counters by reference, so it sees
    // how many events exist at the moment it runs.
    Status r = notes_->SendScenarioStatusNotification(
        7, "nightly", tc.status, "", "", [&, status = std::string(tc.status)](store::Tx& tx) -> Status {
          // What was pushed of this change by the time the status is written.
          auto w = tx.Exec(ctx_, "INSERT INTO status_probe (status, pushed) VALUES (?, ?)",
                           {status, static_cast<std::int64_t>(publisher_.scenarios.size() - pushed)});
          if (!w) return Fail(w.error());
          return {};
        });
    // The result concerns the status write. In the ERROR case the notices are lost, yet the call
    // succeeds because the status could be written alone.
    EXPECT_TRUE(r) << r.error().message();
    EXPECT_EQ(db_.Writes().writes - written.writes, tc.writes);
    EXPECT_EQ(List("bob").size() - before, tc.stored);
    // Each case has its own status, so the filter leaves out the rows of earlier cases.
    auto row = db_.QueryRow(ctx_, "SELECT COUNT(*), MAX(pushed) FROM status_probe WHERE status = ?", {tc.status});
    ASSERT_TRUE(row && *row);
    // In the ERROR case a single row also shows that the failed shared write left nothing of the
    // status behind before it was written again alone.
    EXPECT_EQ((*row)->Int(0), 1) << "the status is written once";
    EXPECT_EQ((*row)->Int(1), 0) << "before the push";
    // One status event is published in each case, whether or not notices were stored.
    ASSERT_EQ(publisher_.scenarios.size(), pushed + 1);
    EXPECT_EQ(publisher_.scenarios.back().status, tc.status);
  }
}

// A notification pushed to a live subscriber stays unread: the push only
// makes the interface read the unread list again, and the bell shows it.
TEST_F(NotificationTest, LiveRecipientStillHasItUnread) {
  // The fake now reports a subscriber for alice and none for bob; the stored mark must come out
  // the same for both.
  publisher_.live_user = alice_.ID;
  ASSERT_TRUE(notes_->SendNotification(ctx_, std::nullopt, alice_, "SCENARIO_DONE", {"a"}));
  ASSERT_TRUE(notes_->SendNotification(ctx_, std::nullopt, bob_, "SCENARIO_DONE", {"a"}));
  EXPECT_EQ(List("alice")[0].unread, true);
  EXPECT_EQ(List("alice", {.unread_only = true}).size(), 1u);
  EXPECT_EQ(List("bob")[0].unread, true);
  ASSERT_EQ(publisher_.notifications.size(), 2u);
  EXPECT_EQ(publisher_.notifications[0].first, alice_.ID);
  // The event has to carry the id of the stored row, which is known only once the row has been
  // saved.
  EXPECT_EQ(publisher_.notifications[0].second.notificationId, *List("alice")[0].id);
}

// The whole road: a STOMP subscriber of "/user/queue/notifications" on the
// real hub receives the notification the service stores.
TEST_F(NotificationTest, SubscriberReceivesPushedNotificationOverTheHub) {
  hub::testing::HubServer server;
  hub::WSNotificationHandler& status = server.hub().status();
  ASSERT_TRUE(server.hub().Register({std::string(hub::kNotificationsDestination), status.NotificationsTopic()}));
  // Replaces the fixture's fake publisher with the real hub handler for this test.
  notes_->SetPublisher(&status);

  // The client connects under alice's id as text, the id by which the hub counts her subscription
  // below.
  hub::testing::WsClient client(server.port(), {.user = std::to_string(alice_.ID)});
  client.Connect();
  client.Subscribe(hub::kNotificationsDestination, "n1");
  // Sending waits until the hub counts the subscription; otherwise the message could go out before
  // anyone is there to receive it.
  ASSERT_TRUE(test::WaitFor([&] { return status.NotificationSubscribers(alice_.ID) == 1; }, std::chrono::seconds(5)));

  ASSERT_TRUE(notes_->SendNotification(ctx_, std::nullopt, alice_, "TOPIC_ANALYSIS_FINISHED", {"orders", "local"}));
  // A RECEIPT frame may arrive ahead of the message and is passed over.
  hub::testing::Got msg = client.NextSkipping("RECEIPT");
  ASSERT_EQ(msg.command, "MESSAGE");
  int64_t id = *List("alice")[0].id;
  // Compared as text, so the order of the keys matters as well. The match stops where the
  // timestamp's value begins, because that value differs from run to run; the end of the body is
  // checked separately.
  EXPECT_NE(
      msg.body.find(
          R"({"payload":{"messageArgs":{"clusterName":"local","topicName":"orders"},"notificationId":)" +
          std::to_string(id) +
          R"(,"notificationSubType":"TOPIC_ANALYSIS_FINISHED","notificationType":"TOPICS","sender":"ZeVU"},"timestamp":")"),
      std::string::npos)
      << msg.body;
  EXPECT_NE(msg.body.find(R"("type":"NOTIFICATION"})"), std::string::npos) << msg.body;
  EXPECT_EQ(List("alice")[0].unread, true);
  // The server is a local and is destroyed when the test ends, while notes_ lives on in the
  // fixture. Clearing the pointer keeps the service from holding one to a destroyed handler.
  notes_->SetPublisher(nullptr);
}

// The repeated-send notice reaches the acting user through both adapters.
TEST_F(NotificationTest, RepeatedSendNoticeIsStoredForTheActingUser) {
  // These two adapters let the dispatch code look up the user and send the notice without naming
  // the services directly.
  auto users = user::NewDispatchUserGetter(users_);
  auto sender = NewDispatchSender(notes_);
  log::Logger logger(sink_);
  // Bob is taken from the context. The call without an error stores the iteration count; the next
  // one, with an error, stores a MESSAGES_FAILED notice.
  duration::NotifyMessageDispatchResult(As("bob"), users.get(), sender.get(), &logger, "main", "orders", 3,
                                        std::nullopt);
  duration::NotifyMessageDispatchResult(As("bob"), users.get(), sender.get(), &logger, "main", "orders", 2,
                                        Error("broker gone"));
  auto list = List("bob", {.oldest_first = true});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(*list[0].messageArgs,
            (std::map<std::string, std::string>{{"brokerName", "main"}, {"iterations", "3"}, {"path", "orders"}}));
  EXPECT_EQ(list[1].subType->str(), "MESSAGES_FAILED");
  // The failed notice has an "error" argument in place of "iterations".
  EXPECT_EQ(list[1].messageArgs->at("error"), "broker gone");
}

}  // namespace
}  // namespace zevu::core::notification

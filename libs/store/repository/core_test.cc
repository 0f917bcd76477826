/*
 * Runs the repositories against the store of the StoreTest fixture and checks the outcome both
 * through their own finders and with direct SQL. The fixture's builders make records that are not
 * stored yet, and the tests then save, change and delete them. Steps inside a test build on the
 * rows left by earlier steps, so their order matters.
 */
#include "libs/store/repository/core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "libs/store/errors.h"
#include "libs/store/repository/settings.h"
#include "libs/store/repository/test_store.h"
#include "libs/store/security/sealing.h"

namespace zevu::store::repository {
namespace {

using testing::StoreTest;

// Keeps the outcome and discards the value, so finders with different result types fit into one
// table of Status.
template <class T>
Status Drop(const Result<T>& r) {
  if (!r) return Fail(r.error());
  return {};
}

class CoreTest : public StoreTest {
 protected:
  // The ID stays 0 and the times unset, which is the state Create expects to fill. The property
  // value is plain, recognizable text, so a test can search the stored column for it.
  Broker NewBroker(std::string name, std::string type, bool enabled, bool verified) {
    Broker b;
    b.Name = std::move(name);
    b.Type = std::move(type);
    b.Enabled = enabled;
    b.Verified = verified;
    b.Properties.map = model::StringMap{{"bootstrapServers", "localhost:9092"}};
    return b;
  }
  // Leaves the ID empty, so saving the record inserts a row unless the test sets an ID.
  NotificationEntity Note(int64_t user, std::string sender, bool unread = true) {
    NotificationEntity n;
    n.UserID = user;
    n.Sender = std::move(sender);
    n.SentDate = json::Time{.seconds = 1'700'000'000};
    n.Unread = unread;
    n.Type = "BROKERS";
    n.SubType = "NEW_BROKER_CREATED";
    n.MessageArgs.map = model::StringMap{{"name", "local"}};
    return n;
  }
};

// The four brokers are created out of name order, so a missing ORDER BY would show. Their flags
// cover enabled and verified together as well as each without the other, so FindEnabled must drop
// two of them.
TEST_F(CoreTest, BrokersCreateFindUpdateDelete) {
  BrokerRepository brokers(db_, *codec_, logger_);
  Broker kafka = NewBroker("kafka-b", "KAFKA", true, true);
  ASSERT_TRUE(brokers.Create(ctx_, kafka));
  EXPECT_GT(kafka.ID, 0);
  EXPECT_FALSE(kafka.CreatedAt.IsZero());
  EXPECT_EQ(kafka.CreatedAt, kafka.UpdatedAt);
  Broker rabbit = NewBroker("a-rabbit", "RABBITMQ", true, false);
  ASSERT_TRUE(brokers.Create(ctx_, rabbit));
  Broker off = NewBroker("c-off", "KAFKA", false, true);
  ASSERT_TRUE(brokers.Create(ctx_, off));
  Broker kafka2 = NewBroker("a-kafka", "KAFKA", true, true);
  ASSERT_TRUE(brokers.Create(ctx_, kafka2));

  // Properties are sealed in the column and opened on reading.
  EXPECT_EQ(Text("SELECT properties FROM brokers WHERE id = ?", {kafka.ID}).find("localhost"), std::string::npos);
  auto found = brokers.FindByID(ctx_, kafka.ID);
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(found->Properties.Get("bootstrapServers"), "localhost:9092");
  EXPECT_TRUE(found->CreatedAt.SameInstant(kafka.CreatedAt));
  EXPECT_EQ(brokers.FindByName(ctx_, "a-rabbit")->ID, rabbit.ID);

  // Joins the names in list order, which lets one comparison check content and order together.
  auto names = [](const Result<std::vector<Broker>>& list) {
    std::string out;
    for (const Broker& b : *list) out += b.Name + " ";
    return out;
  };
  EXPECT_EQ(names(brokers.FindAll(ctx_)), "a-kafka a-rabbit c-off kafka-b ");
  EXPECT_EQ(names(brokers.FindByType(ctx_, "KAFKA")), "a-kafka c-off kafka-b ");
  EXPECT_EQ(names(brokers.FindEnabled(ctx_)), "a-kafka kafka-b ");

  // The calls run while the table is being filled, before the loop checks them. The id 42 was
  // given to none of the brokers created above.
  struct NotFound {
    const char* name;
    Status st;
    const char* text;
  } not_found[] = {
      {"find by id", Drop(brokers.FindByID(ctx_, 42)), "broker not found: 42"},
      {"find by name", Drop(brokers.FindByName(ctx_, "nope")), "broker not found: nope"},
      {"update",
       [&] {
         // Update takes its broker by non-const reference, so the call needs a named record.
         Broker b = NewBroker("x", "KAFKA", true, true);
         b.ID = 42;
         return brokers.Update(ctx_, b);
       }(),
       "broker not found: 42"},
      {"delete", brokers.Delete(ctx_, 42), "broker not found: 42"},
      {"set enabled", brokers.SetEnabled(ctx_, 42, false), "broker not found: 42"},
  };
  for (const NotFound& c : not_found) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.st);
    EXPECT_EQ(c.st.error().message(), c.text);
    EXPECT_TRUE(c.st.error().Is(kErrNotFound));
    EXPECT_TRUE(Wrap("failed to enable broker", c.st.error()).Is(kErrNotFound)) << "the identity survives wrapping";
  }

  // The name is taken already, so the store refuses the row; the error must carry the operation's
  // text and must not pass for a missing row.
  Broker dup = NewBroker("kafka-b", "KAFKA", true, true);
  auto st = brokers.Create(ctx_, dup);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("failed to create broker: ")) << st.error().message();
  EXPECT_FALSE(st.error().Is(kErrNotFound)) << "a store failure is not a missing row";

  // Kept as raw column text, so that any rewrite of the creation time shows up in the comparison
  // after the update.
  const std::string created = Text("SELECT created_at FROM brokers WHERE id = ?", {kafka.ID});
  kafka.LastError = "unreachable";
  kafka.Warnings.map = model::WarningsByKey{{"tls", {"self-signed"}}};
  // A wrong creation time on purpose: if Update wrote this field, the stored text would no longer
  // equal `created`.
  kafka.CreatedAt = json::Time{.seconds = 0};
  ASSERT_TRUE(brokers.Update(ctx_, kafka));
  EXPECT_EQ(Text("SELECT created_at FROM brokers WHERE id = ?", {kafka.ID}), created);
  auto updated = *brokers.FindByID(ctx_, kafka.ID);
  EXPECT_EQ(updated.LastError, "unreachable");
  EXPECT_EQ(updated.Warnings.map->at("tls").front(), "self-signed");

  // SetEnabled touches the flag alone: a change written meanwhile by
  // someone else stays.
  Broker other = updated;
  // Changes two fields that SetEnabled must leave alone. If it wrote a whole row from an older
  // copy, the old address and the verified flag would return.
  other.Properties.Set("bootstrapServers", "elsewhere:9092");
  other.Verified = false;
  ASSERT_TRUE(brokers.Update(ctx_, other));
  ASSERT_TRUE(brokers.SetEnabled(ctx_, kafka.ID, false));
  auto disabled = *brokers.FindByID(ctx_, kafka.ID);
  EXPECT_FALSE(disabled.Enabled);
  EXPECT_FALSE(disabled.Verified);
  EXPECT_EQ(disabled.Properties.Get("bootstrapServers"), "elsewhere:9092");
  EXPECT_EQ(disabled.LastError, "unreachable");

  ASSERT_TRUE(brokers.Delete(ctx_, kafka.ID));
  EXPECT_FALSE(brokers.FindByID(ctx_, kafka.ID));
}

TEST_F(CoreTest, NotificationsSaveReplaceAndMarkAllRead) {
  NotificationRepository notes(db_);
  NotificationEntity n = Note(1, "system");
  ASSERT_TRUE(notes.Save(ctx_, n));
  ASSERT_TRUE(n.ID.has_value());
  n.Sender = "replaced";
  n.Unread = false;
  const int64_t id = *n.ID;
  ASSERT_TRUE(notes.Save(ctx_, n));
  // The replacing save must report the same id, not one for a new row.
  EXPECT_EQ(n.ID, id);
  auto read = *notes.FindByID(ctx_, id);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Sender, "replaced");
  EXPECT_FALSE(read->Unread);
  EXPECT_EQ(read->MessageArgs.map->at("name"), "local");
  // The star opens the Result, so the check is on the optional inside: the query succeeded and
  // found nothing.
  EXPECT_FALSE(*notes.FindByID(ctx_, 999));
  // The row exists but belongs to user 1, so user 2 must not get it.
  EXPECT_TRUE(notes.FindUserNotificationById(ctx_, 2, id)->empty());
  EXPECT_EQ(notes.FindUserNotificationById(ctx_, 1, id)->size(), 1u);

  // Mark-all-read of many more rows than one statement may bind.
  std::vector<NotificationEntity> many;
  // At eight values each, 5000 records bind 40,000 values. They have no ID, so this first call
  // inserts them.
  for (int i = 0; i < 5000; ++i) many.push_back(Note(7, "s" + std::to_string(i)));
  ASSERT_TRUE(notes.UpdateAll(ctx_, many));
  auto all = *notes.FindAllUserNotifications(ctx_, 7);
  ASSERT_EQ(all.size(), 5000u);
  for (auto& x : all) x.Unread = false;
  // Now the records carry the IDs read back, so the rows are replaced. The total of 5000 checked
  // below would be 10,000 if they had been added instead.
  auto st = notes.UpdateAll(ctx_, all);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM notifications WHERE user_id = 7 AND unread = 1"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM notifications WHERE user_id = 7"), 5000);
  EXPECT_TRUE(notes.UpdateAll(ctx_, {}));

  // A failure in a late part leaves every part unwritten.
  for (auto& x : all) x.Unread = true;
  // The last record lies in the last part, so the earlier parts have already been written inside
  // the transaction when the trigger refuses it.
  all.back().Sender = "refused";
  Exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON notifications WHEN NEW.sender = 'refused' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  st = notes.UpdateAll(ctx_, all);
  ASSERT_FALSE(st);
  // The operation's text stands there once, although the error passes through both the part and
  // the transaction.
  EXPECT_EQ(st.error().message(), "failed to update notifications: refused");
  // All 5000 records asked to become unread; a count of 0 proves that the earlier parts were
  // rolled back too.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM notifications WHERE user_id = 7 AND unread = 1"), 0);

  ASSERT_TRUE(notes.Delete(ctx_, id));
  // The second call finds no row and must still succeed.
  ASSERT_TRUE(notes.Delete(ctx_, id));
}

TEST_F(CoreTest, ActionsOnlyOfExistingUsers) {
  Exec("INSERT INTO users (id, login) VALUES (1, 'ann'), (2, 'bob')");
  ActionsRepository actions(db_);
  // One action for ann and two for bob, so the counts below tell the users apart.
  for (int64_t user : {1, 2, 2}) {
    ActionEntity a{.UserID = user, .CreationDate = json::Time::Now(), .SubType = "CREATE", .Type = "BROKER"};
    a.MessageArgs.map = model::StringMap{{"broker", "b" + std::to_string(user)}};
    ASSERT_TRUE(actions.Create(ctx_, a));
  }
  // The argument map is left unset, which must be stored as an empty JSON object.
  ActionEntity no_args{.UserID = 1, .CreationDate = json::Time::Now(), .SubType = "X", .Type = "Y"};
  ASSERT_TRUE(actions.Create(ctx_, no_args));
  EXPECT_EQ(Text("SELECT message_args FROM actions WHERE sub_type = 'X'"), "{}");

  auto bobs = *actions.FindAllUserActions(ctx_, 2);
  ASSERT_EQ(bobs.size(), 2u);
  EXPECT_EQ(bobs[0].Login, "bob");
  EXPECT_EQ(bobs[0].MessageArgs.map->at("broker"), "b2");
  Exec("DELETE FROM users WHERE id = 2");
  // Four actions were created. With bob's user row gone, the two left are ann's: the one from the
  // loop and the one without arguments.
  EXPECT_EQ(actions.FindAll(ctx_)->size(), 2u);
  EXPECT_TRUE(actions.FindAllUserActions(ctx_, 2)->empty());
}

// Covers the repositories that hold one row per user: a missing user gives an empty optional,
// saving again changes the row, and a separate record for the same user is refused for favorites
// and parameters.
TEST_F(CoreTest, PerUserRowsAnswerNothingForMissingKeysAndRefuseASecondRow) {
  FavoritesRepository favorites(db_);
  UserOnboardingStateRepository onboarding(db_);
  UserParametersRepository parameters(db_);
  EXPECT_FALSE(*favorites.FindByUserID(ctx_, 1));
  EXPECT_FALSE(*onboarding.FindByUserID(ctx_, "1"));
  EXPECT_FALSE(*parameters.FindByUserID(ctx_, 1));

  FavoritesEntity f{.UserID = 1, .Favorites = "[]"};
  ASSERT_TRUE(favorites.Save(ctx_, f));
  f.Favorites = R"(["a"])";
  // Saves the same record object again, which must update its row; the count of one below confirms
  // it.
  ASSERT_TRUE(favorites.Save(ctx_, f));
  EXPECT_EQ((*favorites.FindByUserID(ctx_, 1))->Favorites, R"(["a"])");
  EXPECT_EQ(favorites.FindAll(ctx_)->size(), 1u);

  UserParametersEntity p{.UserID = 1, .Parameters = "[]"};
  ASSERT_TRUE(parameters.Save(ctx_, p));
  p.Parameters = R"([{"k":"v"}])";
  ASSERT_TRUE(parameters.Save(ctx_, p));
  EXPECT_EQ((*parameters.FindByUserID(ctx_, 1))->Parameters, R"([{"k":"v"}])");

  ASSERT_TRUE(onboarding.Save(ctx_, {"1", "{}"}));
  // Onboarding rows are keyed by the user alone, so a second, separately built record replaces the
  // first instead of being refused.
  ASSERT_TRUE(onboarding.Save(ctx_, {"1", R"({"brokers":true})"}));
  EXPECT_EQ((*onboarding.FindByUserID(ctx_, "1"))->Tours, R"({"brokers":true})");
  {
    // First saves of new users from many threads at once: all succeed.
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    // Eight threads each save users 2 to 499, so they compete to be the first to insert the same
    // user.
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&, i] {
        for (int user = 2; user < 500; ++user) {
          if (!onboarding.Save(Context::Background(), {std::to_string(user), "{\"n\":" + std::to_string(i) + "}"})) {
            ++failed;
          }
        }
      });
    }
    // All threads must end before the counter is judged, or late failures would be missed.
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    // Eight saves of user 2 must leave a single row.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM user_onboarding_state WHERE user_id = '2'"), 1);
  }

  // User 1 already has a row in both tables, and these records are built anew instead of reusing
  // the saved ones. Onboarding is absent because it accepts a second save.
  struct Conflict {
    const char* name;
    Status st;
    const char* prefix;
  } conflicts[] = {
      {"favorites",
       [&] {
         FavoritesEntity g{.UserID = 1, .Favorites = "[]"};
         return favorites.Save(ctx_, g);
       }(),
       "failed to insert favorites: "},
      {"parameters",
       [&] {
         UserParametersEntity q{.UserID = 1, .Parameters = "[]"};
         return parameters.Save(ctx_, q);
       }(),
       "failed to insert user parameters: "},
  };
  for (const Conflict& c : conflicts) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.st);
    EXPECT_TRUE(c.st.error().message().starts_with(c.prefix)) << c.st.error().message();
    // The store's own text must stay in the message behind the prefix; SQLite names the violated
    // UNIQUE constraint there.
    EXPECT_NE(c.st.error().message().find("UNIQUE"), std::string::npos) << c.st.error().message();
  }
}

}  // namespace
}  // namespace zevu::store::repository

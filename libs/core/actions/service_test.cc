// The audit log over a real store: which codes are recorded under which
// type, the listing's filters and order, paging, and who sees what.
#include "libs/core/actions/service.h"

#include <gtest/gtest.h>

#include <thread>

#include "libs/common/auth/call_context.h"
#include "libs/core/actions/handler.h"
#include "libs/store/db.h"
#include "libs/store/migrate/migrate.h"
#include "libs/store/repository/core.h"
#include "libs/store/repository/users.h"

namespace zevu::core::actions {
namespace {

// The message action prefixes as the families file them at their
// registration (the wiring's own test checks the filed ones too).
std::shared_ptr<const FamilyCatalogue> Families() {
  // Built once, on first use, and shared as const by the tests, so no test can file a prefix that
  // another would then see.
  static const std::shared_ptr<const FamilyCatalogue> kFiled = [] {
    auto c = std::make_shared<FamilyCatalogue>();
    c->FileMessageActions({"KAFKA_", "SEND_KAFKA_MESSAGE"});
    c->FileMessageActions({"REDISMQ_", "SEND_REDIS_MESSAGE"});
    return c;
  }();
  return kFiled;
}

// The rows pin the edges of the matching. SEND_KAFKA_MESSAGE_LATER still counts as a message
// because the filed text is a prefix, while REDIS_CREATE_KEY fails because it does not start with
// REDISMQ_. SEND_FEEDBACK matches only as a whole code, so SEND_FEEDBACK_NOW has no type, and
// letter case counts.
TEST(ActionTypeBySubType, FirstMatchingRuleWins) {
  struct Case {
    const char* code;
    const char* type;  // "" for none
  } cases[] = {
      {"SEND_KAFKA_MESSAGE", "MESSAGES"},
      {"SEND_KAFKA_MESSAGE_LATER", "MESSAGES"},
      {"REDISMQ_CREATE_GROUP", "MESSAGES"},
      {"SHARE_TEMPLATES_WITH_USER", "TEMPLATES"},
      {"ADD_SCENARIO_SCHEDULE", "SCENARIOS"},
      {"COPY_BROKER", "BROKERS"},
      {"EXPORT_BROKERS", "BROKERS"},
      {"UPDATE_PROFILE", "PROFILES"},
      {"UPDATE_PARAMETERS", "PARAMETERS"},
      {"SHARE_CREDENTIALS", "CREDENTIALS"},
      {"IMPORT_COLLECTION", "REST"},
      {"SEND_FEEDBACK", "FEEDBACK"},
      {"SEND_FEEDBACK_NOW", ""},
      {"REDIS_CREATE_KEY", ""},
      {"ETCD_DELETE_WATCHER", ""},
      {"send_kafka_message", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto t = ActionTypeBySubType(*Families(), c.code);
    // An empty expected type marks a code that must be refused, with the code repeated unchanged
    // in the error text.
    if (*c.type) {
      ASSERT_TRUE(t) << t.error().message();
      EXPECT_EQ(*t, c.type);
    } else {
      ASSERT_FALSE(t);
      EXPECT_EQ(t.error().message(), std::string("unknown action subtype: ") + c.code);
    }
  }
}

// Each row's id is its index, so the first id of a page shows the offset: page 3 of 10 skips 20
// rows and holds the last 5. The count rounds up, 25 rows making 3 pages, and stays 3 for page 4,
// which is past the end and empty. Zero or negative arguments give page 1 of 10.
TEST(Paginate, PagesAndCounts) {
  std::vector<api::ActionDto> rows(25);
  for (size_t i = 0; i < rows.size(); ++i) rows[i].id = static_cast<int64_t>(i);
  struct Case {
    int64_t page, per_page;
    size_t size;
    int64_t first, page_count;
  } cases[] = {
      {1, 10, 10, 0, 3}, {2, 10, 10, 10, 3}, {3, 10, 5, 20, 3},  {4, 10, 0, -1, 3},
      {0, 0, 10, 0, 3},  {-2, -5, 10, 0, 3}, {1, 100, 25, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + "/" + std::to_string(c.per_page));
    ActionsPage p = Paginate(rows, c.page, c.per_page);
    EXPECT_EQ(p.actions.size(), c.size);
    EXPECT_EQ(p.page_count, c.page_count);
    // An empty page has no front element to read, so the -1 of the page 4 case is never compared.
    if (c.size > 0) {
      EXPECT_EQ(p.actions.front().id, c.first);
    }
  }
  EXPECT_EQ(Paginate({}, 1, 10).page_count, 0);
}

class AuditTest : public ::testing::Test {
 protected:
  // The fixture's members, the service included, are constructed before this runs, so constructing
  // them must not need the tables. Migration comes first because saving the users writes to them.
  void SetUp() override {
    ASSERT_TRUE(store::migrate::Run(&db_, logger_));
    for (const char* login : {"ann", "bob"}) {
      store::repository::UserEntity u;
      u.Login = login;
      ASSERT_TRUE(users_.Save(Context::Background(), u));
    }
  }
  // The login is not checked against the store here, which lets a test act as a user who does not
  // exist.
  static Context As(const std::string& login, bool admin = false) {
    auth::CallContext cc{.Login = login};
    if (admin) cc.Roles = {"ROLE_ADMIN"};
    return auth::WithCallContext(Context::Background(), cc);
  }
  // Keeps the order of the rows, so one comparison checks both the filtering and the sorting.
  static std::vector<std::string> Codes(const std::vector<api::ActionDto>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.subType->str());
    return out;
  }

  // Members are destroyed in reverse order: the service goes before the repositories it refers to,
  // and those before the database.
  store::DB db_ = *store::DB::Open("sqlite", ":memory:");
  log::Logger logger_;
  store::repository::ActionsRepository repo_{db_};
  store::repository::UserRepository users_{db_};
  Service service_{repo_, UsersByLogin(users_), Families(), logger_, true};
};

TEST_F(AuditTest, RecordsTypedActionsAndListsThemFilteredAndSorted) {
  // The padded login must resolve to the stored user ann, whose listing below includes this row.
  service_.DoAudit(As(" ann "), "CREATE_BROKER", {{"brokerName", "Orders-Kafka"}});
  // The pauses keep creation times apart; rows with equal times would leave the newest-first order
  // and the time bounds below undecided.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  service_.DoAudit(As("ann"), "SEND_KAFKA_MESSAGE", {{"brokerName", "b"}, {"topicName", "t"}});
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  service_.DoAudit(As("bob"), "DELETE_BROKER", {{"brokerName", "x"}});
  service_.DoAudit(As("ann"), "REDIS_CREATE_KEY", {});  // no type: skipped
  service_.DoAudit(As("nobody"), "COPY_BROKER", {});    // no such user: skipped
  // Without a call context there is no login to resolve, and the call must still return normally.
  service_.DoAudit(Context::Background(), "COPY_BROKER", {});

  auto mine = service_.GetActions(As("ann"), {});
  ASSERT_TRUE(mine);
  EXPECT_EQ(Codes(*mine), (std::vector<std::string>{"SEND_KAFKA_MESSAGE", "CREATE_BROKER"})) << "newest first";
  EXPECT_EQ(mine->front().type->str(), "MESSAGES");
  EXPECT_EQ(mine->front().login, "ann");
  EXPECT_EQ(mine->back().messageArgs->at("brokerName"), "Orders-Kafka");

  // The time bounds come from the listing above, where back() is the older CREATE_BROKER row and
  // front() the newer SEND_KAFKA_MESSAGE. The search for kafka finds one row by its code and the
  // other by its value Orders-Kafka, once the spaces are trimmed and case is ignored.
  struct Case {
    const char* what;
    ActionFilter filter;
    std::vector<std::string> codes;
  } cases[] = {
      {"oldest first", {.oldest_first = true}, {"CREATE_BROKER", "SEND_KAFKA_MESSAGE"}},
      {"the code or a value, in any case", {.search = "  kafka "}, {"SEND_KAFKA_MESSAGE", "CREATE_BROKER"}},
      {"never a key", {.search = "topicName"}, {}},
      {"never the type", {.search = "brokers"}, {}},
      {"one type", {.types = {"BROKERS"}}, {"CREATE_BROKER"}},
      {"from a row's own time: not that row", {.from = mine->back().creationDate}, {"SEND_KAFKA_MESSAGE"}},
      {"to a row's own time: not that row", {.to = mine->front().creationDate}, {"CREATE_BROKER"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto rows = service_.GetActions(As("ann"), c.filter);
    ASSERT_TRUE(rows);
    EXPECT_EQ(Codes(*rows), c.codes);
  }

  // Unlike recording, listing reports an unknown login to its caller.
  auto none = service_.GetActions(As("nobody"), {});
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(kErrUserNotFound));
}

// With one row each for ann and bob, the row count tells whose actions were listed. A blank login
// in the list is ignored, so the administrator still gets both rows.
TEST_F(AuditTest, OnlyAnAdministratorListsOtherUsersActions) {
  service_.DoAudit(As("ann"), "CREATE_BROKER", {{"brokerName", "a"}});
  service_.DoAudit(As("bob"), "UPDATE_BROKER", {{"brokerName", "b"}});
  struct Case {
    const char* what;
    Context ctx;
    std::vector<std::string> logins;
    size_t rows;
  } cases[] = {
      {"an administrator, everyone", As("ann", true), {}, 2},
      {"an administrator, one login", As("ann", true), {"bob"}, 1},
      {"an administrator, logins left empty", As("ann", true), {""}, 2},
      {"a user: their own only", As("bob"), {}, 1},
      {"a user naming themself", As("bob"), {"bob"}, 1},
      {"a user asking for another's: nothing", As("bob"), {"ann"}, 0},
      {"a user asking for another's and their own", As("bob"), {"ann", "bob"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto rows = service_.GetAllActions(c.ctx, {}, c.logins);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), c.rows);
    // The wording of the case selects this check: a non-administrator case must keep the "a user"
    // prefix, or the owner of its row goes unchecked.
    if (std::string(c.what).starts_with("a user") && !rows->empty()) {
      EXPECT_EQ(rows->front().login, "bob");
    }
  }
}

// The code has a type and the login is stored, so only the switch can stop this record. Reading
// the repository directly would reveal a row saved under any user.
TEST_F(AuditTest, SwitchedOffRecordsNothing) {
  Service off(repo_, UsersByLogin(users_), Families(), logger_, false);
  off.DoAudit(As("ann"), "CREATE_BROKER", {});
  auto rows = repo_.FindAll(Context::Background());
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->empty());
}

}  // namespace
}  // namespace zevu::core::actions

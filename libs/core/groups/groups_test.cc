// User groups against a real PostgreSQL 15 (the peer harness), and the
// SQLite stand-in.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "api/gen/groups/types.h"
#include "libs/common/auth/call_context.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/json/codec.h"
#include "libs/core/groups/handler.h"
#include "libs/core/groups/repository.h"
#include "libs/core/groups/service.h"
#include "libs/store/errors.h"
#include "libs/store/repository/test_store.h"
#include "tests/peers/postgres.h"

namespace zevu::core::groups {
namespace {

// Serves brokers 1, 2, 3 and 5, the same ids that SetUp inserts into the PostgreSQL table, so the
// foreign key of group_brokers holds for any of them. A broker added here needs its row there too.
class FixedBrokers : public BrokerSource {
 public:
  Result<std::vector<store::model::Broker>> GetBrokers(const Context&) const override {
    std::vector<store::model::Broker> out;
    for (int64_t id : {1, 2, 3, 5}) {
      store::model::Broker b;
      b.ID = id;
      b.Name = "b" + std::to_string(id);
      out.push_back(b);
    }
    return out;
  }
};

// One server for the whole suite: started before the first test and deleted after the last. The
// tests keep apart by using a database each.
peers::Postgres* g_pg = nullptr;

class GroupsTest : public store::repository::testing::StoreTest {
 protected:
  static void SetUpTestSuite() { g_pg = new peers::Postgres(peers::StartPostgres()); }
  static void TearDownTestSuite() {
    delete g_pg;
    g_pg = nullptr;
  }

  // The order of steps matters: the users and brokers tables must exist before
  // EnsurePostgresSchema, whose tables refer to both, and the service is built last, over the
  // finished stores.
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_NE(g_pg, nullptr);
    // Static, so the count runs on from test to test: groups0, groups1 and so on. A test that
    // counts rows therefore sees only its own.
    static std::atomic<int> n{0};
    std::string db = "groups" + std::to_string(n++);
    auto made = g_pg->Psql("CREATE DATABASE " + db);
    ASSERT_EQ(made.exit_code, 0) << made.Describe();
    // The main store's users and brokers as the groups tables refer to them;
    // the same users are in the SQLite store the user service reads.
    auto base = g_pg->Psql(
        "CREATE TABLE users (id BIGINT PRIMARY KEY, login TEXT NOT NULL);"
        "CREATE TABLE brokers (id BIGINT PRIMARY KEY, name TEXT NOT NULL);"
        "INSERT INTO users VALUES (1, 'admin'), (2, 'ann'), (3, 'bo');"
        "INSERT INTO brokers VALUES (1, 'b1'), (2, 'b2'), (3, 'b3'), (5, 'b5');",
        db);
    ASSERT_EQ(base.exit_code, 0) << base.Describe();
    conninfo_ = g_pg->ConnInfo(db);
    db_name_ = db;
    ASSERT_TRUE(EnsurePostgresSchema(ctx_, conninfo_));
    // The insert names no id, while the tests expect admin, ann and bo to be users 1, 2 and 3 as
    // in the PostgreSQL rows; keep both lists in the same order.
    for (const char* login : {"admin", "ann", "bo"}) {
      Exec("INSERT INTO users (login, settings) VALUES (?, '{}')", {login});
    }
    users_ = std::make_shared<user::Service>(store::repository::UserRepository(db_), log::Logger());
    repo_ = NewPostgresRepository(conninfo_);
    svc_ = std::make_shared<Service>(repo_, users_, std::make_shared<FixedBrokers>());
  }

  // The handler takes a non-const Context&, which a temporary cannot bind to, so each context is
  // stored for the length of the test. A deque keeps earlier references valid when it grows at the
  // end; a vector would not.
  Context& Keep(Context c) { return kept_.emplace_back(std::move(c)); }
  Context& Admin() { return Keep(auth::WithCallContext(ctx_, {.Login = "admin", .Roles = {"ROLE_ADMIN"}})); }
  Context& Plain(const std::string& login) { return Keep(auth::WithCallContext(ctx_, {.Login = login})); }
  // A failing statement marks the test as failed but does not stop it. The result is the raw
  // output, with columns parted by a bar and a newline after each row.
  std::string Psql(const std::string& sql) {
    auto r = g_pg->Psql(sql, db_name_);
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    return r.out;
  }
  // Fills in the id alone, as a client may send it; the login in the service's answer comes from
  // the user store.
  static std::vector<api::ShortUserDto> Users(std::initializer_list<int64_t> ids) {
    std::vector<api::ShortUserDto> out;
    for (int64_t id : ids) out.push_back({.id = id});
    return out;
  }

  std::deque<Context> kept_;
  std::string conninfo_, db_name_;
  std::shared_ptr<user::Service> users_;
  std::shared_ptr<const Repository> repo_;
  std::shared_ptr<Service> svc_;
};

TEST_F(GroupsTest, CreateTrimsTheNameAndDropsUnknownMembers) {
  // User 2 is ann and 99 is nobody: the unknown id is dropped without an error and the group is
  // still made.
  auto g = svc_->CreateGroup(Admin(), {.name = "  Ops  ", .users = Users({2, 99})});
  ASSERT_TRUE(g) << g.error().message();
  EXPECT_EQ(g->name, "Ops");
  EXPECT_EQ(*json::Encode(*g->users), R"([{"id":2,"login":"ann"}])");
  EXPECT_FALSE(g->brokers.has_value());  // written as null
  EXPECT_EQ(Psql("SELECT name, author_id FROM groups"), "Ops|1\n");

  auto read = svc_->GetGroup(Admin(), *g->id);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->users, g->users);
  // Holds because the repository cuts its time to microseconds, which is all that a timestamptz
  // column keeps; a finer value would come back changed.
  EXPECT_TRUE(read->created->SameInstant(*g->created));

  // A list whose members are all unknown ends up empty, not absent: it is written as [], unlike
  // the brokers above, which were not given at all.
  auto none = svc_->CreateGroup(Admin(), {.name = "QA", .users = Users({77})});
  ASSERT_TRUE(none);
  EXPECT_EQ(*json::Encode(*none->users), "[]");
}

TEST_F(GroupsTest, MembersAreReplacedInOneTransaction) {
  auto g = svc_->CreateGroup(Admin(), {.brokers = std::vector<int64_t>{5, 1}, .name = "Ops", .users = Users({2, 3})});
  ASSERT_TRUE(g) << g.error().message();
  int64_t id = *g->id;
  EXPECT_EQ(*g->brokers, (std::vector<int64_t>{5, 1}));  // the resolved order

  // Blank name and absent lists keep what is stored.
  auto same = svc_->UpdateGroup(Admin(), id, {.name = "  "});
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_EQ(same->name, "Ops");
  EXPECT_EQ(same->users->size(), 2u);
  EXPECT_EQ(*same->brokers, (std::vector<int64_t>{1, 5}));  // read back ascending
  // Renaming to its own name passes the name check.
  ASSERT_TRUE(svc_->UpdateGroup(Admin(), id, {.name = "Ops"}));

  // An empty list differs from an absent one: it clears the members instead of keeping them.
  auto cleared = svc_->UpdateGroup(Admin(), id, {.users = std::vector<api::ShortUserDto>{}});
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(cleared->users->empty());
  EXPECT_EQ(Psql("SELECT COUNT(*) FROM group_users"), "0\n");

  // The same user twice breaks the second membership row: the whole update
  // is rolled back, the name change included.
  ASSERT_TRUE(svc_->UpdateGroup(Admin(), id, {.users = Users({2})}));
  // The first row for user 3 goes in and the second breaks the primary key (group_id, user_id).
  // The rollback also brings back user 2, whose row the same transaction had already deleted.
  auto twice = svc_->UpdateGroup(Admin(), id, {.name = "Renamed", .users = Users({3, 3})});
  ASSERT_FALSE(twice);
  EXPECT_EQ(Psql("SELECT name FROM groups"), "Ops\n");
  EXPECT_EQ(Psql("SELECT user_id FROM group_users"), "2\n");
  // On a create the groups row is already inserted when the membership fails, so a count of 0
  // shows that it went with the rollback.
  auto made_twice = svc_->CreateGroup(Admin(), {.name = "Dup", .users = Users({3, 3})});
  ASSERT_FALSE(made_twice);
  EXPECT_EQ(Psql("SELECT COUNT(*) FROM groups WHERE name = 'Dup'"), "0\n");

  Handler h(svc_, log::Logger());
  // This is a uniqueness failure as well, but of the membership key, whose name lacks
  // "unique_name"; it must not be reported as a taken group name.
  auto answer = h.CreateUserGroup(Admin(), {.Body = api::UserGroupDto{.name = "Dup", .users = Users({3, 3})}});
  EXPECT_EQ(apierror::FromError(answer.error())->code, "SOMETHING_WENT_WRONG");
}

TEST_F(GroupsTest, NameConflictsMapToTheirCatalogueCode) {
  Handler h(svc_, log::Logger());
  ASSERT_TRUE(h.CreateUserGroup(Admin(), {.Body = api::UserGroupDto{.name = "Ops"}}));
  // Trimmed to "Ops" before the check, so it collides with the stored name.
  auto again = h.CreateUserGroup(Admin(), {.Body = api::UserGroupDto{.name = " Ops "}});
  ASSERT_FALSE(again);
  const apierror::APIError* e = apierror::FromError(again.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, "GROUP_ALREADY_EXISTS");
  EXPECT_EQ(e->status, 409);
  // Message and details quote the name as the request gave it, spaces included, because the
  // handler takes it from the body.
  EXPECT_EQ(e->message, R"(User group with name " Ops " already exists)");
  EXPECT_EQ(std::get<std::string>(e->details.at("field")), "name");
  EXPECT_EQ(std::get<std::string>(e->details.at("name")), " Ops ");

  // A store-side uniqueness constraint (here: regardless of case) that the
  // service's own exact check does not see is mapped the same way.
  Psql("CREATE UNIQUE INDEX groups_unique_name ON groups (lower(name))");
  // The repository's check compares exactly and finds no "ops", so the INSERT runs and the index
  // refuses it: lower('Ops') is already there.
  Entity lower{.Name = "ops", .AuthorID = 1};
  auto direct = repo_->Insert(ctx_, lower);
  ASSERT_FALSE(direct);
  EXPECT_TRUE(direct.error().Is(kErrDuplicateGroupName)) << direct.error().message();
  auto via_handler = h.CreateUserGroup(Admin(), {.Body = api::UserGroupDto{.name = "OPS"}});
  EXPECT_EQ(apierror::FromError(via_handler.error())->code, "GROUP_ALREADY_EXISTS");
  // Neither of the refused inserts left a row behind.
  EXPECT_EQ(Psql("SELECT COUNT(*) FROM groups"), "1\n");

  auto no_name = h.CreateUserGroup(Admin(), {.Body = api::UserGroupDto{.name = "   "}});
  EXPECT_EQ(apierror::FromError(no_name.error())->code, "GROUP_NAME_REQUIRED");
  auto missing = h.DeleteUserGroup(Admin(), {.Id = 4040});
  const apierror::APIError* m = apierror::FromError(missing.error());
  EXPECT_EQ(m->code, "GROUP_NOT_FOUND");
  // The id in the details is the one asked for, passed on by the handler, since there is no row to
  // take it from.
  EXPECT_EQ(std::get<int64_t>(m->details.at("id")), 4040);
}

TEST_F(GroupsTest, OnlyAdministratorsManageGroupsAndGroupsNarrowTheBrokers) {
  Handler h(svc_, log::Logger());
  Context ann = Plain("ann");
  std::vector<Error> refused;
  // The table is empty at this point, so ACCESS_DENIED for id 1 also shows that the role is
  // checked before the group is looked up; otherwise the answer would be GROUP_NOT_FOUND.
  refused.push_back(h.GetUserGroups(ann, {}).error());
  refused.push_back(h.CreateUserGroup(ann, {.Body = api::UserGroupDto{.name = "x"}}).error());
  refused.push_back(h.GetUserGroup(ann, {.Id = 1}).error());
  refused.push_back(h.UpdateUserGroup(ann, {.Id = 1, .Body = api::UserGroupDto{}}).error());
  refused.push_back(h.DeleteUserGroup(ann, {.Id = 1}).error());
  for (const auto& err : refused) EXPECT_EQ(apierror::FromError(err)->code, "ACCESS_DENIED");
  EXPECT_EQ(Psql("SELECT COUNT(*) FROM groups"), "0\n");

  auto names = [](const std::vector<store::model::Broker>& list) {
    std::vector<std::string> out;
    for (const auto& b : list) out.push_back(b.Name);
    return out;
  };
  EXPECT_EQ(svc_->GetUserAvailableBrokers(ann)->size(), 4u);  // no group yet: every broker
  ASSERT_TRUE(svc_->CreateGroup(Admin(), {.brokers = std::vector<int64_t>{5}, .name = "A", .users = Users({2})}));
  ASSERT_TRUE(svc_->CreateGroup(Admin(), {.brokers = std::vector<int64_t>{3}, .name = "B", .users = Users({2})}));
  // The brokers of all of ann's groups are joined: 5 from A and 3 from B. They come in ascending
  // order, although A sorts before B.
  EXPECT_EQ(names(*svc_->GetUserAvailableBrokers(ann)), (std::vector<std::string>{"b3", "b5"}));
  // Once groups exist, a user who belongs to none of them sees no broker, whereas with no groups
  // at all everybody sees every broker.
  EXPECT_TRUE(svc_->GetUserAvailableBrokers(Plain("bo"))->empty());
  EXPECT_EQ(svc_->GetUserAvailableBrokers(Admin())->size(), 4u);

  // Filters: brokers (any of), users, and a search whose case counts.
  auto list = [&](api::GetUserGroupsParams p) {
    auto r = h.GetUserGroups(Admin(), {.Params = std::move(p)});
    std::vector<std::string> out;
    for (const auto& g : *std::get<api::GetUserGroups200JSONResponse>(*r).body) out.push_back(*g.name);
    return out;
  };
  // B holds 3 and matches on that alone; A holds only 5. Broker 1 is in neither group and does no
  // harm.
  EXPECT_EQ(list({.Brokers = std::vector<int64_t>{3, 1}}), (std::vector<std::string>{"B"}));
  EXPECT_EQ(list({.Users = std::vector<int64_t>{2}}), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(list({.Search = "a"}), (std::vector<std::string>{}));
  // The search is trimmed before it is compared, so the spaces do not prevent the match.
  EXPECT_EQ(list({.Search = " A "}), (std::vector<std::string>{"A"}));
}

// With SQLite there are no groups: reads find none, changes fail.
TEST_F(GroupsTest, SqliteStoreHasNoGroups) {
  auto svc = std::make_shared<Service>(NewUnsupportedRepository(), users_, std::make_shared<FixedBrokers>());
  Handler h(svc, log::Logger());
  auto list = h.GetUserGroups(Admin(), {});
  ASSERT_TRUE(list);
  EXPECT_TRUE(std::get<api::GetUserGroups200JSONResponse>(*list).body->empty());
  // The unsupported error has no mapping of its own in Handler::HTTPError and falls through to the
  // general answer.
  EXPECT_EQ(apierror::FromError(h.CreateUserGroup(Admin(), {.Body = api::UserGroupDto{.name = "x"}}).error())->code,
            "SOMETHING_WENT_WRONG");
  EXPECT_EQ(apierror::FromError(h.DeleteUserGroup(Admin(), {.Id = 1}).error())->code, "SOMETHING_WENT_WRONG");
  EXPECT_EQ(apierror::FromError(h.GetUserGroup(Admin(), {.Id = 1}).error())->code, "GROUP_NOT_FOUND");
  // The update has to find the group before it can write, so it ends with the failed read and not
  // with the unsupported write.
  EXPECT_EQ(apierror::FromError(h.UpdateUserGroup(Admin(), {.Id = 1, .Body = api::UserGroupDto{}}).error())->code,
            "GROUP_NOT_FOUND");
  // No groups means no narrowing, just as with an empty PostgreSQL table.
  EXPECT_EQ(svc->GetUserAvailableBrokers(Plain("ann"))->size(), 4u);
}

}  // namespace
}  // namespace zevu::core::groups

// The scenario and group tables of the main store.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "libs/store/errors.h"
#include "libs/store/repository/core.h"
#include "libs/store/repository/test_store.h"
#include "libs/workflow/scenarios/records.h"
#include "libs/workflow/scenarios/repository.h"

namespace zevu::workflow::scenarios {
namespace {

// Runs scenario and group operations against a store and checks both what the calls return and,
// through direct SQL, what the rows then hold. The fixture adds two users, so a test can act as
// the owner and as a stranger. A stranger's update of a scenario succeeds without effect, while a
// stranger's rename or delete of a group fails as not found. The last test leaves repo_ aside and
// drives two other repositories over the same db_ from twelve threads, counting commits instead of
// looking only at rows.
class RepositoryTest : public store::repository::testing::StoreTest {
 protected:
  // The base set-up has to come first: the insert and the repository both need the open store.
  void SetUp() override {
    StoreTest::SetUp();
    Exec("INSERT INTO users (id, login) VALUES (1, 'ann'), (2, 'bob')");
    repo_ = Repository(db_);
  }
  // The returned copy carries the ID that InsertScenario filled in, which later lookups and
  // updates rely on. A failed insert is only recorded, since gtest's ASSERT macros cannot be used
  // in a function that returns a value, so the caller still gets an entity back.
  ScenarioEntity Insert(std::string name, std::int64_t owner = 1) {
    ScenarioEntity s{.Name = std::move(name), .UserID = owner, .AuthorID = owner, .CreationDate = NowUTC()};
    auto st = repo_.InsertScenario(ctx_, s);
    EXPECT_TRUE(st) << (st ? "" : st.error().message());
    return s;
  }
  Repository repo_{store::DB{}};  // over the store once it is open
};

TEST_F(RepositoryTest, ScenariosReadBackAsStored) {
  ScenarioEntity bare = Insert("bare");
  auto read = repo_.FindScenarioByID(ctx_, bare.ID);
  // Two separate checks: the call itself succeeded, and it found a row.
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, bare) << "absent group, time limit, graph, variables and version stay absent";
  // Read as text in SQL, so that a column holding an empty string is told apart from one holding
  // NULL.
  EXPECT_EQ(Text("SELECT IFNULL(group_id, 'NULL') || IFNULL(bpmn_process, 'NULL') FROM scenarios"), "NULLNULL");

  // Copying bare keeps its ID and owner, so the update below reaches the same row.
  ScenarioEntity full = bare;
  full.GroupID = 4;
  full.Timeout = "PT1S";
  full.Status = "DONE";
  full.Validated = true;
  full.BpmnProcess = "{}";
  full.StartVariables = "[]";
  full.VersionID = 9;
  full.MaxVersions = 20;
  ASSERT_TRUE(repo_.UpdateScenario(ctx_, full));
  EXPECT_EQ(**repo_.FindScenarioByIDAndUserID(ctx_, bare.ID, 1), full);
  EXPECT_FALSE(*repo_.FindScenarioByIDAndUserID(ctx_, bare.ID, 2)) << "another owner's scenario is none of theirs";
  // The stored owner is still 1, so an update carrying owner 2 matches no row.
  full.UserID = 2;
  full.Name = "stolen";
  ASSERT_TRUE(repo_.UpdateScenario(ctx_, full)) << "a mismatch of owner is no error";
  EXPECT_EQ((*repo_.FindScenarioByID(ctx_, bare.ID))->Name, "bare") << "and changes nothing";
}

TEST_F(RepositoryTest, ListsNewestFirstFilteredByName) {
  for (const char* n : {"payload test", "LOAD", "lo ad", "Загрузка"}) Insert(n);
  // This name would match the search below; it must stay out because user 2 owns it.
  Insert("load", 2);
  auto names = [&](std::optional<std::string> search) {
    std::vector<std::string> out;
    auto list = repo_.ListByUserID(ctx_, 1, std::nullopt, search);
    EXPECT_TRUE(list);
    if (list) {
      for (const ScenarioEntity& s : *list) out.push_back(s.Name);
    }
    return out;
  };
  // "LOAD" was inserted after "payload test" and so comes first; "lo ad" is not a match, as the
  // space breaks up the searched text.
  EXPECT_EQ(names("Load"), (std::vector<std::string>{"LOAD", "payload test"}));
  EXPECT_EQ(names("ЗАГРУЗ"), (std::vector<std::string>{"Загрузка"})) << "letter case aside beyond ASCII";
  EXPECT_EQ(names("").size(), 4u);
  EXPECT_EQ(names(std::nullopt).front(), "Загрузка");
}

TEST_F(RepositoryTest, Groups) {
  GroupEntity alpha{.UserID = 1, .Name = "alpha", .CreatedAt = NowUTC(), .UpdatedAt = NowUTC()};
  GroupEntity beta{.UserID = 1, .Name = "Beta", .CreatedAt = NowUTC(), .UpdatedAt = NowUTC()};
  ASSERT_TRUE(repo_.InsertGroup(ctx_, alpha));
  ASSERT_TRUE(repo_.InsertGroup(ctx_, beta));
  auto list = repo_.ListGroupsByUserID(ctx_, 1);
  ASSERT_EQ(list->size(), 2u);
  // Beta leads although it was inserted second; a name order that ignored letter case would put
  // alpha first.
  EXPECT_EQ((*list)[0].Name, "Beta");
  EXPECT_TRUE((*list)[1].CreatedAt.SameInstant(alpha.CreatedAt));

  EXPECT_TRUE(*repo_.ExistsGroupNameForUser(ctx_, 1, "alpha"));
  // With alpha's own ID left out, no other group of user 1 has the name, so a group may keep its
  // name when it is saved again.
  EXPECT_FALSE(*repo_.ExistsGroupNameForUser(ctx_, 1, "alpha", alpha.ID)) << "its own name is no clash";
  EXPECT_FALSE(*repo_.ExistsGroupNameForUser(ctx_, 1, "Alpha"));
  EXPECT_FALSE(*repo_.ExistsGroupNameForUser(ctx_, 2, "alpha"));

  auto rename = repo_.UpdateGroupName(ctx_, alpha.ID, 2, "x", NowUTC());
  ASSERT_FALSE(rename);
  EXPECT_TRUE(rename.error().Is(store::kErrNotFound)) << "another owner's group";
  auto del = repo_.DeleteGroup(ctx_, alpha.ID, 2);
  ASSERT_FALSE(del);
  EXPECT_TRUE(del.error().Is(store::kErrNotFound));
  EXPECT_FALSE(*repo_.FindGroupByIDAndUserID(ctx_, alpha.ID, 2));
  // The owner still finds the group, so the refused delete removed nothing.
  ASSERT_TRUE(*repo_.FindGroupByIDAndUserID(ctx_, alpha.ID, 1));
}

// The callback receives the new scenario's ID, so the row has to be inserted before the graph can
// be made. When the callback fails, that insert must be undone, which the count of zero shows.
TEST_F(RepositoryTest, AGraphThatCannotBeMadeLeavesNoScenario) {
  ScenarioEntity s{.Name = "copy", .UserID = 1, .AuthorID = 1, .CreationDate = NowUTC()};
  auto failed = repo_.InsertScenarioWithGraph(ctx_, s, [](std::int64_t) -> Result<std::optional<std::string>> {
    return Fail("marshal bpmn: no");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM scenarios"), 0);

  ASSERT_TRUE(repo_.InsertScenarioWithGraph(ctx_, s, [](std::int64_t id) -> Result<std::optional<std::string>> {
    return std::optional<std::string>("{\"of\":" + std::to_string(id) + "}");
  }));
  // The graph made from the ID has to reach both the caller's entity and the stored row; for ID 7
  // both hold {"of":7}.
  EXPECT_EQ(*s.BpmnProcess, "{\"of\":" + std::to_string(s.ID) + "}");
  EXPECT_EQ(Text("SELECT bpmn_process FROM scenarios WHERE id = ?", {s.ID}), *s.BpmnProcess);
}

TEST_F(RepositoryTest, RunningScenariosAreSettledAtStartUp) {
  ScenarioEntity running = Insert("running");
  ScenarioEntity done = Insert("done");
  Exec("UPDATE scenarios SET status = 'RUNNING' WHERE id = ?", {running.ID});
  Exec("UPDATE scenarios SET status = 'DONE' WHERE id = ?", {done.ID});
  auto settled = repo_.SettleInterrupted(ctx_);
  ASSERT_TRUE(settled);
  EXPECT_EQ(*settled, std::vector<std::int64_t>{running.ID});
  // The subquery fixes the order by ID, so the scenario inserted first gives the first status.
  EXPECT_EQ(Text("SELECT group_concat(status) FROM (SELECT status FROM scenarios ORDER BY id)"), "CANCELED,DONE");
  // Nothing is RUNNING after the first call, so a second one settles nothing.
  EXPECT_TRUE(repo_.SettleInterrupted(ctx_)->empty());
}

// What runs write to the main store at their beginning and end (the
// scenario's status, the status notice kept for each user) shares its
// commit with the same writes of the other runs made meanwhile: with a
// commit of its own each, every run waited for one sync after another on
// the store's one connection. Twelve such writes held back by an open
// transaction all go in one commit once it ends, each with its outcome.
TEST_F(RepositoryTest, RunStatusWritesShareOneCommit) {
  using namespace std::chrono_literals;
  constexpr int kWrites = 12;
  const ScenarioEntity s = Insert("busy");
  const ScenarioRecordsRepository records(db_);
  const store::repository::NotificationRepository notices(db_);
  struct Case {
    const char* name;
    std::function<Status(int i)> write;
    const char* count;  // what the writes left
    std::int64_t counted;
  };
  // The twelve status writes all update one scenario, hence a count of 1, while each notice adds
  // its own row, hence 12. Which status write lands last depends on thread timing, so the query
  // accepts either value.
  const Case cases[] = {
      {"scenario status", [&](int i) { return records.SetStatus(ctx_, s.ID, i % 2 ? "RUNNING" : "DONE"); },
       "SELECT COUNT(*) FROM scenarios WHERE status IN ('RUNNING', 'DONE')", 1},
      {"status notice",
       [&](int) -> Status {
         store::repository::NotificationEntity n{.UserID = 1,
                                                 .Sender = "system",
                                                 .SentDate = json::Time::Now(),
                                                 .Unread = true,
                                                 .Type = api::NotificationType("SCENARIOS"),
                                                 .SubType = api::NotificationSubType("SCENARIO_DONE")};
         Status r = notices.Save(ctx_, n);
         // A notice saved without an ID handed back counts as a failure, so each writer's own
         // result is checked even though the commit is shared.
         if (r && !n.ID) return Fail("no id");
         return r;
       },
       "SELECT COUNT(*) FROM notifications", kWrites},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const store::DB::WriteCounts before = db_.Writes();
    // Sized up front, so each thread assigns its own element and no lock is needed.
    std::vector<Status> results(kWrites);
    std::vector<std::thread> writers;
    {
      auto held = db_.Begin(ctx_);
      ASSERT_TRUE(held);
      // The index is captured by value because the loop goes on changing it while the threads
      // start.
      for (int i = 0; i < kWrites; ++i) writers.emplace_back([&, i] { results[i] = c.write(i); });
      bool all_wait = false;
      for (auto until = std::chrono::steady_clock::now() + 60s; !all_wait && std::chrono::steady_clock::now() < until;
           std::this_thread::sleep_for(1ms)) {
        all_wait = db_.Writes().waiting >= kWrites;
      }
      // Not an ASSERT, so that a timeout still goes on to end the transaction and join the
      // writers.
      EXPECT_TRUE(all_wait) << "the writes wait for a shared commit (" << db_.Writes().waiting << " of " << kWrites
                            << " do)";
      ASSERT_TRUE(held->Commit());
    }
    // Joined only after the commit, since the writers cannot finish while the transaction is open.
    for (std::thread& t : writers) t.join();
    for (const Status& r : results) EXPECT_TRUE(r) << r.error().message();
    const store::DB::WriteCounts after = db_.Writes();
    // The counters also hold earlier work such as the inserts of the set-up, so only the
    // differences count.
    EXPECT_EQ(after.writes - before.writes, kWrites);
    EXPECT_EQ(after.groups - before.groups, 1) << "one commit for all";
    EXPECT_EQ(Count(c.count), c.counted);
  }
}

}  // namespace
}  // namespace zevu::workflow::scenarios

/*
 * Exercises a Store that keeps, under a numeric scenario id, variables, task and REST drafts, the
 * last deploy and a running flag. Every test builds its own Store, writes through a few calls and
 * reads the state back through optionals, which are empty when nothing is stored. The first tests
 * settle which calls create a record and how writes combine. The later ones fix the order of
 * Start, BeginRun and RunLease::End, which decides when variables are emptied, and end with merges
 * from many threads.
 */
#include "libs/workflow/context/store.h"

#include <gtest/gtest.h>

#include <thread>

#include "libs/common/json/codec.h"
#include "libs/common/json/reader.h"

namespace zevu::workflow::context {
namespace {

using vars::Value;
using vars::Variables;

TEST(ContextStoreTest, RecordsAreMadeOnlyByWrites) {
  Store s;
  EXPECT_FALSE(s.GetContextMap(1).has_value());
  // Merging an empty map and stopping an unknown scenario both leave id 1 without a record, unlike
  // the empty UpdateContext below.
  s.MergeVariables(1, {});
  EXPECT_FALSE(s.GetContextMap(1).has_value());
  s.Stop(1);
  EXPECT_FALSE(s.GetContextMap(1).has_value());
  EXPECT_FALSE(s.GetTask(1, "t").has_value());
  EXPECT_FALSE(s.GetRestRequest(1, "t").has_value());
  EXPECT_FALSE(s.Running(1).has_value());
  s.UpdateContext(1, {});  // an empty update still makes the record
  ASSERT_TRUE(s.GetContextMap(1).has_value());
  EXPECT_TRUE(s.GetContextMap(1)->empty());
}

TEST(ContextStoreTest, MergeReplacesWhole) {
  Store s;
  s.MergeVariables(1, {{"x", Value(1)}, {"o", *vars::FromJson(R"({"a":1})")}});
  // The second merge changes x from a number to a string and swaps the whole object o, so key a is
  // gone afterwards.
  s.MergeVariables(1, {{"x", Value("a")}, {"o", *vars::FromJson(R"({"b":2})")}});
  Variables v = *s.GetContextMap(1);
  EXPECT_EQ(v.at("x"), Value("a"));
  EXPECT_EQ(*vars::ToJson(v.at("o")), R"({"b":2})");  // no deep merge
  // The copy belongs to the caller.
  v["x"] = Value(9);
  EXPECT_EQ(s.GetContextMap(1)->at("x"), Value("a"));
}

TEST(ContextStoreTest, UpdateContextFlattensOneLevel) {
  Store s;
  s.MergeVariables(3, {{"keep", Value(true)}, {"a.b", Value(0)}});
  ContextGroups groups;
  // Outer and inner key are joined with a dot, so this writes a.b over the 0 merged above. With
  // a.obj and the untouched keep that makes the three variables counted below.
  groups["a"]["b"] = json::Any(1.0);
  groups["a"]["obj"] = json::Any::MakeObject({{"z", json::Any("q")}});
  groups["c"];  // no keys: nothing
  s.UpdateContext(3, groups);
  Variables v = *s.GetContextMap(3);
  EXPECT_EQ(v.size(), 3u);
  EXPECT_EQ(v.at("a.b"), Value(1.0));
  EXPECT_EQ(*vars::ToJson(v.at("a.obj")), R"({"z":"q"})");  // an object stays one variable
  EXPECT_EQ(v.at("keep"), Value(true));
}

TEST(ContextStoreTest, StartEmptiesStopKeepsDeleteRemoves) {
  Store s;
  api::context::DeployScenarioRequest d;
  d.scenarioId = 4;
  d.scenarioName = "orders";
  ASSERT_TRUE(s.Deploy(&d).has_value());
  s.MergeVariables(4, {{"x", Value(1)}});
  s.PutTask(4, "t1", api::context::BpmTaskDto{});
  s.PutRestRequest(4, "t1", api::context::HttpRequestDto{});
  s.PutRestResponse(4, "t1", api::context::HttpResponseDto{});
  // A deployed scenario that was not started reads as false, which differs from the empty optional
  // of an id without a record.
  EXPECT_EQ(s.Running(4), std::optional<bool>(false));
  s.Start(4);
  EXPECT_TRUE(s.GetContextMap(4)->empty());
  EXPECT_FALSE(s.GetTask(4, "t1").has_value());
  EXPECT_FALSE(s.GetRestRequest(4, "t1").has_value());
  EXPECT_FALSE(s.GetRestResponse(4, "t1").has_value());
  EXPECT_EQ(s.Running(4), std::optional<bool>(true));
  EXPECT_EQ(s.LastDeploy(4)->scenarioName, std::optional<std::string>("orders"));  // the deploy stays

  s.MergeVariables(4, {{"y", Value(2)}});
  s.Stop(4);
  EXPECT_EQ(s.GetContextMap(4)->at("y"), Value(2));
  EXPECT_EQ(s.Running(4), std::optional<bool>(false));
  s.Delete(4);
  EXPECT_FALSE(s.GetContextMap(4).has_value());
  s.Delete(4);  // nothing to remove
}

TEST(ContextStoreTest, DeployNeedsAScenarioId) {
  Store s;
  Status none = s.Deploy(nullptr);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "deploy: scenarioId required");
  api::context::DeployScenarioRequest d;
  // scenarioId is still unset here, which fails with an error that callers can match by kind and
  // not just by text.
  EXPECT_TRUE(s.Deploy(&d).error().Is(kErrDeployScenarioIdRequired));
  d.scenarioId = 0;
  EXPECT_TRUE(s.Deploy(&d).has_value());  // 0 is an id
  EXPECT_TRUE(s.GetContextMap(0).has_value());
}

TEST(ContextStoreTest, DraftsByScenarioAndTask) {
  Store s;
  api::context::HttpRequestDto r;
  r.url = "http://a/";
  s.PutRestRequest(7, "t1", r);
  s.PutRestRequest(7, "a:b", r);  // a task id with a colon is used as it is
  EXPECT_EQ(s.GetRestRequest(7, "t1")->url, std::optional<std::string>("http://a/"));
  EXPECT_TRUE(s.GetRestRequest(7, "a:b").has_value());
  EXPECT_FALSE(s.GetRestRequest(7, "t2").has_value());
  EXPECT_FALSE(s.GetRestRequest(8, "t1").has_value());
  api::context::BpmTaskDto t;
  t.uuid = "u";
  s.PutTask(7, "t1", t);
  EXPECT_EQ(s.GetTask(7, "t1")->uuid, std::optional<std::string>("u"));
}

TEST(ContextStoreTest, ContextMessageLeavesAnObject) {
  Store s;
  // With neither rules nor message the variable is still written, as an empty object.
  s.ContextMessage(2, std::nullopt, std::nullopt);
  EXPECT_EQ(*vars::ToJson(s.GetContextMap(2)->at("__lastContextMessage")), "{}");
  api::context::MessageDto m;
  // The x inside value does not come back in the stored text below, where value holds just its
  // type.
  Status read = json::Decode(R"({"brokerType":"KAFKA","params":[{"key":"k","value":{"type":"STRING","x":1}}]})", m);
  ASSERT_TRUE(read.has_value());
  s.ContextMessage(2, std::string("rules"), m);
  EXPECT_EQ(
      *vars::ToJson(s.GetContextMap(2)->at("__lastContextMessage")),
      R"({"bindingRules":"rules","message":{"brokerType":"KAFKA","params":[{"key":"k","value":{"type":"STRING"}}]}})");
}

// A start asked for while a run of the scenario is still going does not
// empty the variables under that run: they are emptied when it ends,
// before the next run begins.
TEST(ContextStoreTest, StartDuringARunWaitsForItsEnd) {
  Store s;
  s.Start(5);
  Store::RunLease first = s.BeginRun(5);
  s.MergeVariables(5, {{"step1", Value(1)}});

  // The lease first is still open, so this start is held back until End.
  s.Start(5);  // the next start, while the first run goes on
  EXPECT_EQ(s.GetContextMap(5)->count("step1"), 1u);
  s.MergeVariables(5, {{"step2", Value(2)}});
  EXPECT_EQ(s.GetContextMap(5)->size(), 2u);  // the running run sees all it wrote

  first.End();
  EXPECT_TRUE(s.GetContextMap(5)->empty());  // emptied for the next run
  Store::RunLease second = s.BeginRun(5);
  s.MergeVariables(5, {{"fresh", Value(true)}});
  second.End();
  EXPECT_EQ(s.GetContextMap(5)->size(), 1u);  // no start was waiting: the variables stay after the run
}

TEST(ContextStoreTest, StartWithoutARunEmptiesAtOnce) {
  Store s;
  s.MergeVariables(6, {{"old", Value(1)}});
  { Store::RunLease done = s.BeginRun(6); }  // a run that has ended
  // The scoped lease was ended by its destructor, so no run holds the variables and Start empties
  // them before it returns.
  s.Start(6);
  EXPECT_TRUE(s.GetContextMap(6)->empty());
}

TEST(ContextStoreTest, NestedLeasesAndMovedLeases) {
  Store s;
  Store::RunLease outer = s.BeginRun(9);
  Store::RunLease inner = s.BeginRun(9);
  s.MergeVariables(9, {{"v", Value(1)}});
  // Two leases are open when this start comes in, so the emptying has to wait for the last of
  // them, whichever ends first.
  s.Start(9);
  Store::RunLease moved = std::move(inner);
  inner.End();  // moved from: nothing
  moved.End();
  EXPECT_EQ(s.GetContextMap(9)->size(), 1u);  // the outer run still holds it
  outer.End();
  EXPECT_TRUE(s.GetContextMap(9)->empty());
}

TEST(ContextStoreTest, ConcurrentMergesAndReads) {
  Store s;
  constexpr int kThreads = 16;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        // Each thread writes a key of its own plus one key common to all. Its own key must read
        // back as just written, whatever the other threads merge in between.
        s.MergeVariables(1, {{"t" + std::to_string(t), Value(std::int64_t{i})}, {"shared", Value(std::int64_t{i})}});
        std::optional<Variables> v = s.GetContextMap(1);
        ASSERT_TRUE(v.has_value());
        ASSERT_EQ(v->at("t" + std::to_string(t)), Value(std::int64_t{i}));
      }
    });
  }
  for (auto& th : threads) th.join();
  Variables v = *s.GetContextMap(1);
  // Sixteen own keys and the shared one make 17. Each own key ends at 499, the last value of its
  // loop.
  EXPECT_EQ(v.size(), static_cast<std::size_t>(kThreads + 1));
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(v.at("t" + std::to_string(t)), Value(std::int64_t{499}));
}

}  // namespace
}  // namespace zevu::workflow::context

/*
 * Runs the client against a real Store and an engine double, so that the store's state and the
 * order of engine calls can both be checked after each step. The double writes each call down as a
 * line of text and can be switched to fail. Further tests pin the exact JSON of a converted deploy
 * request, the refusal of a scenario without an id, and the answers of NoEngine.
 */
#include "libs/workflow/context/client.h"

#include <gtest/gtest.h>

#include "libs/common/json/codec.h"
#include "libs/common/json/reader.h"

namespace zevu::workflow::context {
namespace {

// Records what it is told; fails when told to.
class RecordingEngine final : public Engine {
 public:
  Status Deploy(const Context&, const api::context::DeployScenarioRequest& r) override {
    // The call is noted before the result is chosen, here and in the other overrides, so failed
    // calls appear in the list too. A request without an id would show as "deploy -1".
    calls.push_back("deploy " + std::to_string(r.scenarioId.value_or(-1)));
    return result();
  }
  Status OnScenarioStarted(const Context&, std::int64_t id, bool scheduled, std::string_view token) override {
    // A scheduled start of 3 with token "." reads "start 3 scheduled ."; an unscheduled one reads
    // "start 3 .".
    calls.push_back("start " + std::to_string(id) + (scheduled ? " scheduled " : " ") + std::string(token));
    return result();
  }
  Status OnScenarioRecover(const Context&, std::int64_t id, std::int64_t run, std::string_view token) override {
    calls.push_back("recover " + std::to_string(id) + " " + std::to_string(run) + " " + std::string(token));
    return result();
  }
  Status OnScenarioStopped(const Context&, std::int64_t id) override {
    calls.push_back("stop " + std::to_string(id));
    return result();
  }
  Status result() { return fail ? Status(std::unexpected(Error("workflow down"))) : Status(); }
  std::vector<std::string> calls;
  bool fail = false;
};

TEST(ScenarioClientTest, StoreFirstThenEngine) {
  auto store = std::make_shared<Store>();
  auto engine = std::make_shared<RecordingEngine>();
  ScenarioClient client(store, engine);
  Context ctx = Context::Background();

  // Puts a variable in first, since a record that was empty from the beginning could not show that
  // the start emptied it.
  store->MergeVariables(3, {{"x", vars::Value(1)}});
  ASSERT_TRUE(client.StartScenario(ctx, 3, true, ".").has_value());
  // The map is present but empty: Start clears the record and does not remove it, so dereferencing
  // the optional is valid.
  EXPECT_TRUE(store->GetContextMap(3)->empty());
  EXPECT_EQ(store->Running(3), std::optional<bool>(true));

  store->MergeVariables(3, {{"x", vars::Value(2)}});
  ASSERT_TRUE(client.StopScenario(ctx, 3).has_value());
  EXPECT_EQ(store->GetContextMap(3)->size(), 1u);  // a stop keeps the variables
  EXPECT_EQ(store->Running(3), std::optional<bool>(false));

  // From here the double fails, while the variable kept by the stop is still there for the
  // recovery to empty.
  engine->fail = true;
  Status r = client.RecoverScenario(ctx, 3, 41, ".");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "workflow down");  // the engine's error unchanged
  EXPECT_TRUE(store->GetContextMap(3)->empty());    // and the store's step stays done
  EXPECT_EQ(engine->calls, (std::vector<std::string>{"start 3 scheduled .", "stop 3", "recover 3 41 ."}));
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so only fit void functions;
// after a bad literal the test goes on with whatever was decoded.
api::ScenarioDto Scenario(std::string_view json) {
  api::ScenarioDto s;
  Status r = json::Decode(json, s);
  EXPECT_TRUE(r.has_value()) << r.error().message();
  return s;
}

TEST(ScenarioClientTest, DeployRequestKeepsWhatTheContextRecordsKnow) {
  api::ScenarioDto s = Scenario(R"({"id":12,"name":"orders","schema":{"nodes":[
      {"uuid":"n1","type":"REST","position":{"x":1,"y":2},"dimension":{"height":3,"width":4},
       "properties":{"type":"REST","collectionId":5,"requestId":6}}],
      "edges":[{"id":"e1","name":"to n2","sourceRef":"n1","targetRef":"n2","conditionExpression":"x > 1"}]}})");
  Result<api::context::DeployScenarioRequest> req = DeployRequestFromModel(&s);
  ASSERT_TRUE(req.has_value()) << req.error().message();
  EXPECT_EQ(
      *json::Encode(*req),
      R"({"process":{"edges":[{"conditionExpression":"x \u003e 1","id":"e1","sourceRef":"n1","targetRef":"n2"}],)"
      R"("nodes":[{"properties":{"type":"REST"},"type":"REST","uuid":"n1"}]},"scenarioId":12,"scenarioName":"orders"})");

  // Absent optional fields are left out of the JSON, not written as null.
  api::ScenarioDto bare = Scenario(R"({"id":13})");
  EXPECT_EQ(*json::Encode(*DeployRequestFromModel(&bare)), R"({"scenarioId":13})");

  EXPECT_TRUE(DeployRequestFromModel(nullptr).error().Is(kErrScenarioIdRequired));
  api::ScenarioDto no_id = Scenario(R"({"name":"x"})");
  Result<api::context::DeployScenarioRequest> none = DeployRequestFromModel(&no_id);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "scenario id required");
}

TEST(ScenarioClientTest, DeployWithoutIdChangesNothing) {
  auto store = std::make_shared<Store>();
  auto engine = std::make_shared<RecordingEngine>();
  ScenarioClient client(store, engine);
  api::ScenarioDto no_id = Scenario(R"({"name":"x"})");
  EXPECT_FALSE(client.DeployScenario(Context::Background(), no_id).has_value());
  // The missing id is found while the request is built, before either the store or the engine is
  // called.
  EXPECT_TRUE(engine->calls.empty());
  api::ScenarioDto s = Scenario(R"({"id":2,"name":"y"})");
  ASSERT_TRUE(client.DeployScenario(Context::Background(), s).has_value());
  EXPECT_EQ(store->LastDeploy(2)->scenarioName, std::optional<std::string>("y"));
  EXPECT_EQ(engine->calls, std::vector<std::string>{"deploy 2"});
}

TEST(ScenarioClientTest, NoEngineRefusesRunsItCannotMake) {
  NoEngine e;
  Context ctx = Context::Background();
  // Even a request without a scenario id is accepted, because NoEngine does not look at it.
  EXPECT_TRUE(e.Deploy(ctx, {}).has_value());
  EXPECT_TRUE(e.OnScenarioStopped(ctx, 1).has_value());
  EXPECT_TRUE(e.OnScenarioStarted(ctx, 1, false, ".").error().Is(kErrEngineNotRunning));
  EXPECT_TRUE(e.OnScenarioRecover(ctx, 1, 2, ".").error().Is(kErrEngineNotRunning));
}

}  // namespace
}  // namespace zevu::workflow::context

/*
 * Fakes and set-up that let a test run a scenario graph through the real engine code against a
 * temporary SQLite store. A test registers a graph with Scenario, sets per-node behaviours on the
 * shared step executor, then calls Run, which builds the engine on first use and passes it the
 * scenario id. Each node the engine hands to the fake executor is recorded before its behaviour
 * runs, so a test on another thread can wait for a node to start and then act on the run.
 * Afterwards the history row and the saved snapshot are read back from the same database.
 */
#include "libs/workflow/scenarios/testing/run_fixture.h"
#include "libs/workflow/store/schema.h"

#include <thread>

namespace zevu::workflow::engine::testing {

// The behaviour is copied out under the lock and called after it is released. A blocking behaviour
// therefore doesn't hold up other nodes, Ran, Count or WaitStarted.
Result<int> FakeSteps::Execute(const StepCall& call) const {
  std::string uuid = call.node.uuid.value_or("");
  Behaviour b;
  {
    std::lock_guard lock(mu_);
    ran_.push_back(uuid);
    auto it = behaviour_.find(uuid);
    if (it != behaviour_.end()) b = it->second;
  }
  cv_.notify_all();
  if (b) return b(call);
  // Without a behaviour the node succeeds at once; a node with no type returns 0 like the other
  // kinds.
  return call.node.type && call.node.type->str() == "SEND_MESSAGE" ? 1 : 0;
}

int FakeSteps::Count(const std::string& uuid) const {
  std::lock_guard lock(mu_);
  return static_cast<int>(std::count(ran_.begin(), ran_.end(), uuid));
}

// Counts starts, not completions: the node is recorded before its behaviour runs. Starts made
// before this call count too, and false means 60 seconds passed without reaching n.
bool FakeSteps::WaitStarted(const std::string& uuid, int n) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return std::count(ran_.begin(), ran_.end(), uuid) >= n; });
}

Behaviour FailWith(std::string text) {
  return [text](const StepCall&) -> Result<int> { return Fail(text); };
}

Behaviour Block() {
  return [](const StepCall& c) -> Result<int> {
    std::mutex mu;
    std::condition_variable cv;
    std::unique_lock lock(mu);
    // Nothing notifies this local condition variable and the predicate stays false, so only the
    // end of the context gets the step out, and Err() is then set for the next line.
    c.ctx.Wait(lock, cv, [] { return false; });
    return std::unexpected(*c.ctx.Err());
  };
}

void RunTest::SetUp() {
  static std::atomic<int> n{0};
  // The process id and a per-process counter keep test processes running side by side, and tests
  // within one, out of each other's folders.
  dir = std::filesystem::temp_directory_path() / ("zevu-run-" + std::to_string(getpid()) + "-" + std::to_string(n++));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto opened = store::DB::Open("sqlite", (dir / "workflow.db").string());
  ASSERT_TRUE(opened) << opened.error().message();
  db = *opened;
  ASSERT_TRUE(store::ConfigureSQLite(db));
  ASSERT_TRUE(db.Exec(Context::Background(), "PRAGMA synchronous = NORMAL"));
  ASSERT_TRUE(db.CheckpointInBackground());
  // The tables must exist before the history and state stores below are used by a run.
  ASSERT_TRUE(workflow_store::Migrate(db));
  history = std::make_shared<scenarios::HistoryRepository>(db);
  states = std::make_shared<SqliteStateStore>(db);
}

void RunTest::TearDown() {
  activities.reset();
  (void)db.Close();
  std::filesystem::remove_all(dir);
}

void RunTest::Scenario(std::int64_t id, std::string graph, std::optional<std::string> timeout) {
  records->Put(ScenarioRecord{.id = id,
                              .name = "scenario " + std::to_string(id),
                              .timeout = std::move(timeout),
                              .status = "CREATED",
                              .bpmn_process = std::move(graph),
                              .user_id = 1});
}

// Built once and then reused, so a test must set limits, runtime or a replacement collaborator
// before its first call to Engine or Run.
Activities& RunTest::Engine() {
  if (!activities) {
    Executors all{{"REST", steps},         {"SCRIPT", steps},       {"SEND_SQL", steps},
                  {"READ_MESSAGE", steps}, {"READ_ALL_MESSAGES", steps}, {"SEND_MESSAGE", steps},
                  {"SUB_SCENARIO", steps}};
    activities = std::make_shared<Activities>(RunServices{.executors = all,
                                                          .scenarios = records,
                                                          .context_store = contexts,
                                                          .history = history,
                                                          .run_state = states,
                                                          .notifier = notices,
                                                          .limits = limits,
                                                          .runtime = runtime});
  }
  return *activities;
}

Result<int> RunTest::Run(std::int64_t id, std::int64_t recover, const Context& ctx) {
  return Engine().RunScenario(ctx, ScenarioRunInput{.scenario_id = id, .recover_run_id = recover});
}

// A failed query and a scenario without runs both give nullopt.
std::optional<scenarios::HistoryRow> RunTest::LastRun(std::int64_t id) {
  auto rows = history->ListLatestRunPerScenario(Context::Background(), {id});
  if (!rows || rows->empty()) return std::nullopt;
  return rows->front();
}

std::optional<Snapshot> RunTest::SnapshotOf(std::int64_t run_id) {
  auto s = states->Load(Context::Background(), run_id);
  return s ? *s : std::nullopt;
}

Behaviour SetVar(std::shared_ptr<context::Store> store, std::string name, vars::Value v) {
  return [store, name, v](const StepCall& c) -> Result<int> {
    store->MergeVariables(c.scope.scenario_id, vars::Variables{{name, v}});
    return 0;
  };
}

// A stored 2.7 is cut to 2 and becomes 3; a missing or non-numeric variable counts as 0 and
// becomes 1.
Behaviour Increment(std::shared_ptr<context::Store> store, std::string name) {
  return [store, name](const StepCall& c) -> Result<int> {
    std::int64_t n = 0;
    if (auto vars = store->GetContextMap(c.scope.scenario_id)) {
      if (const vars::Value* v = vars->count(name) ? &vars->at(name) : nullptr; v && v->is_number()) {
        n = static_cast<std::int64_t>(v->as_double());
      }
    }
    store->MergeVariables(c.scope.scenario_id, vars::Variables{{name, vars::Value(n + 1)}});
    return 0;
  };
}

}  // namespace zevu::workflow::engine::testing

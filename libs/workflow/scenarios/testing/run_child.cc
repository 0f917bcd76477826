// A backend cut down to its scenario engine, for the tests that end a run
// by ending its process: it opens <dir>/workflow.db as start-up does,
// starts scenario 1 (its graph read from <dir>/graph.json) through the
// engine and its worker, and runs until it is killed. Its step executors
// append each node they start to <dir>/executions, one line each, and the
// node "hold" never ends.
//
//   zevu_test_scenario_child <dir>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "libs/common/auth/call_context.h"
#include "libs/store/sqlite.h"
#include "libs/workflow/context/store.h"
#include "libs/workflow/engine/run.h"
#include "libs/workflow/engine/scenario_engine.h"
#include "libs/workflow/engine/sqlite_state.h"
#include "libs/workflow/scenarios/history.h"
#include "libs/workflow/store/schema.h"

namespace {

using namespace zevu;
using namespace zevu::workflow;

class OneScenario final : public engine::ScenarioRecords {
 public:
  explicit OneScenario(std::string graph) : graph_(std::move(graph)) {}
  Result<std::optional<engine::ScenarioRecord>> Get(const Context&, std::int64_t id) const override {
    if (id != 1) return std::optional<engine::ScenarioRecord>();
    return engine::ScenarioRecord{.id = 1, .name = "killed", .status = "CREATED", .bpmn_process = graph_, .user_id = 1};
  }
  Status SetStatus(const Context&, std::int64_t, std::string_view) const override { return {}; }

 private:
  std::string graph_;
};

class Recording final : public engine::TaskExecutor {
 public:
  explicit Recording(int fd) : fd_(fd) {}
  Result<int> Execute(const engine::StepCall& call) const override {
    std::string node = call.node.uuid.value_or("");
    std::string line = node + "\n";
    if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return Fail("record " + node);
    if (node == "hold") {
      while (!call.ctx.Err()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return std::unexpected(*call.ctx.Err());
    }
    return 0;
  }

 private:
  int fd_;
};

int Die(const std::string& what) {
  std::fprintf(stderr, "zevu_test_scenario_child: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Die("usage: zevu_test_scenario_child <dir>");
  const std::filesystem::path dir = argv[1];
  std::ifstream in(dir / "graph.json");
  std::stringstream graph;
  graph << in.rdbuf();
  if (!in) return Die("cannot read graph.json");

  auto db = store::DB::Open("sqlite", (dir / "workflow.db").string());
  if (!db) return Die(db.error().message());
  if (auto r = store::ConfigureSQLite(*db); !r) return Die(r.error().message());
  if (auto r = db->Exec(Context::Background(), "PRAGMA synchronous = NORMAL"); !r) return Die(r.error().message());
  if (auto r = db->CheckpointInBackground(); !r) return Die(r.error().message());
  if (auto r = workflow_store::Migrate(*db); !r) return Die(r.error().message());

  int fd = ::open((dir / "executions").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return Die("cannot open executions");
  auto steps = std::make_shared<Recording>(fd);
  auto activities = std::make_shared<engine::Activities>(engine::RunServices{
      .executors = engine::Executors{{"REST", steps}, {"SCRIPT", steps}, {"SEND_SQL", steps}},
      .scenarios = std::make_shared<OneScenario>(graph.str()),
      .context_store = std::make_shared<context::Store>(),
      .history = std::make_shared<scenarios::HistoryRepository>(*db),
      .run_state = std::make_shared<engine::SqliteStateStore>(*db),
  });
  durable::Orchestrator::Options opts;
  opts.poll_interval = std::chrono::milliseconds(50);
  auto engine = engine::ScenarioEngine::New(*db, activities, std::nullopt, opts);
  if (!engine) return Die(engine.error().message());
  // Bounded, should the test fail to end it.
  Context worker = Context::Background().WithTimeout(std::chrono::minutes(5));
  std::thread th([&] { (void)(*engine)->Start(worker); });
  Context caller = auth::WithCallContext(Context::Background(), {.Login = "ann"});
  if (auto r = (*engine)->OnScenarioStarted(caller, 1, false, "t"); !r) return Die(r.error().message());
  th.join();  // the test ends the process before
  return Die("not ended by the test");
}

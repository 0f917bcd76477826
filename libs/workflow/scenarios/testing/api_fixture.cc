/*
 * Runs the scenarios routes in process over the workflow store, an engine and its worker thread.
 * SetUp migrates the store, starts the engine and gives the service a client that outlasts any one
 * engine. Call sends requests through the router, and Add and PutGraph build scenarios with it;
 * LastRun and WaitRunEnded read the outcome back. StopEngine and StartEngine can replace the
 * engine mid-test, since the stores, contexts and step recorder belong to the fixture.
 */
#include "libs/workflow/scenarios/testing/api_fixture.h"

#include <chrono>

#include "api/gen/scenarios/routes.h"
#include "libs/common/auth/call_context.h"
#include "libs/common/http/dispatch.h"
#include "libs/common/http/middleware.h"
#include "libs/store/repository/settings.h"
#include "libs/workflow/scenarios/records.h"
#include "libs/workflow/store/schema.h"

namespace zevu::workflow::scenarios::testing {

using namespace std::chrono_literals;
using nlohmann::json;

// Json() gives a discarded value when the body is not JSON, and value() throws on anything but an
// object, so these three need an object body.
std::string Answer::Code() const { return Json().value("code", ""); }
std::string Answer::Error() const { return Json().value("error", ""); }
json Answer::Details() const { return Json().value("details", json()); }

Status TestClient::DeployScenario(const Context& ctx, const api::ScenarioDto& s) {
  ++deploys;
  if (fail_deploys) return Fail("the engine refused the deploy");
  return Real()->DeployScenario(ctx, s);
}

// With refuse_saves off, the row is left to the caller and write is not called. With it on, a save
// without evict fails before s is touched; one with evict sets VersionID first, so write already
// sees 77.
Status TestVersions::SaveWithSnapshot(const Context&, ScenarioEntity& s, bool evict, const Write& write) const {
  if (!refuse_saves) return Fail(kErrVersionStorageNotConfigured);
  if (!evict) return Fail(kErrTooManyVersions);
  s.VersionID = 77;
  return write(s);
}

void ScenariosApiTest::SetUp() {
  StoreTest::SetUp();
  auto opened = store::DB::Open("sqlite", (dir_ / "workflow.db").string());
  ASSERT_TRUE(opened) << opened.error().message();
  wdb = *opened;
  ASSERT_TRUE(store::ConfigureSQLite(wdb));
  ASSERT_TRUE(wdb.Exec(ctx_, "PRAGMA synchronous = OFF"));
  ASSERT_TRUE(workflow_store::Migrate(wdb));
  history = std::make_shared<HistoryRepository>(wdb);
  states = std::make_shared<engine::SqliteStateStore>(wdb);

  users = std::make_shared<core::user::Service>(store::repository::UserRepository(db_), logger_);
  for (const char* login : {"ann", "bob"}) {
    ASSERT_TRUE(users->CheckoutUser(auth::WithCallContext(ctx_, {.Login = login})));
  }
  auto favorites = std::make_shared<core::favorite::Service>(store::repository::FavoritesRepository(db_), logger_);
  client = std::make_shared<TestClient>();
  // Needs history, states and client in place: the first two go to the activities, and the client
  // is pointed at the new engine.
  StartEngine();
  service = std::make_shared<Service>(Service::Deps{.scenarios = Repository(db_),
                                                    .users = users,
                                                    .favorites = favorites,
                                                    .client = client,
                                                    .history = history,
                                                    .run_state = states,
                                                    .versions = versions,
                                                    .logger = logger_,
                                                    .import_limits = {.max_nodes = kImportMaxNodes}});
  api::RegisterScenariosRoutes(router, std::make_shared<ScenarioStrictHandler>(service, logger_));
}

void ScenariosApiTest::TearDown() {
  // The worker is joined before wdb closes, because its engine runs over that store.
  StopEngine();
  if (wdb) (void)wdb.Close();
  StoreTest::TearDown();
}

void ScenariosApiTest::StartEngine(bool worker) {
  engine::Executors all{{"REST", steps},
                        {"SCRIPT", steps},
                        {"SEND_SQL", steps},
                        {"READ_MESSAGE", steps},
                        {"READ_ALL_MESSAGES", steps},
                        {"SEND_MESSAGE", steps},
                        {"SUB_SCENARIO", steps}};
  activities_ = std::make_shared<engine::Activities>(
      engine::RunServices{.executors = all,
                          .scenarios = std::make_shared<ScenarioRecordsRepository>(db_),
                          .context_store = contexts,
                          .history = history,
                          .run_state = states});
  durable::Orchestrator::Options opts;
  opts.poll_interval = 20ms;
  auto made = engine::ScenarioEngine::New(wdb, activities_, std::nullopt, opts);
  ASSERT_TRUE(made) << made.error().message();
  engine_ = *made;
  // The service keeps the TestClient it got in SetUp; swapping what lies behind it lets a
  // restarted engine serve the same routes.
  client->Use(std::make_shared<context::ScenarioClient>(contexts, engine_));
  if (worker) StartWorker();
}

void ScenariosApiTest::StartWorker() {
  // A cancelled context stays cancelled, so a new worker needs a new one. Stop the earlier worker
  // first: assigning over a joinable std::thread terminates the process.
  worker_ = Context::Background().WithCancel();
  worker_thread_ = std::thread([e = engine_, w = worker_] { (void)e->Start(w); });
}

// Cancel has to precede join, which waits until Start returns. An engine without a worker has no
// thread to join, and a second call finds engine_ null and returns.
void ScenariosApiTest::StopEngine() {
  if (!engine_) return;
  if (worker_thread_.joinable()) {
    worker_.Cancel();
    worker_thread_.join();
  }
  engine_.reset();
  activities_.reset();
}

void ScenariosApiTest::Restart(bool worker) {
  StopEngine();
  // Both updates run while no worker is up, so they cannot take a run of the new engine for an
  // interrupted one.
  ASSERT_TRUE(history->MarkInterrupted(ctx_).second);
  ASSERT_TRUE(Repository(db_).SettleInterrupted(ctx_));
  StartEngine(worker);
}

Answer ScenariosApiTest::Call(const std::string& method, const std::string& target, const std::string& body,
                              const std::string& login) {
  http::Pipeline pipeline(router, {}, http::CentralErrorHandler);
  // kept_ is a deque, so adding a context does not move the earlier ones, and each lives as long
  // as the fixture.
  http::ExchangeBuilder b(kept_.emplace_back(auth::WithCallContext(ctx_, {.Login = login})));
  b.request().set_method(method);
  b.request().set_target(target);
  if (!body.empty()) {
    b.request().mutable_headers().Set("Content-Type", "application/json");
    b.request().mutable_headers().Set("Content-Length", std::to_string(body.size()));
    b.request().set_body(body);
  }
  http::Dispatch(pipeline, b);
  auto x = b.Release();
  return {x->response().status(), x->response().body()};
}

std::int64_t ScenariosApiTest::Add(const std::string& name, const std::string& query) {
  Answer a = Call("POST", "/core/scenarios/" + name + (query.empty() ? "" : "?" + query));
  EXPECT_EQ(a.status, 200) << a.body;
  return a.Json().value("id", std::int64_t{0});
}

void ScenariosApiTest::PutGraph(std::int64_t id, const std::string& graph, const std::string& name) {
  json body = {{"id", id}, {"name", name}, {"schema", json::parse(graph)}};
  Answer a = Call("PUT", "/core/scenarios", body.dump());
  ASSERT_EQ(a.status, 200) << a.body;
  ASSERT_EQ(a.Json()["validated"], true);
}

std::string ScenariosApiTest::StatusOf(std::int64_t id) {
  return Text("SELECT status FROM scenarios WHERE id = ?", {id});
}

std::optional<HistoryRow> ScenariosApiTest::LastRun(std::int64_t id) {
  auto rows = history->ListLatestRunPerScenario(ctx_, {id});
  if (!rows || rows->empty()) return std::nullopt;
  return rows->front();
}

std::string ScenariosApiTest::WaitRunEnded(std::int64_t id) {
  // The run's instance first: a start right after is refused while it is
  // active.
  if (std::optional<durable::Instance> instance = engine_ ? engine_->LastInstance(id) : std::nullopt) {
    auto ended = engine_->orchestrator().Wait(Context::Background().WithTimeout(60s), *instance);
    if (!ended) return "the run's instance did not end within 60 s";
  }
  // 6000 rounds of 10 ms make about 60 s, on top of the wait above.
  for (int i = 0; i < 6000; ++i) {
    std::optional<HistoryRow> run = LastRun(id);
    // The run's state and the scenario's status are separate records, so both must have moved on
    // before the state is returned.
    if (run && run->state != "STARTED" && StatusOf(id) != "RUNNING") return run->state;
    std::this_thread::sleep_for(10ms);
  }
  return "still running after 60 s";
}

}  // namespace zevu::workflow::scenarios::testing

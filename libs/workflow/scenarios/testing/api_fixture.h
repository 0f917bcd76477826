// What the scenarios-area tests share: the area's generated routes over the
// real stores (a main store with the program's schema, a workflow store
// with the history tables), the real engine and its worker with fake step
// executors that record each node they run, and the scenario client
// between them, as the program wires them. Requests go through the
// routes, binders and the central error handler in process.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "libs/common/http/router.h"
#include "libs/core/favorite/service.h"
#include "libs/core/user/service.h"
#include "libs/store/repository/test_store.h"
#include "libs/workflow/context/client.h"
#include "libs/workflow/engine/scenario_engine.h"
#include "libs/workflow/engine/sqlite_state.h"
#include "libs/workflow/scenarios/handler.h"
#include "libs/workflow/scenarios/testing/run_fixture.h"

namespace zevu::workflow::scenarios::testing {

struct Answer {
  int status = 0;
  std::string body;
  nlohmann::json Json() const { return nlohmann::json::parse(body, nullptr, false); }
  // The error body's three members.
  std::string Code() const;
  std::string Error() const;
  nlohmann::json Details() const;
};

// The scenario client of the program, whose deploys a test can make fail.
// Over the engine of the moment (a restart makes a new one).
class TestClient final : public context::ContextScenarioClient {
 public:
  void Use(std::shared_ptr<context::ContextScenarioClient> real) {
    std::lock_guard lock(mu_);
    real_ = std::move(real);
  }
  Status DeployScenario(const Context& ctx, const api::ScenarioDto& s) override;
  Status RecoverScenario(const Context& ctx, std::int64_t id, std::int64_t run, std::string_view token) override {
    return Real()->RecoverScenario(ctx, id, run, token);
  }
  Status StartScenario(const Context& ctx, std::int64_t id, bool scheduled, std::string_view token) override {
    return Real()->StartScenario(ctx, id, scheduled, token);
  }
  Status StopScenario(const Context& ctx, std::int64_t id) override { return Real()->StopScenario(ctx, id); }

  std::atomic<bool> fail_deploys{false};
  std::atomic<int> deploys{0};

 private:
  std::shared_ptr<context::ContextScenarioClient> Real() {
    std::lock_guard lock(mu_);
    return real_;
  }
  std::mutex mu_;
  std::shared_ptr<context::ContextScenarioClient> real_;
};

// Versions as a backend without their store has them, or failing every
// save when told to.
class TestVersions final : public Versions {
 public:
  Result<api::ScenarioVersionsResponseDto> GetScenarioVersions(const Context&, std::int64_t, std::optional<std::int64_t>,
                                                               std::optional<std::int64_t>) const override {
    return Fail(kErrVersionStorageNotConfigured);
  }
  Result<api::ScenarioVersionFullDto> GetScenarioVersion(const Context&, std::int64_t, std::int64_t) const override {
    return Fail(kErrVersionNotFound);
  }
  Status CreateVersion(const Context&, std::int64_t, std::string_view) const override {
    return Fail(kErrTooManyVersions);
  }
  Status ChangeVersion(const Context&, std::int64_t, std::int64_t) const override {
    return Fail(kErrVersionStorageNotConfigured);
  }
  Status DeleteVersion(const Context&, std::int64_t, std::int64_t) const override { return Fail(kErrActiveVersion); }
  Result<std::optional<api::ScenarioVersionDto>> CurrentVersion(const Context&, const ScenarioEntity&) const override {
    return Fail(kErrVersionStorageNotConfigured);
  }
  Status SaveWithSnapshot(const Context& ctx, ScenarioEntity& s, bool evict, const Write& write) const override;

  std::atomic<bool> refuse_saves{false};  // kErrTooManyVersions unless evict
};

// The fixture's bound on an import's nodes (the program's is far larger):
// a graph just past it still decodes within a request's budget.
inline constexpr int kImportMaxNodes = 100;

class ScenariosApiTest : public store::repository::testing::StoreTest {
 public:
  void SetUp() override;
  void TearDown() override;

  Answer Call(const std::string& method, const std::string& target, const std::string& body = "",
              const std::string& login = "ann");
  // A new scenario of ann (maxVersions 10); its id.
  std::int64_t Add(const std::string& name, const std::string& query = "");
  // Stores `graph` (JSON text) as the scenario's validated graph.
  void PutGraph(std::int64_t id, const std::string& graph, const std::string& name);
  std::string StatusOf(std::int64_t id);

  // The engine's worker: started by SetUp, stopped (as a shut-down stops
  // it, leaving running runs STARTED) and started again as a new process
  // would (interrupted runs marked, running scenarios settled). Without
  // `worker` the engine takes starts but runs none until StartWorker.
  void StartEngine(bool worker = true);
  void StartWorker();
  void StopEngine();
  void Restart(bool worker = true);
  // Waits (bounded) until the scenario's latest run has ended; its state.
  std::string WaitRunEnded(std::int64_t id);
  std::optional<HistoryRow> LastRun(std::int64_t id);

  store::DB wdb;
  std::shared_ptr<core::user::Service> users;
  std::shared_ptr<engine::testing::FakeSteps> steps = std::make_shared<engine::testing::FakeSteps>();
  std::shared_ptr<context::Store> contexts = std::make_shared<context::Store>();
  std::shared_ptr<HistoryRepository> history;
  std::shared_ptr<engine::SqliteStateStore> states;
  std::shared_ptr<TestClient> client;
  std::shared_ptr<TestVersions> versions = std::make_shared<TestVersions>();
  std::shared_ptr<Service> service;
  http::Router router;

 private:
  std::shared_ptr<engine::Activities> activities_;
  std::shared_ptr<engine::ScenarioEngine> engine_;
  Context worker_ = Context::Background();
  std::thread worker_thread_;
  std::deque<Context> kept_;
};

}  // namespace zevu::workflow::scenarios::testing

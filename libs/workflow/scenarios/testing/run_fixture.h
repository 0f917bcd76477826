// What the run tests share: a workflow store in a fresh folder with the
// history tables, scenarios kept in memory, notices recorded, and fake
// step executors that record each execution and do what a test tells
// them per node.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "libs/store/sqlite.h"
#include "libs/workflow/context/store.h"
#include "libs/workflow/engine/run.h"
#include "libs/workflow/engine/sqlite_state.h"
#include "libs/workflow/scenarios/history.h"
#include "libs/workflow/scenarios/testing/graph_text.h"

namespace zevu::workflow::engine::testing {

struct Notice {
  std::int64_t scenario_id;
  std::string status, previous, error;
};

class FakeScenarios final : public ScenarioRecords {
 public:
  void Put(ScenarioRecord r) {
    std::lock_guard lock(mu_);
    records_[r.id] = std::move(r);
  }
  Result<std::optional<ScenarioRecord>> Get(const Context&, std::int64_t id) const override {
    std::lock_guard lock(mu_);
    auto it = records_.find(id);
    if (it == records_.end()) return std::optional<ScenarioRecord>();
    return std::optional<ScenarioRecord>(it->second);
  }
  Status SetStatus(const Context&, std::int64_t id, std::string_view status) const override {
    std::lock_guard lock(mu_);
    auto it = records_.find(id);
    if (it != records_.end()) it->second.status = std::string(status);
    return {};
  }
  std::string StatusOf(std::int64_t id) const {
    std::lock_guard lock(mu_);
    auto it = records_.find(id);
    return it == records_.end() ? "" : it->second.status;
  }

 private:
  mutable std::mutex mu_;
  mutable std::map<std::int64_t, ScenarioRecord> records_;
};

class FakeNotifier final : public StatusNotifier {
 public:
  void ScenarioStatusChanged(std::int64_t id, const std::string&, std::string_view status, const std::string& previous,
                             const std::string& error) const override {
    Notice n{id, std::string(status), previous, error};
    std::function<void(const Notice&)> told;
    {
      std::lock_guard lock(mu_);
      notices_.push_back(n);
      told = on_notice_;
    }
    if (told) told(n);
  }
  // Called with each notice as it is sent, on the run's thread: what a
  // user who acts on the notice at once would do.
  void OnNotice(std::function<void(const Notice&)> fn) {
    std::lock_guard lock(mu_);
    on_notice_ = std::move(fn);
  }
  std::vector<Notice> All() const {
    std::lock_guard lock(mu_);
    return notices_;
  }

 private:
  mutable std::mutex mu_;
  mutable std::vector<Notice> notices_;
  std::function<void(const Notice&)> on_notice_;
};

using Behaviour = std::function<Result<int>(const StepCall&)>;

// Every step kind's executor in one: records the node and does what the
// test set for it (nothing by default; a SEND_MESSAGE node counts one).
class FakeSteps final : public TaskExecutor {
 public:
  Result<int> Execute(const StepCall& call) const override;
  void On(const std::string& uuid, Behaviour b) {
    std::lock_guard lock(mu_);
    behaviour_[uuid] = std::move(b);
  }
  std::vector<std::string> Ran() const {
    std::lock_guard lock(mu_);
    return ran_;
  }
  int Count(const std::string& uuid) const;
  // Waits (bounded) until `uuid` has started `n` times.
  bool WaitStarted(const std::string& uuid, int n = 1) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable std::vector<std::string> ran_;
  std::map<std::string, Behaviour> behaviour_;
};

// Behaviours.
Behaviour FailWith(std::string text);
Behaviour SetVar(std::shared_ptr<context::Store> store, std::string name, vars::Value v);
// Adds 1 to the integer variable `name` (0 when absent).
Behaviour Increment(std::shared_ptr<context::Store> store, std::string name);
// Waits until the step's context ends, then returns its error.
Behaviour Block();

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  // The scenario `id` with `graph` (and a time limit).
  void Scenario(std::int64_t id, std::string graph, std::optional<std::string> timeout = std::nullopt);
  Activities& Engine();
  Result<int> Run(std::int64_t id, std::int64_t recover = 0, const Context& ctx = Context::Background());
  // The scenario's latest history row.
  std::optional<scenarios::HistoryRow> LastRun(std::int64_t id);
  std::optional<Snapshot> SnapshotOf(std::int64_t run_id);

  std::filesystem::path dir;
  store::DB db;
  std::shared_ptr<FakeScenarios> records = std::make_shared<FakeScenarios>();
  std::shared_ptr<FakeNotifier> notices = std::make_shared<FakeNotifier>();
  std::shared_ptr<FakeSteps> steps = std::make_shared<FakeSteps>();
  std::shared_ptr<context::Store> contexts = std::make_shared<context::Store>();
  std::shared_ptr<scenarios::HistoryRepository> history;
  std::shared_ptr<SqliteStateStore> states;
  RunLimits limits;
  // Made by the engine when a test leaves it empty.
  std::shared_ptr<Runtime> runtime;
  std::shared_ptr<Activities> activities;
};

}  // namespace zevu::workflow::engine::testing

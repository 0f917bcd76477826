// The scenario context store: in memory, one record per scenario id (not
// per run) holding the scenario's run variables, the request drafts with
// their canned answers and the tasks that the "/context/" interface keeps
// for outside callers, the last deploy request, and a running flag. Made
// once at start-up and shared by the engine's walk and its steps, the
// context interface's server and the scenario client. Nothing is written
// to disk: a restart empties it (run-state snapshots carry a run's
// variables back).
//
// Runs and starts. Start empties a scenario's record for a new run. The
// engine marks each run of a scenario with a lease (BeginRun, held for the
// whole run), so that a start asked for while a run of that scenario is
// still going does not empty the variables under it: the emptying waits
// until the last lease ends, which is before the next run can begin (the
// engine runs a scenario's runs one at a time, each under its lease). A
// step that starts another scenario's record itself (a sub-scenario) takes
// that scenario's lease first.
//
// Thread-safety: every member may be called from any task. One
// reader/writer lock guards the whole store; each operation holds it for
// its whole duration and calls nothing outside while holding it. Merges of
// parallel branches are ordered by the lock; the later one wins per name.
// Values handed out share their nested contents with the store (the store
// never changes a stored value in place, it replaces entries).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "api/context/gen/model/BpmTaskDto.h"
#include "api/context/gen/model/DeployScenarioRequest.h"
#include "api/context/gen/model/HttpRequestDto.h"
#include "api/context/gen/model/HttpResponseDto.h"
#include "api/context/gen/model/MessageDto.h"
#include "api/context/gen/model/model_base.h"
#include "libs/common/base/error.h"
#include "libs/common/base/thread_annotations.h"
#include "libs/workflow/vars/value.h"

namespace zevu::workflow::context {

inline constexpr Sentinel kErrDeployScenarioIdRequired{"deploy: scenarioId required"};

// The variable under which ContextMessage leaves the last found message.
inline constexpr std::string_view kLastContextMessage = "__lastContextMessage";

// Group name to its variables, as the context interface's update takes
// them.
using ContextGroups = api::context::UpdateContextJSONRequestBody;

class Store {
 public:
  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Keeps a copy of the deploy request under its scenario id; nothing else
  // changes. Fails with kErrDeployScenarioIdRequired without a request or
  // an id.
  Status Deploy(const api::context::DeployScenarioRequest* request);
  // Removes the scenario's record (a running run's next merge makes a new
  // one).
  void Delete(std::int64_t scenario_id);
  // Empties the record's variables, tasks, drafts and answers for a new
  // run and marks it running (the deploy request stays). While a run of
  // the scenario holds a lease, the emptying waits until the last lease
  // ends.
  void Start(std::int64_t scenario_id);
  // Marks the record not running and keeps everything; no record is made.
  void Stop(std::int64_t scenario_id);

  // A copy of the scenario's variables (top level), or none when the
  // scenario has no record.
  std::optional<vars::Variables> GetContextMap(std::int64_t scenario_id) const;
  // Sets "group.key" for every key of every group (one level flattened;
  // values as they are). Makes the record.
  void UpdateContext(std::int64_t scenario_id, const ContextGroups& groups);
  // Sets each variable, replacing what was there (no deep merge). An empty
  // map changes nothing and makes no record.
  void MergeVariables(std::int64_t scenario_id, const vars::Variables& variables);
  // Leaves {"bindingRules":...,"message":...} (each left out when absent)
  // as the object variable kLastContextMessage.
  void ContextMessage(std::int64_t scenario_id, const std::optional<std::string>& binding_rules,
                      const std::optional<api::context::MessageDto>& message);

  // Request drafts and their answers, under "<scenario id>:<task id>".
  void PutRestRequest(std::int64_t scenario_id, std::string_view task_id, api::context::HttpRequestDto request);
  std::optional<api::context::HttpRequestDto> GetRestRequest(std::int64_t scenario_id, std::string_view task_id) const;
  void PutRestResponse(std::int64_t scenario_id, std::string_view task_id, api::context::HttpResponseDto response);
  std::optional<api::context::HttpResponseDto> GetRestResponse(std::int64_t scenario_id,
                                                               std::string_view task_id) const;
  // Tasks, under the task id alone.
  void PutTask(std::int64_t scenario_id, std::string_view task_id, api::context::BpmTaskDto task);
  std::optional<api::context::BpmTaskDto> GetTask(std::int64_t scenario_id, std::string_view task_id) const;

  // The running flag and the last deploy request (none without a record).
  std::optional<bool> Running(std::int64_t scenario_id) const;
  std::optional<api::context::DeployScenarioRequest> LastDeploy(std::int64_t scenario_id) const;

  // Held by the engine for the whole of one run of a scenario (see above).
  // Moving it moves the lease; it ends when the holder goes away or on
  // End().
  class RunLease {
   public:
    RunLease() = default;
    RunLease(RunLease&& o) noexcept : store_(o.store_), scenario_id_(o.scenario_id_) { o.store_ = nullptr; }
    RunLease& operator=(RunLease&& o) noexcept;
    RunLease(const RunLease&) = delete;
    RunLease& operator=(const RunLease&) = delete;
    ~RunLease() { End(); }
    void End();

   private:
    friend class Store;
    RunLease(Store* s, std::int64_t id) : store_(s), scenario_id_(id) {}
    Store* store_ = nullptr;
    std::int64_t scenario_id_ = 0;
  };
  // Begins a run of the scenario; a start asked for while no run held a
  // lease has emptied the record already.
  [[nodiscard]] RunLease BeginRun(std::int64_t scenario_id);

 private:
  struct ScenarioRun {
    std::optional<api::context::DeployScenarioRequest> deploy;
    vars::Variables variables;
    std::map<std::string, api::context::BpmTaskDto, std::less<>> tasks;
    std::map<std::string, api::context::HttpRequestDto, std::less<>> rest_requests;
    std::map<std::string, api::context::HttpResponseDto, std::less<>> rest_responses;
    bool running = false;
  };
  // Runs holding a lease, and whether a start waits for them to end. Kept
  // apart from the records, which Delete removes.
  struct Activity {
    int runs = 0;
    bool reset_pending = false;
  };

  ScenarioRun& GetOrCreateLocked(std::int64_t id) REQUIRES(mu_);
  void ResetLocked(std::int64_t id) REQUIRES(mu_);
  void EndRun(std::int64_t id);
  static std::string RestKey(std::int64_t id, std::string_view task_id);
  // A copy of the entry under `key` of the record's map `member`.
  template <class T>
  std::optional<T> Lookup(std::int64_t id, std::string_view key,
                          std::map<std::string, T, std::less<>> ScenarioRun::*member) const {
    ReaderLock lock(mu_);
    auto it = runs_.find(id);
    if (it == runs_.end()) return std::nullopt;
    const auto& entries = it->second.*member;
    auto e = entries.find(key);
    if (e == entries.end()) return std::nullopt;
    return e->second;
  }

  mutable SharedMutex mu_;
  std::unordered_map<std::int64_t, ScenarioRun> runs_ GUARDED_BY(mu_);
  std::unordered_map<std::int64_t, Activity> active_ GUARDED_BY(mu_);
};

}  // namespace zevu::workflow::context

/*
 * Keeps two tables under one lock: the scenario records, and the count of leases per scenario.
 * Writes generally make a missing record, while reads and Stop only look for one. Start empties a
 * record at once when no lease is held; otherwise it leaves a mark in the second table, and the
 * end of the last lease does the emptying. Because the tables are separate, deleting a record in
 * mid-run loses neither the count nor the mark.
 */
#include "libs/workflow/context/store.h"

#include <mutex>

#include "api/context/gen/model/ContextFoundMessageDto.h"
#include "libs/common/json/codec.h"

namespace zevu::workflow::context {

// Scenario 7 and task "n1" give "7:n1". Writers and readers must both build the key here, or
// drafts and answers are not found again.
std::string Store::RestKey(std::int64_t id, std::string_view task_id) {
  return std::to_string(id) + ":" + std::string(task_id);
}

// The index operator inserts an empty record for an unknown id. Use the reference only while the
// lock is held, since a Delete after that destroys the record.
Store::ScenarioRun& Store::GetOrCreateLocked(std::int64_t id) { return runs_[id]; }

void Store::ResetLocked(std::int64_t id) {
  auto it = runs_.find(id);
  if (it == runs_.end()) return;  // deleted meanwhile
  // The deploy request and the running flag are left alone, so a late emptying does not undo the
  // flag that Start has already set.
  ScenarioRun& r = it->second;
  r.variables.clear();
  r.tasks.clear();
  r.rest_requests.clear();
  r.rest_responses.clear();
}

Status Store::Deploy(const api::context::DeployScenarioRequest* request) {
  if (request == nullptr || !request->scenarioId) return Fail(kErrDeployScenarioIdRequired);
  WriterLock lock(mu_);
  GetOrCreateLocked(*request->scenarioId).deploy = *request;
  return {};
}

void Store::Delete(std::int64_t scenario_id) {
  WriterLock lock(mu_);
  runs_.erase(scenario_id);
}

void Store::Start(std::int64_t scenario_id) {
  WriterLock lock(mu_);
  // The flag is set at once, even if the emptying has to wait.
  GetOrCreateLocked(scenario_id).running = true;
  auto a = active_.find(scenario_id);
  // With one lease held, a start only sets the mark and returns; when that lease ends, the count
  // goes from 1 to 0 and EndRun empties the record. Several starts during one run share the mark
  // and cause a single emptying.
  if (a != active_.end() && a->second.runs > 0) {
    a->second.reset_pending = true;
    return;
  }
  ResetLocked(scenario_id);
}

void Store::Stop(std::int64_t scenario_id) {
  WriterLock lock(mu_);
  auto it = runs_.find(scenario_id);
  if (it != runs_.end()) it->second.running = false;
}

std::optional<vars::Variables> Store::GetContextMap(std::int64_t scenario_id) const {
  ReaderLock lock(mu_);
  auto it = runs_.find(scenario_id);
  if (it == runs_.end()) return std::nullopt;
  return it->second.variables;
}

void Store::UpdateContext(std::int64_t scenario_id, const ContextGroups& groups) {
  // The values are converted before the lock is taken.
  vars::Variables set;
  // A group "user" with key "name" sets "user.name". Different pairs can meet in one name: "a"
  // with "b.c" and "a.b" with "c" both give "a.b.c", and the one visited later wins.
  for (const auto& [group, members] : groups) {
    for (const auto& [key, value] : members) set.insert_or_assign(group + "." + key, vars::FromAny(value));
  }
  WriterLock lock(mu_);
  ScenarioRun& r = GetOrCreateLocked(scenario_id);
  // Names not in the update keep their values.
  for (auto& [name, value] : set) r.variables.insert_or_assign(name, std::move(value));
}

void Store::MergeVariables(std::int64_t scenario_id, const vars::Variables& variables) {
  if (variables.empty()) return;
  WriterLock lock(mu_);
  ScenarioRun& r = GetOrCreateLocked(scenario_id);
  for (const auto& [name, value] : variables) r.variables.insert_or_assign(name, value);
}

void Store::ContextMessage(std::int64_t scenario_id, const std::optional<std::string>& binding_rules,
                           const std::optional<api::context::MessageDto>& message) {
  api::context::ContextFoundMessageDto found;
  found.bindingRules = binding_rules;
  found.message = message;
  // Through JSON into a plain object: the record's own keys, as the
  // interface writes them.
  vars::Value value{vars::Object{}};
  // If either conversion fails, the value stays an empty object and is still stored, so the
  // previous message never remains in place of the new one.
  if (Result<std::string> text = json::Encode(found)) {
    if (Result<vars::Value> v = vars::FromJson(*text)) value = std::move(*v);
  }
  WriterLock lock(mu_);
  GetOrCreateLocked(scenario_id).variables.insert_or_assign(std::string(kLastContextMessage), std::move(value));
}

void Store::PutRestRequest(std::int64_t scenario_id, std::string_view task_id, api::context::HttpRequestDto request) {
  std::string key = RestKey(scenario_id, task_id);
  WriterLock lock(mu_);
  GetOrCreateLocked(scenario_id).rest_requests.insert_or_assign(std::move(key), std::move(request));
}

std::optional<api::context::HttpRequestDto> Store::GetRestRequest(std::int64_t scenario_id,
                                                                  std::string_view task_id) const {
  // Lookup takes the reader lock itself, so none is taken here. The temporary key lives until the
  // call has returned, which keeps the string view on it valid.
  return Lookup(scenario_id, RestKey(scenario_id, task_id), &ScenarioRun::rest_requests);
}

void Store::PutRestResponse(std::int64_t scenario_id, std::string_view task_id,
                            api::context::HttpResponseDto response) {
  std::string key = RestKey(scenario_id, task_id);
  WriterLock lock(mu_);
  GetOrCreateLocked(scenario_id).rest_responses.insert_or_assign(std::move(key), std::move(response));
}

std::optional<api::context::HttpResponseDto> Store::GetRestResponse(std::int64_t scenario_id,
                                                                    std::string_view task_id) const {
  return Lookup(scenario_id, RestKey(scenario_id, task_id), &ScenarioRun::rest_responses);
}

void Store::PutTask(std::int64_t scenario_id, std::string_view task_id, api::context::BpmTaskDto task) {
  WriterLock lock(mu_);
  GetOrCreateLocked(scenario_id).tasks.insert_or_assign(std::string(task_id), std::move(task));
}

std::optional<api::context::BpmTaskDto> Store::GetTask(std::int64_t scenario_id, std::string_view task_id) const {
  return Lookup(scenario_id, task_id, &ScenarioRun::tasks);
}

std::optional<bool> Store::Running(std::int64_t scenario_id) const {
  ReaderLock lock(mu_);
  auto it = runs_.find(scenario_id);
  if (it == runs_.end()) return std::nullopt;
  return it->second.running;
}

std::optional<api::context::DeployScenarioRequest> Store::LastDeploy(std::int64_t scenario_id) const {
  ReaderLock lock(mu_);
  auto it = runs_.find(scenario_id);
  if (it == runs_.end()) return std::nullopt;
  // Also none when the record was made by something other than a deploy, such as a start or a
  // merge.
  return it->second.deploy;
}

Store::RunLease Store::BeginRun(std::int64_t scenario_id) {
  WriterLock lock(mu_);
  Activity& a = active_[scenario_id];
  if (a.runs == 0 && a.reset_pending) {
    ResetLocked(scenario_id);
    a.reset_pending = false;
  }
  a.runs++;
  // The lease is constructed directly in the caller's object, so no lease destructor runs here;
  // one would call EndRun and ask for the lock this function still holds. The lease keeps a plain
  // pointer, so the store must outlive it.
  return RunLease(this, scenario_id);
}

void Store::EndRun(std::int64_t id) {
  WriterLock lock(mu_);
  auto it = active_.find(id);
  if (it == active_.end()) return;
  if (it->second.runs > 0) it->second.runs--;
  // With two leases and a start waiting, the first end takes the count from 2 to 1 and stops here;
  // the second reaches 0, empties the record and drops the entry.
  if (it->second.runs > 0) return;
  if (it->second.reset_pending) ResetLocked(id);
  active_.erase(it);
}

Store::RunLease& Store::RunLease::operator=(RunLease&& o) noexcept {
  if (this != &o) {
    // The lease held so far is ended before the new one is taken over, so its run is not counted
    // forever. The source is then cleared, so the moved lease is ended once, and the self-check
    // keeps an object from ending its own lease.
    End();
    store_ = o.store_;
    scenario_id_ = o.scenario_id_;
    o.store_ = nullptr;
  }
  return *this;
}

void Store::RunLease::End() {
  if (store_ == nullptr) return;
  Store* s = store_;
  // Cleared before the call, so a second End, or the destructor after an explicit End, does
  // nothing and the count drops once per lease.
  store_ = nullptr;
  s->EndRun(scenario_id_);
}

}  // namespace zevu::workflow::context

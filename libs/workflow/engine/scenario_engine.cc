/*
 * Turns starts, recoveries and stops of scenarios into calls on the durable orchestrator. New
 * registers the handler that decodes an instance's input and hands it to the activities; Start
 * must be running for instances to be carried out. Both kinds of start build their input with
 * RunInputFor and go through CreateInstance, which remembers the newest instance of each scenario
 * in runs_. OnScenarioStopped takes that handle out again to cancel it. mu_ guards this
 * bookkeeping and is not held during calls to the orchestrator.
 */
#include "libs/workflow/engine/scenario_engine.h"

#include "libs/common/auth/call_context.h"

namespace zevu::workflow::engine {

ScenarioRunInput RunInputFor(const Context& ctx, std::int64_t scenario_id, bool scheduled, std::string_view token) {
  ScenarioRunInput in{.scenario_id = scenario_id, .scheduled = scheduled};
  if (const auth::CallContext* cc = auth::CallContextFrom(ctx)) {
    in.user_login = cc->Login;
    in.user_name = cc->Name;
    in.user_surname = cc->Surname;
    in.user_email = cc->Email;
    in.user_company = cc->Company;
    in.user_token = cc->Token;
    in.user_roles = cc->Roles;
  }
  // The argument is only a fallback: it is used when there is no call context or when its token is
  // empty, and never replaces a token found there.
  if (in.user_token.empty()) in.user_token = std::string(token);
  return in;
}

namespace {
// A run's outcome as the instance's result.
Result<std::string> Outcome(const Result<int>& sent) {
  if (!sent) return std::unexpected(sent.error());
  return std::to_string(*sent);
}
}  // namespace

Result<std::shared_ptr<ScenarioEngine>> ScenarioEngine::New(store::DB workflow_db,
                                                            std::shared_ptr<const Activities> activities,
                                                            std::optional<log::Logger> logger,
                                                            durable::Orchestrator::Options options) {
  if (!options.logger) options.logger = logger;
  ZEVU_ASSIGN_OR_RETURN(std::shared_ptr<durable::Orchestrator> orch,
                        durable::Orchestrator::Open(std::move(workflow_db), std::move(options)));
  // Taken before `activities` is moved away below. The handler is kept by the orchestrator, so
  // with a weak reference the registration does not keep the activities alive; an instance that
  // runs after they are gone ends with an error.
  std::weak_ptr<const Activities> weak = activities;
  // One run, never retried by the engine. A start that never reached its
  // run's beginning (the process ended first) runs at the next start.
  if (auto r = orch->RegisterAsyncWorkflow(
          std::string(kScenarioWorkflow), std::string(kRunScenarioActivity),
          [weak](const Context& ctx, std::string_view input, std::function<void(Result<std::string>)> done) {
            std::shared_ptr<const Activities> a = weak.lock();
            if (!a) {
              done(Fail("workflow activities not registered"));
              return;
            }
            Result<ScenarioRunInput> in = DecodeRunInput(input);
            if (!in) {
              done(std::unexpected(in.error()));
              return;
            }
            // The instance's end is recorded before the run reports its
            // status: a start made on that report finds the id free.
            // It goes in the run's own write of its history end; should
            // that fail, it is written alone.
            Context run_ctx = WithRunEnd(ctx, [ctx](const Result<int>& outcome) -> RunEndWrite {
              Result<std::string> out = Outcome(outcome);
              durable::EndWrite end = durable::EndInstanceInWrite(ctx, out);
              // `ctx`, `end` and `out` are copied because this callback runs after the enclosing
              // lambda has returned.
              return RunEndWrite{.write = end.write, .written = [ctx, end, out](bool committed) {
                                   if (end.written) end.written(committed);
                                   if (!committed) (void)durable::EndInstance(ctx, out);
                                 }};
            });
            // The handler returns without waiting for the run; the instance gets its result when
            // `done` is called, with the count as text (3 becomes "3") or with the run's error.
            a->Start(run_ctx, std::move(*in), [done = std::move(done)](Result<int> r) { done(Outcome(r)); });
          },
          {.restart_unbegun = true});
      !r) {
    return Fail(Wrap("register ScenarioWorkflow", r.error()));
  }
  // The constructor is private, so make_shared cannot be used here.
  return std::shared_ptr<ScenarioEngine>(new ScenarioEngine(std::move(orch), std::move(activities), std::move(logger)));
}

Status ScenarioEngine::Start(const Context& ctx) { return orch_->Run(ctx); }

Status ScenarioEngine::Deploy(const Context&, const api::context::DeployScenarioRequest&) { return {}; }

Status ScenarioEngine::CreateInstance(const Context& ctx, const std::string& instance_id, const ScenarioRunInput& in) {
  std::uint64_t order = 0;
  {
    MutexLock lock(mu_);
    // The place is taken before the instance is created, as creations can finish in another order
    // than they began. Numbers start at 1 and are shared by all scenarios.
    order = ++started_;
  }
  const std::string* origin = context::StartOriginFrom(ctx);
  // A failure returns here, before anything is recorded, so runs_ keeps the handle of the earlier
  // instance.
  ZEVU_ASSIGN_OR_RETURN(durable::Instance h,
                        orch_->CreateInstance(ctx, instance_id, kScenarioWorkflow, EncodeRunInput(in), {},
                                              origin != nullptr ? std::string_view(*origin) : std::string_view()));
  {
    MutexLock lock(mu_);
    std::uint64_t& recorded = recorded_[in.scenario_id];
    // Say start A takes 1 and start B takes 2, and B finishes first: recorded becomes 2 and runs_
    // holds B. A then finds 1 > 2 false and leaves B in place. A scenario not seen before has 0
    // here, so its first start passes.
    if (order > recorded) {
      recorded = order;
      runs_.insert_or_assign(in.scenario_id, h);
    }
  }
  if (log_) {
    log_->Info("scenario workflow started",
               {log::F("scenarioId", in.scenario_id), log::F("recoveredRunId", in.recover_run_id),
                log::F("instanceId", instance_id)});
  }
  return {};
}

Status ScenarioEngine::OnScenarioStarted(const Context& ctx, std::int64_t scenario_id, bool scheduled,
                                         std::string_view token) {
  return CreateInstance(ctx, "scenario-" + std::to_string(scenario_id),
                        RunInputFor(ctx, scenario_id, scheduled, token));
}

Status ScenarioEngine::OnScenarioRecover(const Context& ctx, std::int64_t scenario_id, std::int64_t run_id,
                                         std::string_view token) {
  ScenarioRunInput in = RunInputFor(ctx, scenario_id, false, token);
  // A recovery is never marked as scheduled. Scenario 7 with run 42 gets the id
  // "scenario-7-recover-42", but its handle is recorded under 7, the same entry a plain start
  // uses.
  in.recover_run_id = run_id;
  return CreateInstance(ctx, "scenario-" + std::to_string(scenario_id) + "-recover-" + std::to_string(run_id), in);
}

Status ScenarioEngine::OnScenarioStopped(const Context& ctx, std::int64_t scenario_id) {
  std::optional<durable::Instance> h;
  {
    MutexLock lock(mu_);
    auto it = runs_.find(scenario_id);
    if (it != runs_.end()) {
      h = it->second;
      // Taken out under the lock, so of two stops at once only one cancels the instance. recorded_
      // keeps its number, so an older start that finishes late still cannot put its handle back.
      runs_.erase(it);
    }
  }
  // The instance is cancelled first, so that the run it ends reads as
  // cancelled rather than failed; the in-process stop then reaches runs
  // that no instance holds (a child run, a run started directly).
  Status cancelled;
  if (h) {
    cancelled = orch_->CancelInstance(ctx, *h);
    if (!cancelled && log_) {
      log_->Warn("cancel workflow", {log::F("scenarioId", scenario_id), log::Err(cancelled.error())});
    }
  }
  // Done even when the cancel failed or no handle was known. Its result is dropped; the caller
  // gets the cancel's status, which is success when there was nothing to cancel.
  if (activities_) (void)activities_->StopScenario(scenario_id);
  return cancelled;
}

std::optional<durable::Instance> ScenarioEngine::LastInstance(std::int64_t scenario_id) const {
  MutexLock lock(mu_);
  auto it = runs_.find(scenario_id);
  if (it == runs_.end()) return std::nullopt;
  return it->second;
}

}  // namespace zevu::workflow::engine

// Scenario management: a user's scenarios and scenario groups (listed,
// read, created, renamed, moved, updated, copied, imported, deleted), the
// start, stop and recovery of their runs, and the views of those runs.
//
//   Service svc(Service::Deps{.scenarios = Repository(main_db), .users = users,
//                             .client = scenario_client, .history = history, .run_state = states});
//   auto s = svc.AddScenario(ctx, "orders", std::nullopt, std::nullopt, 10);
//   auto launch = svc.RunScenario(ctx, s->id.value(), /*fresh=*/false, std::nullopt);
//
// Every operation first takes the call context's user (user::Service) and
// returns that lookup's error unchanged. Scenarios and groups are looked up
// by id and owner together: another user's counts as not found.
//
// The service reaches the engine only through the scenario client
// (context::ContextScenarioClient): deploys, starts, recoveries and stops.
// It keeps no state and takes no lock; operations may interleave, and the
// store's unique names per owner are the last guard of the name checks.
//
// Writes that belong together are stored together: a copy or an import
// with its renamed graph, an update or a rename with its version (services.h);
// an import whose deploy fails is taken back. Checks that come before the
// writes leave the store untouched.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/ScenarioDto.h"
#include "libs/common/model/gen/ScenarioFullMonitoringDto.h"
#include "libs/common/model/gen/ScenarioGroupDto.h"
#include "libs/common/model/gen/ScenarioHistoryResponseDto.h"
#include "libs/common/model/gen/ScenarioImportRequest.h"
#include "libs/common/model/gen/ScenarioLaunchState.h"
#include "libs/common/model/gen/ScenarioResponseDto.h"
#include "libs/common/model/gen/ScenarioRunLaunchDto.h"
#include "libs/common/model/start_variables.h"
#include "libs/store/repository/users.h"
#include "libs/workflow/context/client.h"
#include "libs/workflow/engine/state.h"
#include "libs/workflow/scenarios/document.h"
#include "libs/workflow/scenarios/history.h"
#include "libs/workflow/scenarios/repository.h"
#include "libs/workflow/scenarios/services.h"

namespace zevu::core::user {
class Service;
}
namespace zevu::core::favorite {
class Service;
}

namespace zevu::workflow::scenarios {

// The service's errors, compared by identity (also when wrapped); with
// those of services.h. "validation error" is api::kErrValidation, which the
// start-variable checks wrap as well.
inline constexpr Sentinel kErrScenarioAlreadyExists{"scenario with this name already exists"};
inline constexpr Sentinel kErrScenarioRunning{"scenario cannot be deleted while running"};
inline constexpr Sentinel kErrGroupNotFound{"scenario group not found"};
inline constexpr Sentinel kErrGroupAlreadyExists{"scenario group with this name already exists"};
inline constexpr Sentinel kErrGroupNotEmpty{"group contains scenarios; delete them or use force=true"};
inline constexpr Sentinel kErrGroupNameBlank{"group name must not be blank"};
inline constexpr Sentinel kErrScenarioNameRequired{"scenario name is required"};
inline constexpr Sentinel kErrMaxVersionsIncorrect{"scenario max version is incorrect"};
inline constexpr Sentinel kErrRunNotRecoverable{"scenario run not found or has no recoverable context"};
using api::kErrValidation;

// The deploy of an imported scenario failed and the import was taken back.
inline constexpr Sentinel kErrImportDeploy{"deploy"};

// The token the service hands the engine for a run whose caller has none.
inline constexpr std::string_view kRunToken = ".";

// A scenario client that does nothing and always succeeds.
class NoopContextClient final : public context::ContextScenarioClient {
 public:
  Status DeployScenario(const Context&, const api::ScenarioDto&) override { return {}; }
  Status RecoverScenario(const Context&, std::int64_t, std::int64_t, std::string_view) override { return {}; }
  Status StartScenario(const Context&, std::int64_t, bool, std::string_view) override { return {}; }
  Status StopScenario(const Context&, std::int64_t) override { return {}; }
};

class Service {
 public:
  struct Deps {
    Repository scenarios;
    std::shared_ptr<const core::user::Service> users;
    // May be absent: nothing is a favourite.
    std::shared_ptr<const core::favorite::Service> favorites{};
    // Absent: NoopContextClient.
    std::shared_ptr<context::ContextScenarioClient> client{};
    // Each may be absent: no run history (runs not shown, never
    // recovered), no snapshots (runs never recovered), no versions and no
    // monitoring (their operations answer kErrNotImplemented).
    std::shared_ptr<const HistoryRepository> history{};
    std::shared_ptr<engine::StateStore> run_state{};
    std::shared_ptr<const Versions> versions{};
    std::shared_ptr<const Monitoring> monitoring{};
    std::optional<log::Logger> logger{};
    ImportLimits import_limits{};
  };
  explicit Service(Deps deps);

  // Groups.
  Result<std::vector<api::ScenarioGroupDto>> GetScenarioGroups(const Context& ctx) const;
  Result<api::ScenarioGroupDto> CreateScenarioGroup(const Context& ctx, std::string_view name) const;
  Result<api::ScenarioGroupDto> RenameScenarioGroup(const Context& ctx, std::int64_t id, std::string_view name) const;
  // A group with scenarios goes only with `force`, its scenarios first (a
  // running one stops the deletion with kErrScenarioRunning; those before
  // it are gone).
  Status DeleteScenarioGroup(const Context& ctx, std::int64_t id, std::optional<bool> force) const;

  // Scenarios.
  struct ListQuery {
    std::optional<std::int64_t> group_id{};
    std::optional<std::string> search{};
    std::optional<std::int64_t> page{};
    std::optional<std::int64_t> per_page{};
    std::optional<bool> only_favorites{};
    std::optional<std::vector<api::ScenarioLaunchState>> states{};
  };
  // Favourites first; each with isFavorite and the state of its latest run.
  Result<api::ScenarioResponseDto> GetScenarios(const Context& ctx, const ListQuery& query) const;
  Result<api::ScenarioDto> GetScenario(const Context& ctx, std::int64_t id) const;
  Result<api::ScenarioDto> AddScenario(const Context& ctx, std::string_view name, std::optional<std::int64_t> group_id,
                                       std::optional<std::string> timeout, std::optional<std::int64_t> max_versions) const;
  // With `force` a blank name or refused start variables are stored, and
  // the scenario is not validated.
  Result<api::ScenarioDto> UpdateScenario(const Context& ctx, const std::optional<api::ScenarioDto>& body,
                                          bool force) const;
  Result<api::ScenarioDto> RenameScenario(const Context& ctx, std::int64_t id, std::string_view name,
                                          std::optional<std::string> timeout, std::optional<std::int64_t> group_id,
                                          std::optional<std::int64_t> max_versions, bool force) const;
  Result<api::ScenarioDto> MoveScenario(const Context& ctx, std::int64_t id, std::int64_t group_id) const;
  Status DeleteScenario(const Context& ctx, std::int64_t id) const;
  // The copy is named "<name> (copy)" (" copy" appended while taken), its
  // graph's node ids moved to its own id; it is never validated.
  Result<api::ScenarioDto> CopyScenario(const Context& ctx, std::int64_t id) const;
  // The scenario of `body` under `name`: checked whole first (CheckImport),
  // stored with its graph and start variables, and deployed when it is
  // validated. A deploy that fails takes the import back and answers
  // kErrImportDeploy with the cause.
  Result<api::ScenarioDto> ImportScenario(const Context& ctx, std::string_view name,
                                          const std::optional<api::ScenarioImportRequest>& body) const;
  // Always kErrNotImplemented.
  Status ShareScenario(const Context& ctx, std::int64_t id) const;

  // Versions (services.h): kErrNotImplemented without them.
  Result<api::ScenarioVersionsResponseDto> GetScenarioVersions(const Context& ctx, std::int64_t scenario_id,
                                                               std::optional<std::int64_t> page,
                                                               std::optional<std::int64_t> per_page) const;
  Result<api::ScenarioVersionFullDto> GetScenarioVersion(const Context& ctx, std::int64_t scenario_id,
                                                         std::int64_t version_id) const;
  Status CreateVersion(const Context& ctx, std::int64_t scenario_id, std::string_view name) const;
  Status ChangeVersion(const Context& ctx, std::int64_t scenario_id, std::int64_t version_id) const;
  Status DeleteVersion(const Context& ctx, std::int64_t scenario_id, std::int64_t version_id) const;

  // Runs. Unless `fresh`, the scenario's latest run (or the run `run_id`)
  // is resumed when it was cut off (TERMINATED) and has a snapshot; a
  // failed resume starts afresh. A given run id that cannot be resumed
  // answers kErrRunNotRecoverable.
  Result<api::ScenarioRunLaunchDto> RunScenario(const Context& ctx, std::int64_t id, bool fresh,
                                                std::optional<std::int64_t> run_id) const;
  Status StopScenario(const Context& ctx, std::int64_t id) const;
  // Deploys a validated scenario (after a save); nothing for others.
  Status DeployIfValidated(const Context& ctx, const api::ScenarioDto* scenario) const;
  Result<api::ScenarioHistoryResponseDto> GetScenarioHistory(const Context& ctx, std::int64_t id,
                                                             const HistoryQuery& query) const;
  // Only the id: this view looks nothing up.
  static api::ScenarioFullMonitoringDto GetScenarioMonitoring(std::int64_t id);
  const Monitoring* monitoring() const { return deps_.monitoring.get(); }

 private:
  Result<std::int64_t> UserID(const Context& ctx) const;
  Result<ScenarioEntity> Owned(const Context& ctx, std::int64_t id, std::int64_t user_id) const;
  Status CheckGroup(const Context& ctx, std::int64_t group_id, std::int64_t user_id) const;
  Result<api::ScenarioDto> ToDto(const Context& ctx, const ScenarioEntity& s) const;
  Result<api::ScenarioDto> Reread(const Context& ctx, std::int64_t id) const;
  // Stores a changed scenario with its version when there are versions.
  Status Save(const Context& ctx, ScenarioEntity& s, bool force) const;
  // Inserts `s` and, with its new id known, writes its renamed graph, in
  // one transaction.
  Status InsertWithGraph(const Context& ctx, ScenarioEntity& s, std::optional<api::BpmnProcessDto> graph,
                         std::int64_t graph_scenario_id) const;
  Result<std::optional<engine::Snapshot>> RecoverableRun(const Context& ctx, std::int64_t id,
                                                         std::optional<std::int64_t> run_id,
                                                         std::optional<HistoryRow>* row) const;

  Deps deps_;
  store::repository::UserRepository user_rows_;
};

}  // namespace zevu::workflow::scenarios

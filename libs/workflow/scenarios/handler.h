// The interface's scenarios area over the scenario service.
//
// Inputs the handler checks itself answer VALIDATION_ERROR with {"field":
// …} before the service is called: an empty group name, an empty
// scenario name, a missing body. A scenario name in a path arrives
// percent-decoded by the frame and is only trimmed here ("%41" stays
// "%41"). After an update, rename, move or copy a validated scenario is
// deployed; a failed deploy answers BPM_DEPLOY_SCENARIO_ERROR (the save
// stays).
//
// Service errors become catalogue codes with the operation's details
// ({"scenarioId": …}, {"groupId": …}, …; none for id 0). Every not-found of
// the area (scenario, group, version) answers 404; "not implemented"
// answers 501; anything unknown is logged ("scenario handler error") and
// answered SOMETHING_WENT_WRONG. Safe from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "api/gen/scenarios/operations.h"
#include "libs/common/log/log.h"
#include "libs/core/error_map.h"
#include "libs/workflow/scenarios/service.h"

namespace zevu::workflow::scenarios {

// A scenario name taken from a path: surrounding white space removed.
std::string ScenarioNameFromPathParam(std::string_view name);

class ScenarioStrictHandler final : public api::ScenariosOperations {
 public:
  ScenarioStrictHandler(std::shared_ptr<const Service> service, log::Logger logger);

  Result<api::GetScenariosResponseObject> GetScenarios(Context& ctx, api::GetScenariosRequestObject request) override;
  Result<api::UpdateScenarioResponseObject> UpdateScenario(Context& ctx,
                                                           api::UpdateScenarioRequestObject request) override;
  Result<api::CopyScenarioResponseObject> CopyScenario(Context& ctx, api::CopyScenarioRequestObject request) override;
  Result<api::GetGroupsResponseObject> GetGroups(Context& ctx, api::GetGroupsRequestObject request) override;
  Result<api::CreateGroupResponseObject> CreateGroup(Context& ctx, api::CreateGroupRequestObject request) override;
  Result<api::DeleteGroupResponseObject> DeleteGroup(Context& ctx, api::DeleteGroupRequestObject request) override;
  Result<api::RenameGroupResponseObject> RenameGroup(Context& ctx, api::RenameGroupRequestObject request) override;
  Result<api::GetScenarioHistoryResponseObject> GetScenarioHistory(
      Context& ctx, api::GetScenarioHistoryRequestObject request) override;
  Result<api::GetScenariosMonitoringResponseObject> GetScenariosMonitoring(
      Context& ctx, api::GetScenariosMonitoringRequestObject request) override;
  Result<api::GetScenariosChart1ResponseObject> GetScenariosChart1(
      Context& ctx, api::GetScenariosChart1RequestObject request) override;
  Result<api::GetScenariosChart2ResponseObject> GetScenariosChart2(
      Context& ctx, api::GetScenariosChart2RequestObject request) override;
  Result<api::GetScenariosChart3ResponseObject> GetScenariosChart3(
      Context& ctx, api::GetScenariosChart3RequestObject request) override;
  Result<api::GetScenarioMonitoringResponseObject> GetScenarioMonitoring(
      Context& ctx, api::GetScenarioMonitoringRequestObject request) override;
  Result<api::RunScenarioResponseObject> RunScenario(Context& ctx, api::RunScenarioRequestObject request) override;
  Result<api::ShareScenarioResponseObject> ShareScenario(Context& ctx,
                                                         api::ShareScenarioRequestObject request) override;
  Result<api::StopScenarioResponseObject> StopScenario(Context& ctx, api::StopScenarioRequestObject request) override;
  Result<api::GetScenarioVersionsResponseObject> GetScenarioVersions(
      Context& ctx, api::GetScenarioVersionsRequestObject request) override;
  Result<api::CreateVersionResponseObject> CreateVersion(Context& ctx,
                                                         api::CreateVersionRequestObject request) override;
  Result<api::DeleteVersionResponseObject> DeleteVersion(Context& ctx,
                                                         api::DeleteVersionRequestObject request) override;
  Result<api::GetScenarioVersionResponseObject> GetScenarioVersion(
      Context& ctx, api::GetScenarioVersionRequestObject request) override;
  Result<api::ChangeVersionResponseObject> ChangeVersion(Context& ctx,
                                                         api::ChangeVersionRequestObject request) override;
  Result<api::DeleteScenarioResponseObject> DeleteScenario(Context& ctx,
                                                           api::DeleteScenarioRequestObject request) override;
  Result<api::GetScenarioResponseObject> GetScenario(Context& ctx, api::GetScenarioRequestObject request) override;
  Result<api::RenameScenarioResponseObject> RenameScenario(Context& ctx,
                                                           api::RenameScenarioRequestObject request) override;
  Result<api::MoveScenarioResponseObject> MoveScenario(Context& ctx, api::MoveScenarioRequestObject request) override;
  Result<api::AddScenarioResponseObject> AddScenario(Context& ctx, api::AddScenarioRequestObject request) override;
  Result<api::ImportScenarioResponseObject> ImportScenario(Context& ctx,
                                                           api::ImportScenarioRequestObject request) override;

 private:
  Error Map(const Error& err, apierror::Details details = {}) const;
  // The deploy after a save; its failure as the operation's answer.
  Status Deploy(const Context& ctx, const api::ScenarioDto& saved) const;

  std::shared_ptr<const Service> service_;
  log::Logger logger_;
  core::ErrorMap errors_;
};

}  // namespace zevu::workflow::scenarios

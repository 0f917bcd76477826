// What scenario management asks of the services beside it: the versions
// of scenarios (kept in the workflow store) and the monitoring figures
// over the run history. Service (service.h) forwards the interface's
// version and monitoring operations to them; without them those
// operations answer kErrNotImplemented.
//
// Implementations are called from many request tasks at once and guard
// their own state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/model/gen/ScenarioVersionDto.h"
#include "libs/common/model/gen/ScenarioVersionFullDto.h"
#include "libs/common/model/gen/ScenarioVersionsResponseDto.h"
#include "libs/common/model/gen/ScenariosChart1RequestDto.h"
#include "libs/common/model/gen/ScenariosChart1ResponseDto.h"
#include "libs/common/model/gen/ScenariosChart2RequestDto.h"
#include "libs/common/model/gen/ScenariosChart2ResponseDto.h"
#include "libs/common/model/gen/ScenariosChart3ResponseDto.h"
#include "libs/common/model/gen/ScenariosMonitoringResponseDto.h"
#include "libs/common/model/gen/ScenariosMonitoringSortField.h"
#include "libs/common/model/gen/SortOrder.h"
#include "libs/workflow/scenarios/repository.h"

namespace zevu::workflow::scenarios {

// Errors of scenario management that the versions share (compared by
// identity, also when wrapped).
inline constexpr Sentinel kErrScenarioNotFound{"scenario not found"};
inline constexpr Sentinel kErrVersionNotFound{"scenario version not found"};
inline constexpr Sentinel kErrTooManyVersions{"scenario has too many versions"};
inline constexpr Sentinel kErrActiveVersion{"cannot delete active scenario version"};
inline constexpr Sentinel kErrNotImplemented{"not implemented"};
// A version service without its store; answered as kErrNotImplemented, and
// a save's snapshot is skipped with a warning.
inline constexpr Sentinel kErrVersionStorageNotConfigured{"workflow version storage is not configured"};

class Versions {
 public:
  virtual ~Versions() = default;

  // The caller's operations (the caller is the call context's user).
  virtual Result<api::ScenarioVersionsResponseDto> GetScenarioVersions(const Context& ctx, std::int64_t scenario_id,
                                                                       std::optional<std::int64_t> page,
                                                                       std::optional<std::int64_t> per_page) const = 0;
  virtual Result<api::ScenarioVersionFullDto> GetScenarioVersion(const Context& ctx, std::int64_t scenario_id,
                                                                 std::int64_t version_id) const = 0;
  virtual Status CreateVersion(const Context& ctx, std::int64_t scenario_id, std::string_view name) const = 0;
  virtual Status ChangeVersion(const Context& ctx, std::int64_t scenario_id, std::int64_t version_id) const = 0;
  virtual Status DeleteVersion(const Context& ctx, std::int64_t scenario_id, std::int64_t version_id) const = 0;

  // The scenario's active version, or none.
  virtual Result<std::optional<api::ScenarioVersionDto>> CurrentVersion(const Context& ctx,
                                                                        const ScenarioEntity& scenario) const = 0;

  // Stores a save of `scenario` (its row already changed in memory) with
  // the version that the save makes, all or nothing. It makes room for one
  // more version first (evicting the oldest ones when `evict`, else
  // failing with kErrTooManyVersions), takes a new version unless the
  // scenario equals its active one, sets scenario.VersionID, and then
  // calls `write` once to store the row. A failure before `write` leaves
  // the scenario as it was stored; when `write` fails the version taken
  // is removed again. kErrVersionStorageNotConfigured: nothing was done
  // (the caller writes the row itself).
  using Write = std::function<Status(const ScenarioEntity&)>;
  virtual Status SaveWithSnapshot(const Context& ctx, ScenarioEntity& scenario, bool evict,
                                  const Write& write) const = 0;
};

class Monitoring {
 public:
  virtual ~Monitoring() = default;
  virtual Result<api::ScenariosMonitoringResponseDto> GetScenariosMonitoring(
      const Context& ctx, std::optional<std::int64_t> page, std::optional<std::int64_t> per_page,
      std::optional<api::ScenariosMonitoringSortField> sort_by, std::optional<api::SortOrder> sort_order) const = 0;
  virtual Result<api::ScenariosChart1ResponseDto> GetScenariosChart1(
      const Context& ctx, const std::optional<api::ScenariosChart1RequestDto>& request) const = 0;
  virtual Result<api::ScenariosChart2ResponseDto> GetScenariosChart2(
      const Context& ctx, const std::optional<api::ScenariosChart2RequestDto>& request) const = 0;
  virtual Result<api::ScenariosChart3ResponseDto> GetScenariosChart3(const Context& ctx) const = 0;
};

}  // namespace zevu::workflow::scenarios

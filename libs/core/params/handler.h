// The interface's parameters area: the caller's global parameters over the
// user parameter service. The interface record and the stored one are
// converted into each other through their JSON forms. A body that is
// absent or cannot be converted is VALIDATION_ERROR {"field": "body"}; keys
// that repeat (letter case aside) answer PARAMETERS_CONTAIN_DUPLICATED_KEYS;
// anything else is logged ("params handler error") and answered
// SOMETHING_WENT_WRONG. Parameter values never reach the log. Safe from
// any thread.
#pragma once

#include <memory>

#include "api/gen/parameters/operations.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/UserParameterDto.h"
#include "libs/core/error_map.h"
#include "libs/core/params/service.h"

namespace zevu::core::params {

class Handler final : public api::ParametersOperations {
 public:
  Handler(std::shared_ptr<const UserParameterService> service, log::Logger logger);

  Result<api::GetUserParametersResponseObject> GetUserParameters(Context& ctx,
                                                                 api::GetUserParametersRequestObject request) override;
  Result<api::SetUserParametersResponseObject> SetUserParameters(Context& ctx,
                                                                 api::SetUserParametersRequestObject request) override;

 private:
  Result<std::vector<api::UserParameterDto>> ToDTO(const std::vector<UserParam>& params) const;

  std::shared_ptr<const UserParameterService> service_;
  log::Logger logger_;
  ErrorMap errors_;
};

}  // namespace zevu::core::params

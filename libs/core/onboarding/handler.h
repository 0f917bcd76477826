// The interface's onboarding area over the onboarding service. A blank
// login answers AUTHORIZATION_FAILED; a missing body or a section that is
// not one of the five exactly, VALIDATION_ERROR with {"field": "body"} or
// {"field": "section"}; anything else is logged ("onboarding handler
// error") and answered SOMETHING_WENT_WRONG. Safe from any thread.
#pragma once

#include <memory>

#include "api/gen/onboarding/operations.h"
#include "libs/common/log/log.h"
#include "libs/core/error_map.h"
#include "libs/core/onboarding/service.h"

namespace zevu::core::onboarding {

class Handler final : public api::OnboardingOperations {
 public:
  Handler(std::shared_ptr<const Service> service, log::Logger logger);

  Result<api::CompleteOnboardingResponseObject> CompleteOnboarding(
      Context& ctx, api::CompleteOnboardingRequestObject request) override;
  Result<api::ResetOnboardingResponseObject> ResetOnboarding(Context& ctx,
                                                             api::ResetOnboardingRequestObject request) override;
  Result<api::GetOnboardingStateResponseObject> GetOnboardingState(
      Context& ctx, api::GetOnboardingStateRequestObject request) override;

 private:
  std::shared_ptr<const Service> service_;
  ErrorMap errors_;
};

}  // namespace zevu::core::onboarding

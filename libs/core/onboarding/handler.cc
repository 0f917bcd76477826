/*
 * Turns the three onboarding requests into calls on the shared service and its results into API
 * responses: 204 for completing and resetting, 200 with the tours for reading. Failures go through
 * Map, which gives a bad section its field detail and leaves the rest to the ErrorMap built in the
 * constructor.
 */
#include "libs/core/onboarding/handler.h"

#include <utility>

#include "api/gen/onboarding/types.h"
#include "libs/common/errors/codes/common.h"

namespace zevu::core::onboarding {
namespace {

Error FieldError(std::string_view field, std::string_view message) {
  return apierror::ToHTTPError(
      apierror::New(apierror::kValidationError, {message}, {}, 0, apierror::Details{{"field", std::string(field)}}));
}

// The section error is picked out before the table is asked, because a table entry pairs a
// sentinel with a code and has no place for a field detail. "Brokers", for one, leaves here with
// the field "section".
Error Map(const ErrorMap& errors, const Error& err) {
  if (err.Is(kErrInvalidSection)) return FieldError("section", "invalid section");
  return errors.Map(err);
}

constexpr ErrorMap::Entry kOnboardingErrors[] = {
    {&kErrUnauthorized, apierror::kAuthorizationFailed},
};

}  // namespace

Handler::Handler(std::shared_ptr<const Service> service, log::Logger logger)
    : service_(std::move(service)), errors_("onboarding handler error", kOnboardingErrors, std::move(logger)) {}

Result<api::CompleteOnboardingResponseObject> Handler::CompleteOnboarding(
    Context& ctx, api::CompleteOnboardingRequestObject request) {
  // Has to come first, since the next statement dereferences Body.
  if (!request.Body) return Fail(FieldError("body", "invalid request body"));
  if (auto st = service_->CompleteSection(ctx, request.Body->section.str()); !st) {
    return Fail(Map(errors_, st.error()));
  }
  return api::CompleteOnboarding204Response{};
}

Result<api::ResetOnboardingResponseObject> Handler::ResetOnboarding(Context& ctx, api::ResetOnboardingRequestObject) {
  if (auto st = service_->Reset(ctx); !st) return Fail(Map(errors_, st.error()));
  return api::ResetOnboarding204Response{};
}

Result<api::GetOnboardingStateResponseObject> Handler::GetOnboardingState(Context& ctx,
                                                                          api::GetOnboardingStateRequestObject) {
  auto state = service_->GetState(ctx);
  if (!state) return Fail(Map(errors_, state.error()));
  return api::GetOnboardingState200JSONResponse{std::move(*state)};
}

}  // namespace zevu::core::onboarding

// Onboarding progress: per user key (the call context's login, trimmed;
// "zevu-user" without a call context) which of the five guided tours are
// done, stored as a JSON object from section name to flag in the table
// user_onboarding_state. Keys that are not sections are kept as stored and
// never reported.
//
// Read-modify-write cycles run one at a time, so completing two sections at
// once keeps both. Safe from any thread.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/model/gen/OnboardingState.h"
#include "libs/store/repository/settings.h"

namespace zevu::core::onboarding {

inline constexpr Sentinel kErrUnauthorized{"unauthorized"};
inline constexpr Sentinel kErrInvalidSection{"invalid section"};

// {"brokers":false,"dashboard":false,"management":false,"rest":false,"scenarios":false}
std::string DefaultToursJSON();

class Service {
 public:
  explicit Service(store::repository::UserOnboardingStateRepository repo);

  // Makes the user's row with the default document on first use.
  Result<api::OnboardingState> GetState(const Context& ctx) const;
  // `section`: "rest", "brokers", "dashboard", "scenarios" or "management".
  Status CompleteSection(const Context& ctx, std::string_view section) const;
  // Stores "{}" when the user has a row; nothing otherwise.
  Status Reset(const Context& ctx) const;

 private:
  store::repository::UserOnboardingStateRepository repo_;
  mutable std::mutex mu_;
};

}  // namespace zevu::core::onboarding

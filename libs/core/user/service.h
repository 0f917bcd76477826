// The user service: who is calling, and each user's settings and profile.
//
// A user is a row of the table users, found by the login of the call's call
// context (trimmed). Nearly every area asks GetUser for the current user;
// start-up makes the default user's row with CheckoutUser. The settings are
// one JSON document per user (UserSettings); the profile is read from the
// profile, contact and avatar tables where the store has them.
//
//   user::Service users(store::repository::UserRepository(db), logger);
//   auto me = users.GetUser(ctx);                 // kErrUserNotFound when unknown
//   auto s = users.UpdateSettings(ctx, {.theme = api::Theme("DARK")});
//
// The service keeps no state of its own; concurrent calls meet only in the
// store (two settings updates of one user: the later write wins). Safe from
// any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/duration/dispatch_notice.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/ProfileDto.h"
#include "libs/common/model/gen/ShortProfileDto.h"
#include "libs/common/model/gen/UserSettings.h"
#include "libs/store/repository/users.h"

namespace zevu::http {
class UserLookup;
}

namespace zevu::core::user {

using store::repository::UserEntity;

// Compared by identity (also when wrapped).
inline constexpr Sentinel kErrUserNotFound{"user not found"};
inline constexpr Sentinel kErrProfileNotFound{"profile not found"};
inline constexpr Sentinel kErrNotAllowedToUpdate{"not allowed to update another user's profile"};

// The settings of a new user and of a reset: every key but the release-notes
// marker, at its default.
api::UserSettings DefaultSettings();

// Top-level keys of `changes` replace those of `stored` whole; stored keys
// the changes do not name stay, also keys UserSettings does not know. The
// result's keys are sorted. Fails with "failed to parse existing settings:
// …" or "failed to parse settings update: …".
Result<std::string> MergeSettingsJSON(std::string_view stored, std::string_view changes);

// The settings of a stored document: "" and "{}" give the defaults; unknown
// keys are ignored; "failed to parse settings: …" when it is no document.
Result<api::UserSettings> ParseSettings(std::string_view text);

class Service {
 public:
  Service(store::repository::UserRepository repo, log::Logger logger);

  // Makes the call context's user when it has no row, else refreshes its
  // last login.
  Status CheckoutUser(const Context& ctx) const;
  Result<UserEntity> GetUser(const Context& ctx) const;
  Result<UserEntity> GetUserByID(const Context& ctx, int64_t id) const;
  // Every user ordered by login; with a search, those whose login contains
  // it, letter case aside (% and _ match themselves).
  Result<std::vector<UserEntity>> GetAllUsers(const Context& ctx, std::string_view search) const;

  // An unreadable stored document is replaced by the defaults.
  Result<api::UserSettings> GetSettings(const Context& ctx) const;
  Result<api::UserSettings> UpdateSettings(const Context& ctx, const api::UserSettings& changes) const;
  Result<api::UserSettings> ResetSettings(const Context& ctx) const;
  Result<std::vector<std::string>> GetBrokersOrder(const Context& ctx) const;
  Status UpdateBrokersOrder(const Context& ctx, std::vector<std::string> names) const;
  Result<std::optional<api::Theme>> GetTheme(const Context& ctx) const;
  Result<std::optional<api::Lang>> GetLang(const Context& ctx) const;
  Result<std::optional<api::UserSearchSettings>> GetSearchSettings(const Context& ctx) const;
  Result<std::vector<api::Table>> GetTableSettings(const Context& ctx) const;
  Result<bool> GetLockStatus(const Context& ctx) const;
  // "0.0.0" when no marker is stored (or it is no text); nothing when it is
  // stored as null.
  Result<std::optional<std::string>> GetReleaseNotesFrom(const Context& ctx) const;

  Result<api::ShortProfileDto> GetProfile(const Context& ctx) const;
  Result<api::ProfileDto> GetProfileByUserID(const Context& ctx, int64_t id) const;
  // Only the caller's own profile.
  Result<api::ProfileDto> UpdateProfileByUserID(const Context& ctx, int64_t id, const api::ProfileDto& profile) const;

 private:
  Status SaveSettings(const Context& ctx, UserEntity user, const api::UserSettings& settings) const;

  store::repository::UserRepository repo_;
  log::Logger logger_;
};

// The call context's login with surrounding blanks removed ("" without one).
std::string EffectiveLogin(const Context& ctx);

// What the HTTP frame's user-id middleware asks of the service.
std::shared_ptr<http::UserLookup> NewUserLookup(std::shared_ptr<const Service> users);

// The user getter of the repeated-send notice
// (duration::NotifyMessageDispatchResult), over `users`.
std::shared_ptr<duration::notificationUserGetter<UserEntity>> NewDispatchUserGetter(
    std::shared_ptr<const Service> users);

}  // namespace zevu::core::user

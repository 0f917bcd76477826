/*
 * Serves the user and release-notes operations by handing each request to the user service and
 * wrapping the result in the operation's 200 response. Bodies, where an operation takes one, are
 * checked before the service is called, so a refused request changes nothing. Service failures go
 * through errors_, while validation failures are built here and returned directly. Language, theme
 * and search settings are all cut from the full settings that GetSettings loads, and that load may
 * itself write: it stores the defaults when the saved document cannot be parsed.
 */
#include "libs/core/user/handler.h"

#include <utility>

#include "api/gen/release_notes/types.h"
#include "api/gen/user/types.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/codes/users.h"
#include "libs/store/repository/users.h"

namespace zevu::core::user {
namespace {

// Each entry pairs the address of a service or store error with the API code it is answered with.
// An error that should reach the client under its own code needs an entry here.
constexpr ErrorMap::Entry kUserErrors[] = {
    {&kErrUserNotFound, apierror::kUserNotFound},
    {&kErrProfileNotFound, apierror::kProfileNotFound},
    {&kErrNotAllowedToUpdate, apierror::kNotAllowed},
    // A store without the profile tables holds no profile to change, as
    // its reads answer.
    {&store::repository::ErrProfileSchemaNotAvailable, apierror::kProfileNotFound},
};

// Shared by the operations that take a body, so a missing one reads the same everywhere. The
// result is already an HTTP error and is returned without errors_.Map.
Error InvalidBody() {
  return apierror::ToHTTPError(apierror::New(apierror::kValidationError, {"invalid request body"}, {}, 0,
                                             apierror::Details{{"field", std::string("body")}}));
}

// Gives the mapped error the id the client asked for: 42 becomes {"userId": 42}. An id of 0 adds
// no details at all.
apierror::Details UserIDDetails(int64_t id) {
  if (id == 0) return {};
  return {{"userId", id}};
}

}  // namespace

// The logger is copied into logger_, not moved, because errors_ is built from the same parameter
// afterwards.
Handler::Handler(std::shared_ptr<const Service> service, log::Logger logger)
    : service_(std::move(service)), logger_(logger), errors_("user handler error", kUserErrors, logger) {}

Result<api::GetProfileResponseObject> Handler::GetProfile(Context& ctx, api::GetProfileRequestObject) {
  auto p = service_->GetProfile(ctx);
  if (!p) return Fail(errors_.Map(p.error()));
  return api::GetProfile200JSONResponse{std::move(*p)};
}

Result<api::GetAllUsersResponseObject> Handler::GetAllUsers(Context& ctx, api::GetAllUsersRequestObject request) {
  // A request without a search text passes an empty string, which the service takes as a request
  // for the whole list.
  auto users = service_->GetAllUsers(ctx, request.Params.Search.value_or(""));
  if (!users) {
    // Logged here with the name of the failed operation, before errors_ reduces the error to an
    // API answer.
    logger_.Error("failed to get users", {log::Err(users.error())});
    return Fail(errors_.Map(users.error()));
  }
  std::vector<api::ShortUserDto> out;
  out.reserve(users->size());
  // Only the id and login are passed on; the settings document and last login in the user row stay
  // out of the list.
  for (const auto& u : *users) out.push_back(api::ShortUserDto{.id = u.ID, .login = u.Login});
  return api::GetAllUsers200JSONResponse{std::move(out)};
}

Result<api::GetProfileByUserIdResponseObject> Handler::GetProfileByUserId(
    Context& ctx, api::GetProfileByUserIdRequestObject request) {
  auto p = service_->GetProfileByUserID(ctx, request.Id);
  if (!p) return Fail(errors_.Map(p.error(), UserIDDetails(request.Id)));
  return api::GetProfileByUserId200JSONResponse{std::move(*p)};
}

Result<api::UpdateProfileByUserIdResponseObject> Handler::UpdateProfileByUserId(
    Context& ctx, api::UpdateProfileByUserIdRequestObject request) {
  // The body is dereferenced in the call below, so this check has to come first.
  if (!request.Body) return Fail(InvalidBody());
  auto p = service_->UpdateProfileByUserID(ctx, request.Id, *request.Body);
  if (!p) return Fail(errors_.Map(p.error(), UserIDDetails(request.Id)));
  return api::UpdateProfileByUserId200JSONResponse{std::move(*p)};
}

Result<api::ResetSettingsResponseObject> Handler::ResetSettings(Context& ctx, api::ResetSettingsRequestObject) {
  auto s = service_->ResetSettings(ctx);
  if (!s) return Fail(errors_.Map(s.error()));
  return api::ResetSettings200JSONResponse{std::move(*s)};
}

Result<api::UpdateSettingsResponseObject> Handler::UpdateSettings(Context& ctx,
                                                                  api::UpdateSettingsRequestObject request) {
  if (!request.Body) return Fail(InvalidBody());
  // The window switches on the stored theme and language: other values
  // are refused, and nothing is stored.
  auto refused = [](std::string_view field, std::string_view message) {
    return apierror::ToHTTPError(apierror::New(apierror::kValidationError, {message}, {}, 0,
                                               apierror::Details{{"field", std::string(field)}}));
  };
  // Both checks look only at fields the request carries, so a change of language alone passes
  // without a theme. The theme is checked first: a body with a bad theme and a bad lang is
  // answered with field "theme" only.
  if (request.Body->theme && !request.Body->theme->Valid()) {
    return Fail(refused("theme", "theme must be one of DARK, LIGHT and SYSTEM"));
  }
  if (request.Body->lang && !request.Body->lang->Valid()) {
    return Fail(refused("lang", "lang must be one of EN, RU and SYSTEM"));
  }
  // The service returns the settings after the merge, so the client receives the whole set and not
  // just the fields it sent.
  auto s = service_->UpdateSettings(ctx, *request.Body);
  if (!s) return Fail(errors_.Map(s.error()));
  return api::UpdateSettings200JSONResponse{std::move(*s)};
}

Result<api::GetBrokersOrderResponseObject> Handler::GetBrokersOrder(Context& ctx, api::GetBrokersOrderRequestObject) {
  auto order = service_->GetBrokersOrder(ctx);
  if (!order) return Fail(errors_.Map(order.error()));
  return api::GetBrokersOrder200JSONResponse{std::move(*order)};
}

Result<api::UpdateBrokersOrderResponseObject> Handler::UpdateBrokersOrder(
    Context& ctx, api::UpdateBrokersOrderRequestObject request) {
  if (!request.Body) return Fail(InvalidBody());
  // The request is held by value and its body is not read again, so the list can be moved out. It
  // replaces the stored order as a whole.
  if (auto st = service_->UpdateBrokersOrder(ctx, std::move(*request.Body)); !st) {
    logger_.Error("failed to update brokers order", {log::Err(st.error())});
    return Fail(errors_.Map(st.error()));
  }
  return api::UpdateBrokersOrder200Response{};
}

Result<api::GetLangResponseObject> Handler::GetLang(Context& ctx, api::GetLangRequestObject) {
  auto s = service_->GetSettings(ctx);
  if (!s) return Fail(errors_.Map(s.error()));
  // A stored document that has no language leaves lang unset in the answer; no default is filled
  // in here.
  return api::GetLang200JSONResponse{{.lang = s->lang}};
}

Result<api::GetLockStatusResponseObject> Handler::GetLockStatus(Context& ctx, api::GetLockStatusRequestObject) {
  auto lock = service_->GetLockStatus(ctx);
  if (!lock) return Fail(errors_.Map(lock.error()));
  // The service has already turned a missing lock into false, so the response always carries a
  // definite value.
  return api::GetLockStatus200JSONResponse{{.response = *lock}};
}

Result<api::GetSearchSettingsResponseObject> Handler::GetSearchSettings(Context& ctx,
                                                                        api::GetSearchSettingsRequestObject) {
  auto s = service_->GetSettings(ctx);
  if (!s) {
    logger_.Error("failed to get search settings", {log::Err(s.error())});
    return Fail(errors_.Map(s.error()));
  }
  // Settings without a search part are answered with a default-constructed object instead of an
  // error.
  return api::GetSearchSettings200JSONResponse{s->searchSettings.value_or(api::UserSearchSettings{})};
}

Result<api::GetTableSettingsResponseObject> Handler::GetTableSettings(Context& ctx,
                                                                      api::GetTableSettingsRequestObject) {
  auto t = service_->GetTableSettings(ctx);
  if (!t) return Fail(errors_.Map(t.error()));
  return api::GetTableSettings200JSONResponse{std::move(*t)};
}

Result<api::GetThemeResponseObject> Handler::GetTheme(Context& ctx, api::GetThemeRequestObject) {
  auto s = service_->GetSettings(ctx);
  if (!s) return Fail(errors_.Map(s.error()));
  return api::GetTheme200JSONResponse{{.theme = s->theme}};
}

Result<api::GetReleaseNotesFromResponseObject> Handler::GetReleaseNotesFrom(Context& ctx,
                                                                            api::GetReleaseNotesFromRequestObject) {
  auto marker = service_->GetReleaseNotesFrom(ctx);
  if (!marker) return Fail(errors_.Map(marker.error()));
  // The marker is itself optional: an empty one means the stored value is an explicit null, while
  // a missing key arrives as "0.0.0".
  return api::GetReleaseNotesFrom200JSONResponse{{.showReleaseNotesFrom = std::move(*marker)}};
}

}  // namespace zevu::core::user

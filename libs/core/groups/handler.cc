/*
 * Passes user-group requests to the groups service and turns its errors into HTTP errors. An
 * operation hands over the request's fields and wraps the value it gets back in the 200 response.
 * On failure it gives HTTPError the error together with what the request tells about it, the id,
 * the name or both, and that text becomes the details of the answer. Create and update refuse a
 * missing body before the service is called.
 */
#include "libs/core/groups/handler.h"

#include <utility>

#include "api/gen/groups/types.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/codes/users.h"
#include "libs/common/errors/http_error.h"

namespace zevu::core::groups {
namespace {

apierror::Details IDDetails(int64_t id) { return {{"id", id}}; }

// Adds the name exactly as it was sent, untrimmed, and leaves the details alone when there is
// none. HTTPError reads it back under the same key, "name".
apierror::Details WithName(apierror::Details d, const std::optional<api::UserGroupDto>& body) {
  if (body && body->name) d["name"] = *body->name;
  return d;
}

Error InvalidBody() {
  return apierror::ToHTTPError(apierror::New(apierror::kValidationError, {"invalid request body"}));
}

}  // namespace

Handler::Handler(std::shared_ptr<const Service> service, log::Logger logger)
    : service_(std::move(service)), logger_(std::move(logger)) {}

// The order counts: an error that already is an HTTP error or carries an API error keeps its own
// code, and only then are the service's sentinels tried. Details are used for a missing group and
// a taken name; the other branches drop them.
Error Handler::HTTPError(const Error& err, apierror::Details details) const {
  if (http::AsHTTPError(err) != nullptr) return err;
  if (const apierror::APIError* api = apierror::FromError(err)) return apierror::ToHTTPError(*api);
  if (err.Is(kErrAdminRoleRequired)) return apierror::ToHTTPError(apierror::New(apierror::kAccessDenied));
  if (err.Is(kErrGroupNotFound)) {
    return apierror::ToHTTPError(apierror::New(apierror::kGroupNotFound, {}, {}, 0, std::move(details)));
  }
  if (err.Is(kErrGroupNameRequired)) {
    return apierror::ToHTTPError(
        apierror::New(apierror::kGroupNameRequired, {}, {}, 0, apierror::Details{{"field", std::string("name")}}));
  }
  if (err.Is(kErrGroupNameTaken)) {
    // Copied out before details is moved into the error below; without a name in the details the
    // message is built with an empty one.
    std::string name;
    if (auto it = details.find("name"); it != details.end()) {
      if (const auto* s = std::get_if<std::string>(&it->second)) name = *s;
    }
    details["field"] = std::string("name");
    return apierror::ToHTTPError(apierror::New(apierror::kGroupAlreadyExists, {name}, {}, 0, std::move(details)));
  }
  logger_.Error("user groups handler error", {log::Err(err)});
  return apierror::ToHTTPError(apierror::New(apierror::kSomethingWentWrong));
}

Result<api::GetUserGroupsResponseObject> Handler::GetUserGroups(Context& ctx, api::GetUserGroupsRequestObject request) {
  const auto& p = request.Params;
  // Absent parameters become empty values, which FilterGroups takes as no filter.
  auto list = service_->GetGroups(ctx, p.Search.value_or(""), p.Brokers.value_or(std::vector<int64_t>{}),
                                  p.Users.value_or(std::vector<int64_t>{}));
  if (!list) return Fail(HTTPError(list.error(), {}));
  return api::GetUserGroups200JSONResponse{std::move(*list)};
}

Result<api::CreateUserGroupResponseObject> Handler::CreateUserGroup(Context& ctx,
                                                                    api::CreateUserGroupRequestObject request) {
  if (!request.Body) return Fail(InvalidBody());
  auto g = service_->CreateGroup(ctx, *request.Body);
  if (!g) return Fail(HTTPError(g.error(), WithName({}, request.Body)));
  return api::CreateUserGroup200JSONResponse{std::move(*g)};
}

Result<api::DeleteUserGroupResponseObject> Handler::DeleteUserGroup(Context& ctx,
                                                                    api::DeleteUserGroupRequestObject request) {
  if (auto st = service_->DeleteGroup(ctx, request.Id); !st) return Fail(HTTPError(st.error(), IDDetails(request.Id)));
  return api::DeleteUserGroup200Response{};
}

Result<api::GetUserGroupResponseObject> Handler::GetUserGroup(Context& ctx, api::GetUserGroupRequestObject request) {
  auto g = service_->GetGroup(ctx, request.Id);
  if (!g) return Fail(HTTPError(g.error(), IDDetails(request.Id)));
  return api::GetUserGroup200JSONResponse{std::move(*g)};
}

Result<api::UpdateUserGroupResponseObject> Handler::UpdateUserGroup(Context& ctx,
                                                                    api::UpdateUserGroupRequestObject request) {
  if (!request.Body) return Fail(InvalidBody());
  auto g = service_->UpdateGroup(ctx, request.Id, *request.Body);
  // Id and name both go along, since either error can come back: a taken name on group 7 is
  // answered with id 7, the name and the field.
  if (!g) return Fail(HTTPError(g.error(), WithName(IDDetails(request.Id), request.Body)));
  return api::UpdateUserGroup200JSONResponse{std::move(*g)};
}

}  // namespace zevu::core::groups

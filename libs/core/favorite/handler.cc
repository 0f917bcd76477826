/*
 * Adapts the generated favourites operations to the service. The add, delete and check requests
 * are first turned into a favourite by FavoriteFromQuery, which rejects bad input before the store
 * is touched. Service failures go through the error map, with FavoriteDetails naming the favourite
 * concerned, and successes are wrapped in the generated 200 responses.
 */
#include "libs/core/favorite/handler.h"

#include <utility>

#include "api/gen/favorites/types.h"
#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/codes/users.h"

namespace zevu::core::favorite {
namespace {

// Only these two failures have their own answer. A new sentinel in the service needs an entry
// here, or it will be logged and answered as an unknown failure.
constexpr ErrorMap::Entry kFavoriteErrors[] = {
    {&kErrFavoriteAlreadyExists, apierror::kFavoriteAlreadyExist},
    {&kErrFavoriteNotFound, apierror::kFavoriteNotFound},
};

// Builds the validation answer directly, without the error map. The 0 leaves the status to the
// catalogue, and "field" tells the client which parameter was refused.
Error FieldError(std::string_view field, std::string_view message) {
  return apierror::ToHTTPError(
      apierror::New(apierror::kValidationError, {message}, {}, 0, apierror::Details{{"field", std::string(field)}}));
}

// The three query forms share their fields.
template <class Params>
Result<api::Favorite> FavoriteFromQuery(const Params& p) {
  if (p.ResourceName.empty()) return Fail(FieldError("resourceName", "resourceName is required"));
  // The match is exact, so "topic" is refused where "TOPIC" passes.
  if (!api::FavoriteType::Valid(p.Type.str())) return Fail(FieldError("type", "invalid favorite type"));
  // The optional parameters are taken over as they came, so an absent path stays distinct from an
  // empty one. The service compares whole favourites, and a later delete must therefore send the
  // same fields as the add.
  return api::Favorite{.brokerName = p.BrokerName,
                       .brokerType = p.BrokerType,
                       .resourceName = p.ResourceName,
                       .resourcePath = p.ResourcePath,
                       .type = p.Type};
}

// Absent fields are left out, not sent as empty text: a favourite with only a name and a type
// gives two details.
apierror::Details FavoriteDetails(const api::Favorite& f) {
  apierror::Details d;
  if (f.resourceName) d["resourceName"] = *f.resourceName;
  if (f.type) d["type"] = f.type->str();
  if (f.brokerName) d["brokerName"] = *f.brokerName;
  if (f.resourcePath) d["resourcePath"] = *f.resourcePath;
  if (f.brokerType) d["brokerType"] = f.brokerType->str();
  return d;
}

}  // namespace

// The logger is copied, not moved, because both the handler and the error map need it.
Handler::Handler(std::shared_ptr<const Service> service, log::Logger logger)
    : service_(std::move(service)), logger_(logger), errors_("favorites handler error", kFavoriteErrors, logger) {}

Result<api::GetFavoritesResponseObject> Handler::GetFavorites(Context& ctx, api::GetFavoritesRequestObject) {
  // No filter is given, so the whole list comes back.
  auto list = service_->GetFavorites(ctx, std::nullopt, std::nullopt);
  if (!list) return Fail(errors_.Map(list.error()));
  return api::GetFavorites200JSONResponse{std::move(*list)};
}

Result<api::AddFavoriteResponseObject> Handler::AddFavorite(Context& ctx, api::AddFavoriteRequestObject request) {
  ZEVU_ASSIGN_OR_RETURN(api::Favorite f, FavoriteFromQuery(request.Params));
  // The window picks the broker's page by the stored type: another value is
  // refused, and nothing is stored (one stored before can still be removed).
  if (f.brokerType && !f.brokerType->Valid()) return Fail(FieldError("brokerType", "invalid broker type"));
  // The service takes the favourite by const reference, which leaves it intact for the details
  // below.
  auto list = service_->AddFavorite(ctx, f);
  if (!list) {
    // Logs known failures too, such as a duplicate, which the error map answers without logging.
    logger_.Error("failed to add favorite", {log::Err(list.error())});
    return Fail(errors_.Map(list.error(), FavoriteDetails(f)));
  }
  return api::AddFavorite200JSONResponse{std::move(*list)};
}

Result<api::DeleteFavoriteResponseObject> Handler::DeleteFavorite(Context& ctx,
                                                                  api::DeleteFavoriteRequestObject request) {
  // The broker type is not checked here, so that an entry stored with another value can be
  // deleted.
  ZEVU_ASSIGN_OR_RETURN(api::Favorite f, FavoriteFromQuery(request.Params));
  if (auto st = service_->DeleteFavorite(ctx, f); !st) {
    logger_.Error("failed to delete favorite", {log::Err(st.error())});
    return Fail(errors_.Map(st.error(), FavoriteDetails(f)));
  }
  return api::DeleteFavorite200Response{};
}

Result<api::IsFavoriteResponseObject> Handler::IsFavorite(Context& ctx, api::IsFavoriteRequestObject request) {
  ZEVU_ASSIGN_OR_RETURN(api::Favorite f, FavoriteFromQuery(request.Params));
  auto yes = service_->IsFavorite(ctx, f);
  if (!yes) {
    logger_.Error("failed to check favorite", {log::Err(yes.error())});
    return Fail(errors_.Map(yes.error(), FavoriteDetails(f)));
  }
  // A favourite that is not in the list is a normal answer of false, not FAVORITE_NOT_FOUND.
  return api::IsFavorite200JSONResponse{{.response = *yes}};
}

}  // namespace zevu::core::favorite

// The interface's favourites area over the favourite service. A favourite
// comes from the query: "resourceName" is required, "type" must be one of
// the favourite types exactly (VALIDATION_ERROR with {"field": …}
// otherwise). "favorite already exists" answers FAVORITE_ALREADY_EXIST and
// "favorite not found" FAVORITE_NOT_FOUND, with the favourite's fields as
// details; anything else is logged ("favorites handler error") and answered
// SOMETHING_WENT_WRONG. Safe from any thread.
#pragma once

#include <memory>

#include "api/gen/favorites/operations.h"
#include "libs/common/log/log.h"
#include "libs/core/error_map.h"
#include "libs/core/favorite/service.h"

namespace zevu::core::favorite {

class Handler final : public api::FavoritesOperations {
 public:
  Handler(std::shared_ptr<const Service> service, log::Logger logger);

  Result<api::DeleteFavoriteResponseObject> DeleteFavorite(Context& ctx,
                                                           api::DeleteFavoriteRequestObject request) override;
  Result<api::GetFavoritesResponseObject> GetFavorites(Context& ctx, api::GetFavoritesRequestObject request) override;
  Result<api::AddFavoriteResponseObject> AddFavorite(Context& ctx, api::AddFavoriteRequestObject request) override;
  Result<api::IsFavoriteResponseObject> IsFavorite(Context& ctx, api::IsFavoriteRequestObject request) override;

 private:
  std::shared_ptr<const Service> service_;
  log::Logger logger_;
  ErrorMap errors_;
};

}  // namespace zevu::core::favorite

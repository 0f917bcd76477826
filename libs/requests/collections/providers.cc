/*
 * Adapts the user and favourite services to the provider interfaces of the collection services.
 * Each adapter shares ownership of its service and passes calls and results, errors included,
 * straight through. The classes stay local to this namespace, so callers get them only through the
 * two factory functions at the end.
 */
#include "libs/requests/collections/providers.h"

#include <utility>

#include "libs/core/favorite/service.h"
#include "libs/core/user/service.h"

namespace zevu::requests::collections {
namespace {

class Users final : public UserProvider {
 public:
  explicit Users(std::shared_ptr<const core::user::Service> s) : s_(std::move(s)) {}
  Result<UserEntity> GetUser(const Context& ctx) const override { return s_->GetUser(ctx); }
  Result<std::vector<UserEntity>> GetAllUsers(const Context& ctx, std::string_view search) const override {
    return s_->GetAllUsers(ctx, search);
  }

 private:
  std::shared_ptr<const core::user::Service> s_;
};

class Favorites final : public FavoriteProvider {
 public:
  explicit Favorites(std::shared_ptr<const core::favorite::Service> s) : s_(std::move(s)) {}
  Result<std::vector<api::Favorite>> GetFavorites(const Context& ctx, const std::optional<std::string>& broker_type,
                                                  const std::optional<std::string>& favorite_type) const override {
    return s_->GetFavorites(ctx, broker_type, favorite_type);
  }

 private:
  std::shared_ptr<const core::favorite::Service> s_;
};

}  // namespace

std::shared_ptr<const UserProvider> UsersOf(std::shared_ptr<const core::user::Service> users) {
  return std::make_shared<Users>(std::move(users));
}

std::shared_ptr<const FavoriteProvider> FavoritesOf(std::shared_ptr<const core::favorite::Service> favorites) {
  // Without a favourite service there is no provider either: the caller gets null and must test
  // for it before use, rather than an adapter around nothing.
  if (!favorites) return nullptr;
  return std::make_shared<Favorites>(std::move(favorites));
}

}  // namespace zevu::requests::collections

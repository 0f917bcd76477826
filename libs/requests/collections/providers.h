// The user and favourite services as the collection services ask them.
#pragma once

#include <memory>

#include "libs/requests/collections/service.h"

namespace zevu::core::user {
class Service;
}
namespace zevu::core::favorite {
class Service;
}

namespace zevu::requests::collections {

std::shared_ptr<const UserProvider> UsersOf(std::shared_ptr<const core::user::Service> users);
std::shared_ptr<const FavoriteProvider> FavoritesOf(std::shared_ptr<const core::favorite::Service> favorites);

}  // namespace zevu::requests::collections

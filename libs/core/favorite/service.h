// Favourite resources: one list for the whole installation (the row of user
// id 1 of the table favorites), stored as a JSON array in list order.
//
// Broker families, collections and scenarios read it filtered by broker type
// and favourite type; the deletions of queues, streams and groups drop the
// favourite of what they deleted (DeleteResource). Two favourites are equal
// when all five fields are (absent differs from empty; case counts).
//
// Every read-modify-write cycle holds the service's lock, so two concurrent
// additions both land. Safe from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/Favorite.h"
#include "libs/store/repository/settings.h"

namespace zevu::core::favorite {

inline constexpr Sentinel kErrFavoriteAlreadyExists{"favorite already exists"};
inline constexpr Sentinel kErrFavoriteNotFound{"favorite not found"};

class Service {
 public:
  Service(store::repository::FavoritesRepository repo, log::Logger logger);

  Result<std::vector<api::Favorite>> GetAllFavorites(const Context& ctx) const;
  // Entries whose broker type and type equal the given ones (an entry
  // without the asked field never matches), in stored order.
  Result<std::vector<api::Favorite>> GetFavorites(const Context& ctx, const std::optional<std::string>& broker_type,
                                                  const std::optional<std::string>& favorite_type) const;
  // Appends; the whole new list.
  Result<std::vector<api::Favorite>> AddFavorite(const Context& ctx, const api::Favorite& favorite) const;
  Status DeleteFavorite(const Context& ctx, const api::Favorite& favorite) const;
  Result<bool> IsFavorite(const Context& ctx, const api::Favorite& favorite) const;
  // Drops the favourite {resource, broker, types, no path} from every stored
  // list; rows that cannot be read or saved are left as they are.
  Status DeleteResource(const Context& ctx, const std::string& resource_name, const std::string& broker_name,
                        const std::string& broker_type, const std::string& favorite_type) const;

 private:
  struct Loaded {
    store::repository::FavoritesEntity row;
    std::vector<api::Favorite> list;
  };
  Result<Loaded> GetOrInit(const Context& ctx) const;
  Status Store(const Context& ctx, Loaded& loaded) const;

  store::repository::FavoritesRepository repo_;
  log::Logger logger_;
  mutable std::mutex mu_;
};

// The favourites a broker family reads: `given` (Wiring::favorites, the
// application's service) or, where the caller has none (a test's own
// wiring), a service of the family's own over `main_store`.
std::shared_ptr<const Service> ServiceOrReader(std::shared_ptr<const Service> given, const store::DB& main_store,
                                               const log::Logger& logger);

}  // namespace zevu::core::favorite

/*
 * Stores favourites as a JSON array in a database row and works on that array as a whole. Each
 * public operation holds the mutex while it loads the row, decodes it, searches or changes the
 * list and, after a change, writes it back through Store. The list is read afresh on each call.
 * Most operations use the one shared row, while DeleteResource goes through the rows of all users.
 */
#include "libs/core/favorite/service.h"

#include <algorithm>
#include <utility>

#include "libs/common/json/codec.h"

namespace zevu::core::favorite {
namespace {

// Every caller shares the list kept under this user id; the context does not select another.
constexpr int64_t kSharedListUser = 1;

Result<std::vector<api::Favorite>> ParseFavorites(std::string_view text) {
  std::vector<api::Favorite> list;
  // Empty text counts as an empty list, since it is not valid JSON and decoding it would fail.
  if (text.empty()) return list;
  if (auto st = json::Decode(text, list); !st) return Fail(Wrap("failed to parse favorites JSON", st.error()));
  return list;
}

Result<std::string> MarshalFavorites(const std::vector<api::Favorite>& list) {
  auto text = json::Encode(list);
  if (!text) return Fail(Wrap("failed to marshal favorites", text.error()));
  // An empty list is stored as "[]", never as null.
  if (list.empty()) return std::string("[]");
  return std::move(*text);
}

template <class T>
bool SameText(const std::optional<T>& field, const std::optional<std::string>& want) {
  // No wanted value means no filter. With one, an absent field never matches, so a favourite
  // without a broker type is left out when "KAFKA" is asked for.
  if (!want) return true;
  return field && std::string_view(*field) == *want;
}

}  // namespace

Service::Service(store::repository::FavoritesRepository repo, log::Logger logger)
    : repo_(std::move(repo)), logger_(std::move(logger)) {}

// Loads the shared row together with its decoded list. It takes no lock itself, so callers must
// already hold mu_.
Result<Service::Loaded> Service::GetOrInit(const Context& ctx) const {
  auto row = repo_.FindByUserID(ctx, kSharedListUser);
  if (!row) return Fail(Wrap("failed to get favorites", row.error()));
  Loaded out;
  // The lookup has two layers: the result says whether the query worked, and the optional inside
  // says whether a row exists.
  if (*row) {
    out.row = std::move(**row);
  } else {
    out.row = store::repository::FavoritesEntity{.ID = 0, .UserID = kSharedListUser, .Favorites = "[]"};
    // The first access writes the empty row, so even a plain read can fail on saving.
    if (auto st = repo_.Save(ctx, out.row); !st) return Fail(Wrap("failed to initialize favorites", st.error()));
  }
  // Unreadable JSON is returned as an error and the row is left alone. Treating it as empty would
  // let the next add overwrite what was stored.
  ZEVU_ASSIGN_OR_RETURN(out.list, ParseFavorites(out.row.Favorites));
  return out;
}

Status Service::Store(const Context& ctx, Loaded& loaded) const {
  // The list is encoded before the save, so an encoding failure leaves the database unchanged.
  ZEVU_ASSIGN_OR_RETURN(loaded.row.Favorites, MarshalFavorites(loaded.list));
  return repo_.Save(ctx, loaded.row);
}

Result<std::vector<api::Favorite>> Service::GetAllFavorites(const Context& ctx) const {
  // Must not lock mu_ here: GetFavorites does, and std::mutex cannot be locked twice by one
  // thread.
  return GetFavorites(ctx, std::nullopt, std::nullopt);
}

Result<std::vector<api::Favorite>> Service::GetFavorites(const Context& ctx,
                                                         const std::optional<std::string>& broker_type,
                                                         const std::optional<std::string>& favorite_type) const {
  std::lock_guard<std::mutex> g(mu_);
  ZEVU_ASSIGN_OR_RETURN(Loaded loaded, GetOrInit(ctx));
  std::vector<api::Favorite> out;
  for (auto& f : loaded.list) {
    // Moving out of the list is fine because it is a local copy that is not written back.
    if (SameText(f.brokerType, broker_type) && SameText(f.type, favorite_type)) out.push_back(std::move(f));
  }
  return out;
}

Result<std::vector<api::Favorite>> Service::AddFavorite(const Context& ctx, const api::Favorite& favorite) const {
  // The lock has to span both load and save. Otherwise two adds could both read [a], and the later
  // save of [a, c] would lose the b stored in between.
  std::lock_guard<std::mutex> g(mu_);
  ZEVU_ASSIGN_OR_RETURN(Loaded loaded, GetOrInit(ctx));
  // Equality covers the whole favourite, so the same name with another path or letter case is a
  // new entry.
  if (std::find(loaded.list.begin(), loaded.list.end(), favorite) != loaded.list.end()) {
    return Fail(kErrFavoriteAlreadyExists);
  }
  loaded.list.push_back(favorite);
  // A failed save returns here, so the caller never receives a list that was not stored.
  ZEVU_RETURN_IF_ERROR(Store(ctx, loaded));
  logger_.Debug("favorite added", {log::F("resource", favorite.resourceName.value_or("")),
                                   log::F("broker", favorite.brokerName.value_or(""))});
  return std::move(loaded.list);
}

Status Service::DeleteFavorite(const Context& ctx, const api::Favorite& favorite) const {
  std::lock_guard<std::mutex> g(mu_);
  ZEVU_ASSIGN_OR_RETURN(Loaded loaded, GetOrInit(ctx));
  auto it = std::find(loaded.list.begin(), loaded.list.end(), favorite);
  // Returns before Store, so a miss writes nothing.
  if (it == loaded.list.end()) return Fail(kErrFavoriteNotFound);
  loaded.list.erase(it);
  ZEVU_RETURN_IF_ERROR(Store(ctx, loaded));
  logger_.Debug("favorite deleted", {log::F("resource", favorite.resourceName.value_or("")),
                                     log::F("broker", favorite.brokerName.value_or(""))});
  return {};
}

Result<bool> Service::IsFavorite(const Context& ctx, const api::Favorite& favorite) const {
  std::lock_guard<std::mutex> g(mu_);
  ZEVU_ASSIGN_OR_RETURN(Loaded loaded, GetOrInit(ctx));
  return std::find(loaded.list.begin(), loaded.list.end(), favorite) != loaded.list.end();
}

Status Service::DeleteResource(const Context& ctx, const std::string& resource_name, const std::string& broker_name,
                               const std::string& broker_type, const std::string& favorite_type) const {
  std::lock_guard<std::mutex> g(mu_);
  ZEVU_ASSIGN_OR_RETURN(auto rows, repo_.FindAll(ctx));
  // The path is absent on purpose: entries of the same resource that carry a path do not equal
  // this target and stay.
  const api::Favorite target{.brokerName = broker_name,
                             .brokerType = api::BrokerType(broker_type),
                             .resourceName = resource_name,
                             .resourcePath = std::nullopt,
                             .type = api::FavoriteType(favorite_type)};
  for (auto& row : rows) {
    auto list = ParseFavorites(row.Favorites);
    // One unreadable list must not stop the clean-up of the others, so it is skipped and left as
    // stored.
    if (!list) continue;
    auto it = std::find(list->begin(), list->end(), target);
    // Rows without the resource are not rewritten.
    if (it == list->end()) continue;
    list->erase(it);
    // The row can be moved now because its JSON has already been decoded into the list.
    Loaded loaded{std::move(row), std::move(*list)};
    // A failed save is only logged. The loop goes on with the remaining rows and the call still
    // reports success; only a failure to read the rows is returned.
    if (auto st = Store(ctx, loaded); !st) {
      logger_.Warn("failed to save after resource deletion", {log::Err(st.error())});
    }
  }
  return {};
}

std::shared_ptr<const Service> ServiceOrReader(std::shared_ptr<const Service> given, const store::DB& main_store,
                                               const log::Logger& logger) {
  // A given service is passed on as it is, so its users share one mutex; the database is used only
  // when there is none.
  if (given) return given;
  return std::make_shared<const Service>(store::repository::FavoritesRepository(main_store), logger);
}

}  // namespace zevu::core::favorite

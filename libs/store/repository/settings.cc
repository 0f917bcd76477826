/*
 * Reads and writes one JSON text per user in each of three tables. Finders fill entities by
 * position, so the order of a SELECT list, the column indexes and the order of the entity's fields
 * must change together. Two of the savers let the entity's ID choose between insert and update.
 * Onboarding rows have no such ID, so their saver looks for the row first, inside a transaction.
 */
#include "libs/store/repository/settings.h"

#include "libs/store/repository/support.h"

namespace zevu::store::repository {

Result<std::optional<FavoritesEntity>> FavoritesRepository::FindByUserID(const Context& ctx, int64_t user_id) const {
  auto row = db_.QueryRow(ctx, "SELECT id, user_id, favorites FROM favorites WHERE user_id = ?", {user_id});
  if (!row) return Fail(Wrap("failed to find favorites", row.error()));
  if (!row->has_value()) return std::nullopt;
  const Row& r = **row;
  return FavoritesEntity{r.Int(0), r.Int(1), r.Text(2)};
}

Result<std::vector<FavoritesEntity>> FavoritesRepository::FindAll(const Context& ctx) const {
  // There is no ORDER BY, so callers cannot count on any order, and the whole table is held in
  // memory at once.
  auto rows = db_.Query(ctx, "SELECT id, user_id, favorites FROM favorites");
  if (!rows) return Fail(Wrap("failed to find all favorites", rows.error()));
  std::vector<FavoritesEntity> out;
  for (const Row& r : *rows) out.push_back({r.Int(0), r.Int(1), r.Text(2)});
  return out;
}

Status FavoritesRepository::Save(const Context& ctx, FavoritesEntity& f) const {
  // Only the text is written: a changed UserID is ignored. The number of rows touched is not
  // looked at, so an ID without a row still answers success.
  if (f.ID != 0) {
    auto res = db_.Exec(ctx, "UPDATE favorites SET favorites = ? WHERE id = ?", {f.Favorites, f.ID});
    if (!res) return Fail(Wrap("failed to update favorites", res.error()));
    return {};
  }
  auto res = db_.Exec(ctx, "INSERT INTO favorites (user_id, favorites) VALUES (?, ?)", {f.UserID, f.Favorites});
  if (!res) return Fail(Wrap("failed to insert favorites", res.error()));
  // Set only after the insert succeeded. After a failure ID is still 0, and saving the same entity
  // again is another insert.
  f.ID = res->last_insert_id;
  return {};
}

Result<std::optional<UserOnboardingStateEntity>> UserOnboardingStateRepository::FindByUserID(
    const Context& ctx, const std::string& user_id) const {
  auto row = db_.QueryRow(ctx, "SELECT user_id, tours FROM user_onboarding_state WHERE user_id = ?", {user_id});
  if (!row) return Fail(Wrap("find user onboarding state", row.error()));
  if (!row->has_value()) return std::nullopt;
  return UserOnboardingStateEntity{(*row)->Text(0), (*row)->Text(1)};
}

Status UserOnboardingStateRepository::Save(const Context& ctx, const UserOnboardingStateEntity& s) const {
  // The look-up and the write run in one transaction, so two first saves
  // for one user cannot both find no row: the second one updates.
  return internal::InTx(db_, ctx, [&](Tx& tx) -> Status {
    // Goes through tx, not db_, to belong to the same transaction as the write. Only the row's
    // presence matters; the old tours are not merged but replaced.
    auto row = tx.QueryRow(ctx, "SELECT user_id, tours FROM user_onboarding_state WHERE user_id = ?", {s.UserID});
    if (!row) return Fail(Wrap("find user onboarding state", row.error()));
    if (row->has_value()) {
      auto res = tx.Exec(ctx, "UPDATE user_onboarding_state SET tours = ? WHERE user_id = ?", {s.Tours, s.UserID});
      if (!res) return Fail(Wrap("update user onboarding state", res.error()));
      // Success makes InTx commit; any Fail returned from this body makes it roll back.
      return {};
    }
    auto res = tx.Exec(ctx, "INSERT INTO user_onboarding_state (user_id, tours) VALUES (?, ?)", {s.UserID, s.Tours});
    if (!res) return Fail(Wrap("insert user onboarding state", res.error()));
    return {};
  });
}

Result<std::optional<UserParametersEntity>> UserParametersRepository::FindByUserID(const Context& ctx,
                                                                                   int64_t user_id) const {
  auto row = db_.QueryRow(ctx, "SELECT id, user_id, parameters FROM user_parameters WHERE user_id = ?", {user_id});
  if (!row) return Fail(Wrap("failed to find user parameters", row.error()));
  if (!row->has_value()) return std::nullopt;
  const Row& r = **row;
  return UserParametersEntity{r.Int(0), r.Int(1), r.Text(2)};
}

Status UserParametersRepository::Save(const Context& ctx, UserParametersEntity& p) const {
  // Follows the same rule as FavoritesRepository::Save: the row is found by ID alone, and UserID
  // counts only on insert.
  if (p.ID != 0) {
    auto res = db_.Exec(ctx, "UPDATE user_parameters SET parameters = ? WHERE id = ?", {p.Parameters, p.ID});
    if (!res) return Fail(res.error());
    return {};
  }
  auto res = db_.Exec(ctx, "INSERT INTO user_parameters (user_id, parameters) VALUES (?, ?)", {p.UserID, p.Parameters});
  if (!res) return Fail(Wrap("failed to insert user parameters", res.error()));
  p.ID = res->last_insert_id;
  return {};
}

}  // namespace zevu::store::repository

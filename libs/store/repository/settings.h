// Per-user rows of the main store: favourites, onboarding progress and
// global parameters.
//
// Each repository holds only the main store handle; any number of them over
// one handle behave alike, from any thread. Every operation takes the call's
// context first. A finder of one row answers nothing (and no error) when no
// row matches. Errors are the operation's text, ": " and the store's error,
// which stays reachable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/store/db.h"

namespace zevu::store::repository {

struct FavoritesEntity {
  int64_t ID = 0;
  int64_t UserID = 0;
  std::string Favorites{};  // the user's favourites as a JSON array
};

class FavoritesRepository {
 public:
  explicit FavoritesRepository(DB db) : db_(std::move(db)) {}
  Result<std::optional<FavoritesEntity>> FindByUserID(const Context& ctx, int64_t user_id) const;
  Result<std::vector<FavoritesEntity>> FindAll(const Context& ctx) const;
  // ID 0 inserts (one row per user) and sets ID; otherwise updates the text.
  Status Save(const Context& ctx, FavoritesEntity& f) const;

 private:
  DB db_;
};

struct UserOnboardingStateEntity {
  std::string UserID{};
  std::string Tours{};  // onboarding progress as a JSON object
};

class UserOnboardingStateRepository {
 public:
  explicit UserOnboardingStateRepository(DB db) : db_(std::move(db)) {}
  Result<std::optional<UserOnboardingStateEntity>> FindByUserID(const Context& ctx, const std::string& user_id) const;
  // Updates the user's row, or inserts it when there is none (one
  // transaction: concurrent first saves do not collide).
  Status Save(const Context& ctx, const UserOnboardingStateEntity& s) const;

 private:
  DB db_;
};

struct UserParametersEntity {
  int64_t ID = 0;
  int64_t UserID = 0;
  std::string Parameters{};  // the user's global parameters as JSON
};

class UserParametersRepository {
 public:
  explicit UserParametersRepository(DB db) : db_(std::move(db)) {}
  Result<std::optional<UserParametersEntity>> FindByUserID(const Context& ctx, int64_t user_id) const;
  // ID 0 inserts (one row per user) and sets ID; otherwise updates (store
  // errors unwrapped).
  Status Save(const Context& ctx, UserParametersEntity& p) const;

 private:
  DB db_;
};

}  // namespace zevu::store::repository

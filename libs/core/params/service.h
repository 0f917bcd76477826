// The caller's global parameters (key and JSON value), kept as one JSON
// list per user, and the service contract the parameters area calls.
//
//   params::StoredUserParameters svc(store::repository::UserParametersRepository(db), users);
//   auto list = svc.GetUserParameters(ctx);          // [] when none are stored
//   auto saved = svc.SetUserParameters(ctx, list);   // replaces them all
//
// Keys that differ only in letter case are one key: a list holding two
// fails with kErrDuplicateParameterKey. Safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/store/repository/settings.h"

namespace zevu::core::params {

// Compared by identity (also when wrapped): "duplicate parameter key: <key>".
inline constexpr Sentinel kErrDuplicateParameterKey{"duplicate parameter key"};

// One parameter; `Value` is raw JSON text, empty when the parameter has none.
struct UserParam {
  std::string Key;
  std::string Value;
};

// `[{"key":…,"value":…},…]`, "value" left out when empty.
Result<std::string> EncodeUserParams(const std::vector<UserParam>& params);
Result<std::vector<UserParam>> DecodeUserParams(std::string_view text);

class UserParameterService {
 public:
  virtual ~UserParameterService() = default;
  virtual Result<std::vector<UserParam>> GetUserParameters(const Context& ctx) const = 0;
  virtual Result<std::vector<UserParam>> SetUserParameters(const Context& ctx, std::vector<UserParam> params) const = 0;
};

// The id of the call's user.
class CurrentUser {
 public:
  virtual ~CurrentUser() = default;
  virtual Result<int64_t> CurrentUserID(const Context& ctx) const = 0;
};

class StoredUserParameters final : public UserParameterService {
 public:
  StoredUserParameters(store::repository::UserParametersRepository repo, std::shared_ptr<const CurrentUser> users);
  Result<std::vector<UserParam>> GetUserParameters(const Context& ctx) const override;
  Result<std::vector<UserParam>> SetUserParameters(const Context& ctx, std::vector<UserParam> params) const override;

 private:
  store::repository::UserParametersRepository repo_;
  std::shared_ptr<const CurrentUser> users_;
};

}  // namespace zevu::core::params

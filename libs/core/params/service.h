// The caller's global parameters (key and JSON value), kept as one JSON
// list per user, and the service contract the parameters area calls. The
// parameter service (libs/requests/params) implements it.
//
//   auto list = svc.GetUserParameters(ctx);          // [] when none are stored
//   auto saved = svc.SetUserParameters(ctx, list);   // replaces them all
//
// Keys that differ only in letter case are one key: a list holding two
// fails with kErrDuplicateParameterKey.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"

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

}  // namespace zevu::core::params

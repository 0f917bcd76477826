// The audit log of user actions: one row per change a user made (brokers,
// templates, message sends), recorded after the change succeeded, and the
// listing of those rows for the interface.
//
// Recording never fails toward its caller: a caller the store does not
// know, a code without an action type and a store failure are only logged.
// The service holds no mutable state after construction and is safe from
// any thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/ActionDto.h"
#include "libs/core/catalogue.h"
#include "libs/core/brokers/handler.h"

namespace zevu::store::repository {
class ActionsRepository;
}

namespace zevu::core::actions {

inline constexpr Sentinel kErrUserNotFound{"user not found"};

// The stored id of the calling user (the call context's login, trimmed).
class UserResolver {
 public:
  virtual ~UserResolver() = default;
  // kErrUserNotFound when the login names no stored user.
  virtual Result<int64_t> GetUserID(const Context& ctx) const = 0;
};

// The action type of an action code, or "unknown action subtype: <code>":
// "MESSAGES" for a code that starts with a message action prefix a family
// filed (catalogue.h) and for "SHARE_MESSAGES…", else by the first word of
// the shared areas it holds.
Result<std::string> ActionTypeBySubType(const FamilyCatalogue& families, std::string_view code);

// What a listing keeps.
struct ActionFilter {
  std::string search{};
  bool oldest_first = false;
  std::vector<std::string> types{};
  std::optional<json::Time> from{}, to{};
};

struct ActionsPage {
  std::vector<api::ActionDto> actions;
  int64_t page_count = 0;
};
// Page `page` (below 1: 1) of `per_page` rows (below 1: 10).
ActionsPage Paginate(std::vector<api::ActionDto> rows, int64_t page, int64_t per_page);

class Service final : public brokers::Auditor {
 public:
  // `repo` and `users` must outlive the service; `enabled` is read once at
  // start ("audit.enabled"). `families` is read from the first record on.
  Service(const store::repository::ActionsRepository& repo, std::shared_ptr<const UserResolver> users,
          std::shared_ptr<const FamilyCatalogue> families, log::Logger logger, bool enabled);

  void DoAudit(const Context& ctx, std::string_view code, const std::map<std::string, std::string>& args) override;

  // The calling user's actions, filtered and sorted.
  Result<std::vector<api::ActionDto>> GetActions(const Context& ctx, const ActionFilter& filter) const;
  // Every user's actions (or those of `logins` when not empty). A caller
  // without the administrator role sees only their own: all of them, or
  // none when `logins` names only others.
  Result<std::vector<api::ActionDto>> GetAllActions(const Context& ctx, const ActionFilter& filter,
                                                    const std::vector<std::string>& logins) const;

 private:
  const store::repository::ActionsRepository& repo_;
  std::shared_ptr<const UserResolver> users_;
  std::shared_ptr<const FamilyCatalogue> families_;
  log::Logger logger_;
  const bool enabled_;
};

}  // namespace zevu::core::actions

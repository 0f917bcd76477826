// The notification service: each user's notifications in the main store,
// built from a sub-type and its ordered argument values, and the live push
// of new notifications and of scenario and broker status events to the
// hub's subscribers.
//
// Every sub-type has an ordered list of argument keys, and all but two a
// fixed notification type (SubTypeTable()); a notification's arguments are
// stored as the map key i -> value i. Senders run on their callers' threads
// (statistics, scenario runs, topic analysis, watchers, requests); nothing
// serialises them. Publishing never blocks (hub::Publisher). The listing
// and marking operations act for the call context's user.
//
//   notification::Service notes(NotificationRepository(db), logger);
//   notes.SetUserService(users);       // before the first global send
//   notes.SetPublisher(&hub.status()); // live push; none until then
//   ZEVU_RETURN_IF_ERROR(notes.SendNotification(ctx, {}, recipient, "TOPIC_ANALYSIS_FINISHED",
//                                              {"orders", "local"}));
//
// Safe from any thread; the two setters may be called while senders run.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/duration/dispatch_notice.h"
#include "libs/common/json/types.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/NotificationDto.h"
#include "libs/core/user/service.h"
#include "libs/store/repository/core.h"

namespace zevu::hub {
class Publisher;
}

namespace zevu::core::notification {

inline constexpr std::string_view kDefaultSender = "ZeVU";

inline constexpr Sentinel kErrArgsMismatch{"Message args keys size not equal values size"};
inline constexpr Sentinel kErrNotificationNotFound{"failed to find notification"};
inline constexpr Sentinel kErrForbidden{"Forbidden"};
inline constexpr Sentinel kErrAlreadyRead{"Notification already read"};
inline constexpr Sentinel kErrAlreadyUnread{"Notification already unread"};

// One sub-type: its type ("" where it has none: OTHER with a warning) and
// its argument keys in order.
struct SubTypeInfo {
  std::string_view sub_type;
  std::string_view type;
  std::span<const std::string_view> keys;
};
// The 22 sub-types.
std::span<const SubTypeInfo> SubTypeTable();

// What a listing keeps. Absent or empty filters keep everything; both date
// bounds are inclusive.
struct Filter {
  std::optional<std::string> search{};  // sender or any argument value, letter case aside
  bool oldest_first = false;
  bool unread_only = false;
  std::vector<std::string> types{};
  std::optional<json::Time> from_date{};
  std::optional<json::Time> to_date{};
};

class Service {
 public:
  Service(store::repository::NotificationRepository repo, log::Logger logger);

  void SetUserService(std::shared_ptr<const user::Service> users);
  // Not owned; must outlive every send. Null stops the live push.
  void SetPublisher(hub::Publisher* publisher);

  // Stores the notification for `recipient` (as read when the recipient has
  // a live subscriber at this moment) and pushes it to their subscribers.
  // No sender: "ZeVU".
  Status SendNotification(const Context& ctx, const std::optional<std::string>& sender,
                          const user::UserEntity& recipient, std::string_view sub_type,
                          const std::vector<std::string>& values) const;
  // SendNotification to every user in login order, the notices stored in
  // one write (all or none), then pushed; fails without a user service.
  // `also`, when given, is written in the same write as the notices.
  Status SendGlobalNotification(const Context& ctx, const std::optional<std::string>& sender, std::string_view sub_type,
                                const std::vector<std::string>& values,
                                const store::DB::WriteFn& also = {}) const;
  // A scenario run's new status: RUNNING, DONE, CANCELED and ERROR are
  // stored for every user (ERROR as SCENARIO_TIMEOUT when the message
  // speaks of a deadline or time-out); every status is pushed.
  // `status_write` (when given: the scenario's status in the same store)
  // is written with the notices, in one write, or alone when no notice is
  // stored; either way before the status is pushed. Its outcome is
  // returned.
  Status SendScenarioStatusNotification(int64_t scenario_id, const std::string& scenario_name, std::string_view status,
                                        const std::string& previous_status, const std::string& error_message,
                                        const store::DB::WriteFn& status_write = {}) const;
  // A broker's health change, stored for every user (failures ignored) and
  // pushed.
  void SendBrokerStatusNotification(const Context& ctx, const std::string& broker_name, const std::string& broker_type,
                                    const std::optional<std::string>& previous_status, const std::string& status,
                                    bool auto_disabled, const std::string& error_message) const;

  // The caller's notifications, filtered and sorted by sent date (newest
  // first unless oldest_first); no paging.
  Result<std::vector<api::NotificationDto>> GetNotifications(const Context& ctx, const Filter& filter) const;
  Status ReadAll(const Context& ctx) const;
  Status MarkAsReadById(const Context& ctx, int64_t id) const;
  Status MarkAsUnreadById(const Context& ctx, int64_t id) const;
  Status DeleteNotificationById(const Context& ctx, int64_t id) const;

 private:
  std::shared_ptr<const user::Service> Users() const;
  hub::Publisher* Publisher() const;
  Result<store::repository::NotificationEntity> LoadOwned(const Context& ctx, int64_t id) const;

  store::repository::NotificationRepository repo_;
  log::Logger logger_;
  mutable std::mutex mu_;
  std::shared_ptr<const user::Service> users_;  // guarded by mu_
  hub::Publisher* publisher_ = nullptr;         // guarded by mu_
};

// The notification sender of the repeated-send notice
// (duration::NotifyMessageDispatchResult), over `service`.
std::shared_ptr<duration::notificationSender<user::UserEntity>> NewDispatchSender(
    std::shared_ptr<const Service> service);

}  // namespace zevu::core::notification

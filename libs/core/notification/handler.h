// The interface's notification area over the notification service: the
// caller's list (filtered there, paged here), the unread list, and the read
// marks and deletion by id.
//
// Failures: "Notification already read" / "already unread" answer
// NOTIFICATION_ALREADY_READ / _UNREAD (409), another user's notification
// NOT_ALLOWED (403), an unknown id NOTIFICATION_NOT_FOUND (404), each by id
// with {"id": id}; anything else is logged ("notification handler error")
// and answered SOMETHING_WENT_WRONG. Safe from any thread.
#pragma once

#include <memory>

#include "api/gen/notifications/operations.h"
#include "libs/common/log/log.h"
#include "libs/core/error_map.h"
#include "libs/core/notification/service.h"

namespace zevu::core::notification {

class Handler final : public api::NotificationsOperations {
 public:
  Handler(std::shared_ptr<const Service> service, log::Logger logger);

  Result<api::GetNotificationsResponseObject> GetNotifications(Context& ctx,
                                                               api::GetNotificationsRequestObject request) override;
  Result<api::MarkAllUnreadNotificationAsReadResponseObject> MarkAllUnreadNotificationAsRead(
      Context& ctx, api::MarkAllUnreadNotificationAsReadRequestObject request) override;
  Result<api::MarkNotificationAsReadByIdResponseObject> MarkNotificationAsReadById(
      Context& ctx, api::MarkNotificationAsReadByIdRequestObject request) override;
  Result<api::GetUnreadNotificationsResponseObject> GetUnreadNotifications(
      Context& ctx, api::GetUnreadNotificationsRequestObject request) override;
  Result<api::MarkNotificationAsUnreadByIdResponseObject> MarkNotificationAsUnreadById(
      Context& ctx, api::MarkNotificationAsUnreadByIdRequestObject request) override;
  Result<api::DeleteNotificationByIdResponseObject> DeleteNotificationById(
      Context& ctx, api::DeleteNotificationByIdRequestObject request) override;

 private:
  std::shared_ptr<const Service> service_;
  ErrorMap errors_;
};

}  // namespace zevu::core::notification

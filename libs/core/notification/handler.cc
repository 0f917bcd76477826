/*
 * Answers the notification operations by calling the service and wrapping its results in response
 * objects. The service returns the complete filtered and sorted list, and this layer cuts one page
 * out of it. The unread list takes the same path as the general one with the unread flag set, so
 * both share defaults and error handling. Service errors pass through one error map, which turns
 * them into catalogue errors.
 */
#include "libs/core/notification/handler.h"

#include <utility>

#include "api/gen/notifications/types.h"
#include "libs/common/duration/paginate.h"
#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/codes/users.h"

namespace zevu::core::notification {
namespace {

constexpr ErrorMap::Entry kNotificationErrors[] = {
    {&kErrAlreadyRead, apierror::kNotificationAlreadyRead},
    {&kErrAlreadyUnread, apierror::kNotificationAlreadyUnread},
    {&kErrForbidden, apierror::kNotAllowed},
    {&kErrNotificationNotFound, apierror::kNotificationNotFound},
};

constexpr int64_t kDefaultPerPage = 10;

// Id 0 gives empty details, so such an error carries no "id" entry; 42 gives {"id": 42}.
apierror::Details IDDetails(int64_t id) {
  if (id == 0) return {};
  return {{"id", id}};
}

}  // namespace

Handler::Handler(std::shared_ptr<const Service> service, log::Logger logger)
    : service_(std::move(service)), errors_("notification handler error", kNotificationErrors, std::move(logger)) {}

Result<api::GetNotificationsResponseObject> Handler::GetNotifications(Context& ctx,
                                                                      api::GetNotificationsRequestObject request) {
  const auto& p = request.Params;
  Filter f;
  f.search = p.Search;
  f.oldest_first = p.OldestFirst.value_or(false);
  f.unread_only = p.UnreadOnly.value_or(false);
  // An absent list and an empty one both leave f.types empty, which the service takes as no
  // restriction by type.
  if (p.Types) {
    for (const auto& t : *p.Types) f.types.push_back(t.str());
  }
  f.from_date = p.FromDate;
  f.to_date = p.ToDate;
  auto all = service_->GetNotifications(ctx, f);
  if (!all) return Fail(errors_.Map(all.error()));

  // Page 0 or a negative page becomes 1, whereas a per_page below 1 falls back to 10, not to 1.
  int64_t page = std::max<int64_t>(p.Page.value_or(1), 1);
  int64_t per_page = p.PerPage.value_or(kDefaultPerPage);
  if (per_page < 1) per_page = kDefaultPerPage;
  // Pages past the end are empty (and a page number so large that the
  // start overflows is past the end too).
  const duration::PageRange r = duration::WindowOf(all->size(), page, per_page);
  api::GetNotifications200JSONResponse out;
  // The range was computed from the list's size beforehand, because the list is moved from here.
  // With 25 entries and 10 per page, page 3 holds 5 and pageCount is 3.
  out.notifications = duration::TakeRange(std::move(*all), r);
  out.pageCount = r.pages;
  return out;
}

Result<api::GetUnreadNotificationsResponseObject> Handler::GetUnreadNotifications(
    Context& ctx, api::GetUnreadNotificationsRequestObject) {
  api::GetNotificationsRequestObject req;
  // Page and PerPage stay unset, so the answer holds at most 10 entries, the newest unread ones.
  req.Params.UnreadOnly = true;
  ZEVU_ASSIGN_OR_RETURN(auto res, GetNotifications(ctx, std::move(req)));
  // GetNotifications succeeds with the 200 alternative only, so std::get finds it.
  auto& page = std::get<api::GetNotifications200JSONResponse>(res);
  return api::GetUnreadNotifications200JSONResponse{std::move(page.notifications)};
}

Result<api::MarkAllUnreadNotificationAsReadResponseObject> Handler::MarkAllUnreadNotificationAsRead(
    Context& ctx, api::MarkAllUnreadNotificationAsReadRequestObject) {
  if (auto st = service_->ReadAll(ctx); !st) return Fail(errors_.Map(st.error()));
  return api::MarkAllUnreadNotificationAsRead200Response{};
}

Result<api::MarkNotificationAsReadByIdResponseObject> Handler::MarkNotificationAsReadById(
    Context& ctx, api::MarkNotificationAsReadByIdRequestObject request) {
  if (auto st = service_->MarkAsReadById(ctx, request.Id); !st) {
    // A forbidden error is answered without the id; other failures, such as already read or not
    // found, carry the requested one.
    return Fail(errors_.Map(st.error(), st.error().Is(kErrForbidden) ? apierror::Details{} : IDDetails(request.Id)));
  }
  return api::MarkNotificationAsReadById200Response{};
}

Result<api::MarkNotificationAsUnreadByIdResponseObject> Handler::MarkNotificationAsUnreadById(
    Context& ctx, api::MarkNotificationAsUnreadByIdRequestObject request) {
  if (auto st = service_->MarkAsUnreadById(ctx, request.Id); !st) {
    return Fail(errors_.Map(st.error(), st.error().Is(kErrForbidden) ? apierror::Details{} : IDDetails(request.Id)));
  }
  return api::MarkNotificationAsUnreadById200Response{};
}

Result<api::DeleteNotificationByIdResponseObject> Handler::DeleteNotificationById(
    Context& ctx, api::DeleteNotificationByIdRequestObject request) {
  if (auto st = service_->DeleteNotificationById(ctx, request.Id); !st) {
    return Fail(errors_.Map(st.error(), st.error().Is(kErrForbidden) ? apierror::Details{} : IDDetails(request.Id)));
  }
  return api::DeleteNotificationById200Response{};
}

}  // namespace zevu::core::notification

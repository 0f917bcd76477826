// Telling the user how a repeated send ended.
//
// A broker family that sends one message `count` times in the background
// calls NotifyMessageDispatchResult once when the repetition has finished or
// failed. The user is resolved and notified through two small interfaces;
// the user and notification services implement them, and the wiring passes
// them in. `User` is the stored user record (the type is left open so that
// this library stays below the store).
//
// The call never fails towards its caller: problems become warnings on the
// given logger (or are dropped without one), and an exception thrown inside
// either interface is contained.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"

namespace zevu::duration {

// Notification sub-types raised here, as their texts.
inline constexpr std::string_view kSubTypeMessagesSent = "MESSAGES_SENT";
inline constexpr std::string_view kSubTypeMessagesFailed = "MESSAGES_FAILED";

// Resolves the acting user of a call.
template <class User>
class notificationUserGetter {
 public:
  virtual ~notificationUserGetter() = default;
  virtual Result<User> GetUser(const Context& ctx) = 0;
};

// Stores and pushes one notification for a user. `sender` none means the
// product's own name; `args` follow the sub-type's argument keys in order
// (MESSAGES_SENT: brokerName, iterations, path; MESSAGES_FAILED:
// brokerName, error, path).
template <class User>
class notificationSender {
 public:
  virtual ~notificationSender() = default;
  virtual Status SendNotification(const Context& ctx, std::optional<std::string_view> sender,
                                  const User& user, std::string_view sub_type,
                                  const std::vector<std::string>& args) = 0;
};

namespace detail {

struct DispatchNotice {
  std::string_view sub_type;
  std::vector<std::string> args;
};

DispatchNotice MakeDispatchNotice(std::string_view broker, std::string_view path, int64_t count,
                                  const std::optional<Error>& send_error);
// The error for an exception caught inside a dependency: "<prefix>: <what>".
Error PanicError(std::string_view prefix, std::exception_ptr caught);
void WarnUserUnresolved(const log::Logger* logger, const Error& err);
void WarnSendFailed(const log::Logger* logger, const Error& err, std::string_view broker,
                    std::string_view path);

}  // namespace detail

// Sends MESSAGES_SENT (broker, count, path) or, with a send error,
// MESSAGES_FAILED (broker, error text scrubbed of secrets, path) to the
// acting user. Does
// nothing when either interface is missing or `count` is 1 or less.
// `ctx` should be detached from the request so the user is still known
// after the request has been answered.
template <class User>
void NotifyMessageDispatchResult(const Context& ctx, notificationUserGetter<User>* users,
                                 notificationSender<User>* sender, const log::Logger* logger,
                                 std::string_view broker, std::string_view path, int64_t count,
                                 const std::optional<Error>& send_error) {
  if (users == nullptr || sender == nullptr || count <= 1) return;

  std::optional<Result<User>> user;
  try {
    user.emplace(users->GetUser(ctx));
  } catch (...) {
    user.emplace(std::unexpected(
        detail::PanicError("panic while resolving notification user", std::current_exception())));
  }
  if (!user->has_value()) {
    detail::WarnUserUnresolved(logger, user->error());
    return;
  }

  detail::DispatchNotice notice = detail::MakeDispatchNotice(broker, path, count, send_error);
  Status sent;
  try {
    sent = sender->SendNotification(ctx, std::nullopt, **user, notice.sub_type, notice.args);
  } catch (...) {
    sent = std::unexpected(
        detail::PanicError("panic while sending notification", std::current_exception()));
  }
  if (!sent.has_value()) detail::WarnSendFailed(logger, sent.error(), broker, path);
}

}  // namespace zevu::duration

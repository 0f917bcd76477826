// Reviews of the application: stored in the main store (table reviews) and
// forwarded to a chat by the chat-bot client (telegram.h). The interface's
// reviews area (AddReview) reads the review form with its size rules, stores
// the review and waits for the forwarding; a review stays stored when the
// forwarding fails (answered 502).
//
// No state of its own; safe from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "api/gen/reviews/operations.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/ReviewDto.h"
#include "libs/core/reviews/telegram.h"
#include "libs/core/user/service.h"
#include "libs/store/repository/requests.h"

namespace zevu::core::reviews {

// EXCELLENT, GOOD, FAIR, POOR or VARY_POOR exactly.
bool ValidRate(std::string_view rate);

class Service {
 public:
  Service(store::repository::ReviewsRepository repo, std::shared_ptr<const user::Service> users, std::string company);

  // "invalid rate", "comment is required"; the author is the caller.
  Result<api::ReviewDto> AddReview(const Context& ctx, std::string_view rate, std::string_view comment) const;

 private:
  store::repository::ReviewsRepository repo_;
  std::shared_ptr<const user::Service> users_;
  std::string company_;
};

class Handler final : public api::ReviewsOperations {
 public:
  // `bot` may be null (reviews are then only stored).
  Handler(std::shared_ptr<const Service> reviews, std::shared_ptr<const TelegramClient> bot, log::Logger logger);

  Result<api::AddReviewResponseObject> AddReview(Context& ctx, api::AddReviewRequestObject request) override;

 private:
  std::shared_ptr<const Service> reviews_;
  std::shared_ptr<const TelegramClient> bot_;
  log::Logger logger_;
};

}  // namespace zevu::core::reviews

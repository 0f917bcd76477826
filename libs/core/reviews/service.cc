/*
 * Takes a review form from the web interface through checking, storing and forwarding. Handler
 * reads the form and refuses bad input with 400 before anything is written, then Service looks up
 * the caller and inserts the row, and last the chat client sends the stored review. The order
 * matters: the forwarded text is built from the stored row, and a failure in sending does not undo
 * the insert.
 */
#include "libs/core/reviews/service.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <utility>

#include "api/gen/reviews/types.h"
#include "libs/common/errors/http_error.h"

namespace zevu::core::reviews {
namespace {

using namespace std::chrono_literals;

constexpr std::array<std::string_view, 5> kRates = {"FAIR", "GOOD", "POOR", "EXCELLENT", "VARY_POOR"};

// True for an empty string as well. The cast is needed because isspace is undefined for negative
// char values, which UTF-8 bytes can be.
bool Blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

}  // namespace

bool ValidRate(std::string_view rate) { return std::find(kRates.begin(), kRates.end(), rate) != kRates.end(); }

Service::Service(store::repository::ReviewsRepository repo, std::shared_ptr<const user::Service> users,
                 std::string company)
    : repo_(std::move(repo)), users_(std::move(users)), company_(std::move(company)) {}

// Refuses only an empty comment; one made of spaces is stopped earlier, by the handler's Blank
// check.
Result<api::ReviewDto> Service::AddReview(const Context& ctx, std::string_view rate, std::string_view comment) const {
  if (!ValidRate(rate)) return Fail("invalid rate");
  if (comment.empty()) return Fail("comment is required");
  ZEVU_ASSIGN_OR_RETURN(user::UserEntity me, users_->GetUser(ctx));
  store::repository::ReviewEntity row{.ID = 0,
                                      .Company = company_,
                                      .Author = me.Login,
                                      .CreationDate = json::Time::Now(),
                                      .Rate = std::string(rate),
                                      .Comment = std::string(comment)};
  ZEVU_RETURN_IF_ERROR(repo_.Create(ctx, &row));
  // Built from the row after Create, which gets a pointer to it, so the id is read only after the
  // insert.
  return api::ReviewDto{.author = row.Author,
                        .comment = row.Comment,
                        .company = row.Company,
                        .creationDate = row.CreationDate,
                        .id = row.ID,
                        .rate = api::Rate(row.Rate)};
}

Handler::Handler(std::shared_ptr<const Service> reviews, std::shared_ptr<const TelegramClient> bot, log::Logger logger)
    : reviews_(std::move(reviews)), bot_(std::move(bot)), logger_(std::move(logger)) {}

Result<api::AddReviewResponseObject> Handler::AddReview(Context& ctx, api::AddReviewRequestObject request) {
  if (!reviews_) return Fail(http::NewHTTPError(500, "reviews service is not configured"));
  if (request.Body.exchange == nullptr) return Fail(http::NewHTTPError(400, "multipart body is required"));
  auto form = ReadReviewForm(request.Body.Data(), request.Body.boundary);
  if (!form) return Fail(http::NewHTTPError(400, form.error().message()));
  if (!ValidRate(form->rate)) return Fail(http::NewHTTPError(400, "invalid rate"));
  if (Blank(form->comment)) return Fail(http::NewHTTPError(400, "comment is required"));
  if (bot_) {
    if (auto st = bot_->ValidateAddReview(form->attachments); !st) {
      return Fail(http::NewHTTPError(400, st.error().message()));
    }
  }
  // Without files there is still one call to make, the text message, so n is at least 1.
  auto n = static_cast<int64_t>(std::max<size_t>(form->attachments.size(), 1));
  // One deadline covers both the insert and the sending: 15 s a call plus 10 s. No files give 25
  // s, three files 55 s.
  Context bounded = ctx.WithTimeout(n * 15s + 10s);
  auto review = reviews_->AddReview(bounded, form->rate, form->comment);
  if (!review) return Fail(http::NewHTTPError(500, review.error().message()));
  if (bot_) {
    // The review is already stored here, so the failure is logged and returned as a typed 502
    // answer.
    if (auto st = bot_->SendReviewSync(bounded, *review, form->attachments); !st) {
      logger_.Error("telegram send review failed", {log::Err(st.error())});
      api::AddReviewJSONErrorResponse answer;
      answer.error = st.error().message();
      answer.status = 502;
      return answer;
    }
  }
  return api::AddReview200JSONResponse{std::move(*review)};
}

}  // namespace zevu::core::reviews

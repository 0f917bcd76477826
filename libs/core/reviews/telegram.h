// The chat-bot client: forwards a review, with its files, to a chat through
// the Telegram Bot API.
//
// The bot token is a secret. It travels in the request path
// ("<base>/bot<token>/sendMessage"), so no request address is ever written
// to a log line or an error: transport errors are redacted (the text after
// "<base>/bot" up to the next "/" becomes "<redacted>", and the token
// anywhere else too) before they leave this client.
//
// Time limits: each Bot API call at most 15 s (less when the caller's
// context ends sooner); a review's whole forwarding n × 15 s for n files (1
// without files). A time-out answers "сервер telegram недоступен".
//
//   reviews::TelegramClient bot({.token = t, .chat_id = c, .api_base = "https://api.telegram.org"}, logger);
//   ZEVU_RETURN_IF_ERROR(bot.SendReview(ctx, review, files));
//
// Calls are independent (one curl handle each); safe from any thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/ReviewDto.h"
#include "libs/core/reviews/attachments.h"

namespace zevu::core::reviews {

inline constexpr std::string_view kDefaultBotAPIBase = "https://api.telegram.org";
inline constexpr std::string_view kTelegramUnavailable = "сервер telegram недоступен";

struct TelegramOptions {
  bool enabled = true;
  std::string token{};
  std::string chat_id{};
  std::string username{};  // kept, not used
  std::string app_version{};
  // The Bot API endpoint (scheme, host, port; no trailing "/").
  std::string api_base = std::string(kDefaultBotAPIBase);
  std::chrono::milliseconds call_limit{15000};
};

class TelegramClient {
 public:
  TelegramClient(TelegramOptions options, log::Logger logger);

  // The file rules (ValidateAttachments).
  Status ValidateAddReview(const std::vector<Attachment>& files) const;
  // Sends the message (as the first file's caption when there are files);
  // "attachment %d: %w" for a later file that fails. Switched off, or
  // without token or chat id: logs a warning and succeeds.
  Status SendReview(const Context& ctx, const api::ReviewDto& review, const std::vector<Attachment>& files) const;
  // SendReview bounded by n × the call limit.
  Status SendReviewSync(const Context& ctx, const api::ReviewDto& review, const std::vector<Attachment>& files) const;

  // The message text of a review (HTML mode of the Bot API).
  std::string FormatReviewMessage(const api::ReviewDto& review) const;
  // `text` with the token removed from every Bot API address.
  std::string Redact(std::string_view text) const;

 private:
  Status SendText(const Context& ctx, const std::string& message) const;
  Status SendFile(const Context& ctx, const Attachment& file, const std::string& caption) const;

  TelegramOptions options_;
  log::Logger logger_;
};

}  // namespace zevu::core::reviews

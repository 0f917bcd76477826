/*
 * Turns a stored review into an HTML message and posts it to the Bot API with libcurl.
 * SendReviewSync sets the overall deadline and SendReview picks the path: one form-encoded text
 * message without files, otherwise one multipart call per file, in order, stopping at the first
 * failure. SendText and SendFile prepare the body on a handle of their own and leave the transfer,
 * its time limits and its errors to Perform. Perform passes texts that can hold the request
 * address through Redact.
 */
#include "libs/core/reviews/telegram.h"

#include <curl/curl.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>
#include <utility>

#include "libs/common/base/curl_cancel.h"

namespace zevu::core::reviews {
namespace {

using namespace std::chrono_literals;

// FormatReviewMessage fills the ${...} names, and each must match an entry in its table or it
// stays in the message as written. The tags are markup for the chat, so the values put between
// them have to be escaped.
constexpr std::string_view kTemplate =
    "${emoji.note} <b>Получен отзыв</b>\n"
    "\n"
    "<b>Клиент:</b> ${consumer}\n"
    "<b>Версия:</b> ${version}\n"
    "\n"
    "<b>Логин:</b> <code>${user.login}</code>\n"
    "\n"
    "<b>Оценка:</b> ${rate}\n"
    "\n"
    "<blockquote expandable>${comment}</blockquote>\n"
    "\n"
    "${emoji.calendar} ${date.now}";

// 65536 bytes of a reply are kept; the text is used only in the error for a refused call.
constexpr size_t kMaxAnswer = 64 << 10;

// Works in one pass, so the "&" of an entity it has just written is not escaped again: "a < b & c"
// becomes "a &lt; b &amp; c".
std::string EscapeHTML(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// A missing rate gives "UNKNOWN", and a value outside the list is shown as it is.
std::string RateText(const std::optional<api::Rate>& rate) {
  if (!rate) return "UNKNOWN";
  const std::string& r = rate->str();
  if (r == "EXCELLENT") return "Отлично";
  if (r == "GOOD") return "Хорошо";
  if (r == "FAIR") return "Нормально";
  if (r == "POOR") return "Плохо";
  if (r == "VARY_POOR") return "Очень плохо";
  return r;
}

// A missing or zero time falls back to the current one. The result is in the machine's time zone,
// as in "01.05.2024 10:07", 16 characters in a buffer of 32.
std::string LocalDate(const std::optional<json::Time>& t) {
  std::time_t secs = t && !t->IsZero() ? static_cast<std::time_t>(t->seconds) : std::time(nullptr);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M", &tm);
  return buf;
}

// The search goes on behind the inserted text, so a replacement that contains `what` cannot make
// the loop run forever.
void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

// Before the first handle (not at construction: libcurl is loaded with its
// first call, and the start makes a client whether or not it sends).
void GlobalInit() {
  // Clients on several threads may send their first review together; call_once makes the others
  // wait until the one initialization is done.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlFree {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MimeFree {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// curl's write callback. It reports the full length even when the text is cut at kMaxAnswer,
// because a smaller number makes curl abort the transfer with a write error.
size_t Collect(char* data, size_t size, size_t n, void* user) {
  auto* out = static_cast<std::string*>(user);
  size_t len = size * n;
  if (out->size() < kMaxAnswer) out->append(data, std::min(len, kMaxAnswer - out->size()));
  return len;
}


}  // namespace

TelegramClient::TelegramClient(TelegramOptions options, log::Logger logger)
    : options_(std::move(options)), logger_(std::move(logger)) {
  auto trim = [](std::string& s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(s.begin());
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  };
  // A version of spaces only becomes empty here and is then shown as "UNKNOWN". The base address
  // loses its trailing slashes, since both the request URL and the search in Redact append "/bot"
  // to it.
  trim(options_.app_version);
  while (!options_.api_base.empty() && options_.api_base.back() == '/') options_.api_base.pop_back();
}

// Works in two passes: first whatever follows "<base>/bot" up to the next "/" or the end of the
// text, then the token wherever else it stands. The first pass does not depend on how the token is
// written in the address.
std::string TelegramClient::Redact(std::string_view text) const {
  std::string out(text);
  const std::string prefix = options_.api_base + "/bot";
  for (size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at + prefix.size())) {
    size_t start = at + prefix.size();
    size_t end = out.find('/', start);
    out.replace(start, (end == std::string::npos ? out.size() : end) - start, "<redacted>");
  }
  // ReplaceAll would return on an empty token anyway; the check states that there is then nothing
  // to hide.
  if (!options_.token.empty()) ReplaceAll(out, options_.token, "<redacted>");
  return out;
}

// A missing author, company or comment leaves an empty value, while a missing version or rate
// reads "UNKNOWN". The two emoji are constants and go in without escaping.
std::string TelegramClient::FormatReviewMessage(const api::ReviewDto& review) const {
  // Longest names first, so no name is replaced inside a longer one.
  std::vector<std::pair<std::string, std::string>> values = {
      {"user.login", EscapeHTML(review.author.value_or(""))},
      {"emoji.calendar", "\U0001F5D3"},
      {"emoji.note", "\U0001F4DD"},
      {"consumer", EscapeHTML(review.company.value_or(""))},
      {"date.now", EscapeHTML(LocalDate(review.creationDate))},
      {"comment", EscapeHTML(review.comment.value_or(""))},
      {"version", EscapeHTML(options_.app_version.empty() ? "UNKNOWN" : options_.app_version)},
      {"rate", EscapeHTML(RateText(review.rate))},
  };
  std::stable_sort(values.begin(), values.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  std::string text(kTemplate);
  for (const auto& [name, value] : values) ReplaceAll(text, "${" + name + "}", value);
  return text;
}

Status TelegramClient::ValidateAddReview(const std::vector<Attachment>& files) const {
  return ValidateAttachments(files);
}

namespace {

// One Bot API call on `h` (its body already set), within `limit`.
Status Perform(const Context& ctx, CURL* h, const std::string& url, std::chrono::milliseconds limit,
               const TelegramClient& client) {
  // The call gets the smaller of its own limit and the time left: with 4 s remaining, a 15 s limit
  // becomes 4 s.
  if (auto rem = ctx.Remaining()) {
    limit = std::min(limit, std::chrono::duration_cast<std::chrono::milliseconds>(*rem));
  }
  // The conversion to milliseconds cuts off fractions, so 0.4 ms left becomes 0. That must not
  // reach curl, where a timeout of 0 means no limit at all.
  if (limit <= 0ms || ctx.Done()) {
    // A context ended for a reason other than its deadline returns its own error; a passed
    // deadline reads as an unavailable server, the same as a timeout in curl.
    if (auto err = ctx.Err(); err && !err->Is(kErrDeadlineExceeded)) return Fail(*err);
    return Fail(std::string(kTelegramUnavailable));
  }
  std::string answer;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Without this curl may use signals for its timeouts, which does not work in a program with
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(h, CURLOPT_EXPECT_100_TIMEOUT_MS, 1000L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  // curl calls the progress function only when NOPROGRESS is 0, and that function is what lets an
  // ended context stop a running transfer.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, CancelWhenDone);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
  CURLcode rc = curl_easy_perform(h);
  if (rc == CURLE_OPERATION_TIMEDOUT) return Fail(std::string(kTelegramUnavailable));
  // The progress callback stopped the transfer, so the context is asked why, with the same split
  // as before the call.
  if (rc == CURLE_ABORTED_BY_CALLBACK) {
    if (auto err = ctx.Err(); err && !err->Is(kErrDeadlineExceeded)) return Fail(*err);
    return Fail(std::string(kTelegramUnavailable));
  }
  if (rc != CURLE_OK) {
    // The error buffer has the more detailed text but may be empty, in which case curl's general
    // description of the code is used. The message includes the URL and with it the token, hence
    // Redact.
    std::string text = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
    return Fail(client.Redact("Post \"" + url + "\": " + text));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // curl reports success for any complete HTTP exchange, so refusals have to be found by status.
  // The reply text is redacted too, as it comes from outside.
  if (status >= 400) return Fail(client.Redact("telegram api status " + std::to_string(status) + ": " + answer));
  return {};
}

}  // namespace

Status TelegramClient::SendText(const Context& ctx, const std::string& message) const {
  GlobalInit();
  std::unique_ptr<CURL, CurlFree> h(curl_easy_init());
  if (!h) return Fail("telegram request: cannot make a client");
  // curl allocates the escaped text, so it is copied and then released with curl_free, which
  // accepts null.
  auto escape = [&](const std::string& v) {
    char* e = curl_easy_escape(h.get(), v.data(), static_cast<int>(v.size()));
    std::string out = e ? e : "";
    curl_free(e);
    return out;
  };
  std::string form = "chat_id=" + escape(options_.chat_id) + "&parse_mode=HTML&text=" + escape(message);
  std::unique_ptr<curl_slist, SlistFree> headers(
      curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded"));
  curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, headers.get());
  // curl keeps only the pointer and does not copy the body, so `form` must stay alive and
  // unchanged until Perform returns. The same holds for the header list.
  curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, form.c_str());
  curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
  return Perform(ctx, h.get(), options_.api_base + "/bot" + options_.token + "/sendMessage", options_.call_limit,
                 *this);
}

// The file's kind, taken from its name, decides both the API method and the name of the part that
// carries the data: "shot.png" goes to sendPhoto as "photo".
Status TelegramClient::SendFile(const Context& ctx, const Attachment& file, const std::string& caption) const {
  GlobalInit();
  std::unique_ptr<CURL, CurlFree> h(curl_easy_init());
  if (!h) return Fail("telegram request: cannot make a client");
  KindInfo kind = InfoOf(KindOf(file.FileName));
  std::unique_ptr<curl_mime, MimeFree> mime(curl_mime_init(h.get()));
  auto field = [&](const char* name, const std::string& value) {
    // curl copies names and values into the part, so temporaries may be passed here and for the
    // file part below.
    curl_mimepart* p = curl_mime_addpart(mime.get());
    curl_mime_name(p, name);
    curl_mime_data(p, value.data(), value.size());
  };
  field("chat_id", options_.chat_id);
  field("parse_mode", "HTML");
  if (!caption.empty()) field("caption", caption);
  curl_mimepart* p = curl_mime_addpart(mime.get());
  curl_mime_name(p, std::string(kind.field).c_str());
  curl_mime_filename(p, file.FileName.c_str());
  curl_mime_data(p, file.Data.data(), file.Data.size());
  curl_easy_setopt(h.get(), CURLOPT_MIMEPOST, mime.get());
  return Perform(ctx, h.get(), options_.api_base + "/bot" + options_.token + "/" + std::string(kind.method),
                 options_.call_limit, *this);
}

// A client that is switched off or lacks its token or chat id reports success, so the handler
// still answers 200 for the stored review.
Status TelegramClient::SendReview(const Context& ctx, const api::ReviewDto& review,
                                  const std::vector<Attachment>& files) const {
  if (!options_.enabled) {
    logger_.Warn("telegram bot disabled, skip feedback send");
    return {};
  }
  // Only whether each value is empty is logged, not the value.
  if (options_.token.empty() || options_.chat_id.empty()) {
    logger_.Warn("telegram config missing, skip feedback send",
                 {log::F("tokenEmpty", options_.token.empty()), log::F("chatEmpty", options_.chat_id.empty())});
    return {};
  }
  std::string message = FormatReviewMessage(review);
  if (files.empty()) return SendText(ctx, message);
  // The first file carries the message as its caption, so it has to go first; if it fails, nothing
  // else is sent.
  ZEVU_RETURN_IF_ERROR(SendFile(ctx, files[0], message));
  for (size_t i = 1; i < files.size(); ++i) {
    // Files sent before the failure stay in the chat. The index starts at 0, so the third file is
    // "attachment 2".
    if (auto st = SendFile(ctx, files[i], ""); !st) return Fail(Wrap("attachment " + std::to_string(i), st.error()));
  }
  return {};
}

Status TelegramClient::SendReviewSync(const Context& ctx, const api::ReviewDto& review,
                                      const std::vector<Attachment>& files) const {
  auto n = static_cast<int64_t>(std::max<size_t>(files.size(), 1));
  // One deadline for all calls together: with the default 15 s limit, three files share 45 s.
  // Perform then cuts each call to what is left of it.
  Context bounded = ctx.WithTimeout(options_.call_limit * n);
  return SendReview(bounded, review, files);
}

}  // namespace zevu::core::reviews

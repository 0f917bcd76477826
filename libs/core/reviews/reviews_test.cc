// Reviews against a loopback fake of the Bot API (our own HTTP server on a
// free port), and the review form's size rules.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/gen/reviews/routes.h"
#include "api/gen/reviews/types.h"
#include "libs/common/auth/call_context.h"
#include "libs/common/errors/http_error.h"
#include "libs/common/http/dispatch.h"
#include "libs/common/http/middleware.h"
#include "libs/common/http/router.h"
#include "libs/common/http/server.h"
#include "libs/common/hub/hub_testing.h"
#include "libs/core/reviews/attachments.h"
#include "libs/core/reviews/service.h"
#include "libs/core/reviews/telegram.h"
#include "libs/store/repository/test_store.h"

namespace zevu::core::reviews {
namespace {

// The same text goes into each client made by Bot(), so finding it in an error or a log line means
// that redaction failed.
constexpr char kToken[] = "123456:SECRET-bot-token";
// The boundary without its dashes: Part and End add the leading "--" themselves, while
// RouteAnswers puts the bare value into the Content-Type header.
constexpr char kBoundary[] = "XyZzY";

// What the fake bot received.
struct Call {
  std::string path, content_type, body;
};

// Records each POST in the order handled and answers with the next status queued by Answer, or
// with 200 when the queue is empty. The handler runs on the server's threads while the test calls
// Answer and Calls on its own, so calls_ and statuses_ are touched only under mu_.
class FakeBot {
 public:
  FakeBot() {
    http::ServerOptions o;
    // Port 0 lets the system pick a free port; Base() asks the server for the number, so it is of
    // use only after Start.
    o.port = 0;
    o.workers = 2;
    o.io_threads = 1;
    server_ = std::make_unique<http::Server>(o);
    // Two path segments match "/bot<token>/<method>", so one route serves sendMessage, sendPhoto
    // and the rest, and the recorded path tells them apart.
    server_->Add("POST", "/:bot/:method", [this](http::Exchange& x) -> Status {
      std::lock_guard<std::mutex> g(mu_);
      calls_.push_back(
          {x.request().path(), std::string(x.request().headers().Get("Content-Type")), x.request().body()});
      int status = 200;
      if (!statuses_.empty()) {
        status = statuses_.front();
        statuses_.pop_front();
      }
      x.response().SendJSON(status, status < 400 ? R"({"ok":true})" : R"({"ok":false,"description":"Bad Request"})");
      return {};
    });
    EXPECT_TRUE(server_->Start());
  }
  // The server must stop here, in the destructor body: statuses_, calls_ and mu_ are declared
  // after server_ and so destroyed before it, and the handler uses all three.
  ~FakeBot() { (void)server_->Shutdown(); }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }
  // Replaces whatever is still queued. After Answer({200, 200, 400}) the third call is refused and
  // a fourth would get 200 again.
  void Answer(std::initializer_list<int> statuses) {
    std::lock_guard<std::mutex> g(mu_);
    statuses_.assign(statuses);
  }
  // Returns a copy made under the lock, so a list taken earlier does not grow: fetch it again
  // after another Post.
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> g(mu_);
    return calls_;
  }

 private:
  std::unique_ptr<http::Server> server_;
  std::mutex mu_;
  std::vector<Call> calls_;
  std::deque<int> statuses_;
};

// Builds one form part; an empty `file` leaves the filename parameter out, which makes it a text
// field. Part("rate", "GOOD") gives "--XyZzY", the Content-Disposition line, an empty line and
// then "GOOD", with CRLF line ends.
std::string Part(const std::string& name, const std::string& value, const std::string& file = "") {
  std::string disp = "form-data; name=\"" + name + "\"";
  if (!file.empty()) disp += "; filename=\"" + file + "\"";
  return std::string("--") + kBoundary + "\r\nContent-Disposition: " + disp + "\r\n\r\n" + value + "\r\n";
}
// The closing delimiter, "--XyZzY--". A body without it is an unfinished form, which some cases
// below send on purpose.
std::string End() { return std::string("--") + kBoundary + "--\r\n"; }

// Each test gets a review service over the test store and a logger whose lines land in sink_. The
// helpers build a client for a given address and run the handler as one fixed caller.
class ReviewsTest : public store::repository::testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    sink_ = std::make_shared<hub::testing::CaptureSink>();
    logger_ = log::Logger(sink_);
    users_ = std::make_shared<user::Service>(store::repository::UserRepository(db_), logger_);
    // The caller has to be known before a review is posted, since Service::AddReview takes the
    // author from users_->GetUser and fails when that fails.
    ASSERT_TRUE(users_->CheckoutUser(Me()));
    // The company name holds all three characters that EscapeHTML rewrites, so the caption check
    // shows whether each is escaped.
    reviews_ = std::make_shared<Service>(store::repository::ReviewsRepository(db_), users_, "ACME <&>");
  }
  Context Me() { return auth::WithCallContext(ctx_, {.Login = "zevu-user"}); }
  // The spaces around the version are there for the constructor to trim, and the 3 second limit
  // keeps a stuck call from holding a test for the default 15.
  std::shared_ptr<TelegramClient> Bot(std::string base, bool enabled = true) {
    return std::make_shared<TelegramClient>(TelegramOptions{.enabled = enabled,
                                                            .token = kToken,
                                                            .chat_id = "-10042",
                                                            .app_version = " 5.2.1 ",
                                                            .api_base = std::move(base),
                                                            .call_limit = std::chrono::milliseconds(3000)},
                                            logger_);
  }
  // The handler's answer to a form body.
  Result<api::AddReviewResponseObject> Post(const std::shared_ptr<TelegramClient>& bot, std::string body) {
    // Calls the handler directly, without router or error handler, so a test sees whether it
    // returned a failure or a typed answer.
    Handler h(reviews_, bot, logger_);
    http::ExchangeBuilder b(Me());
    b.request().set_body(std::move(body));
    api::AddReviewRequestObject req;
    // The request body points at the exchange inside `b`, so `b` has to live until AddReview
    // returns.
    req.Body = api::MultipartBody{&b.exchange(), "multipart/form-data", kBoundary};
    Context c = Me();
    return h.AddReview(c, std::move(req));
  }
  void ExpectNoTokenLogged() {
    for (const auto& line : sink_->Lines()) EXPECT_EQ(line.find(kToken), std::string::npos) << line;
  }

  std::shared_ptr<hub::testing::CaptureSink> sink_;
  log::Logger logger_;
  std::shared_ptr<user::Service> users_;
  std::shared_ptr<Service> reviews_;
};

TEST_F(ReviewsTest, ReviewWithAttachmentsReachesTheBot) {
  FakeBot fake;
  auto bot = Bot(fake.Base());
  // Covers the less regular inputs too: a rate with a trailing space, a file name without
  // extension, an upper-case extension behind a directory with a dot, and a field the form does
  // not know.
  std::string body = Part("rate", "GOOD ") + Part("comment", "a < b & c") + Part("attachments", "PNGDATA", "shot.png") +
                     Part("attachments", "notes", "notes") + Part("attachments", "MOVIE", "dir.v1/clip.MP4") +
                     Part("ignored", "x") + End();
  auto r = Post(bot, body);
  ASSERT_TRUE(r) << r.error().message();
  const auto& dto = std::get<api::AddReview200JSONResponse>(*r);
  // ValidRate compares exactly, so "GOOD " passes only if the space is gone before the handler
  // checks the rate.
  EXPECT_EQ(dto.rate, api::Rate("GOOD"));
  EXPECT_EQ(dto.author, "zevu-user");
  // The store keeps the comment as typed; escaping happens only when the message text is built.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM reviews WHERE rate = 'GOOD' AND comment = 'a < b & c'"), 1);

  auto calls = fake.Calls();
  // SendReview sends the files one after another, so calls[i] belongs to attachment i. The unknown
  // field adds no call.
  ASSERT_EQ(calls.size(), 3u);
  std::string prefix = std::string("/bot") + kToken + "/";
  EXPECT_EQ(calls[0].path, prefix + "sendPhoto");
  EXPECT_EQ(calls[1].path, prefix + "sendDocument");
  EXPECT_EQ(calls[2].path, prefix + "sendVideo");
  for (const auto& c : calls) {
    EXPECT_TRUE(c.content_type.starts_with("multipart/form-data; boundary=")) << c.content_type;
    EXPECT_NE(c.body.find("name=\"chat_id\"\r\n\r\n-10042\r\n"), std::string::npos);
    EXPECT_NE(c.body.find("name=\"parse_mode\"\r\n\r\nHTML\r\n"), std::string::npos);
  }
  // The message is the first file's caption only, HTML-escaped.
  EXPECT_NE(calls[0].body.find("name=\"photo\"; filename=\"shot.png\""), std::string::npos);
  EXPECT_NE(calls[0].body.find("PNGDATA"), std::string::npos);
  EXPECT_NE(calls[0].body.find("<b>Оценка:</b> Хорошо"), std::string::npos);
  EXPECT_NE(calls[0].body.find("<blockquote expandable>a &lt; b &amp; c</blockquote>"), std::string::npos);
  EXPECT_NE(calls[0].body.find("<b>Клиент:</b> ACME &lt;&amp;&gt;"), std::string::npos);
  EXPECT_NE(calls[0].body.find("<b>Версия:</b> 5.2.1\n"), std::string::npos);
  // SendFile leaves the caption field out altogether when the caption is empty, so even the field
  // name must be missing here.
  EXPECT_EQ(calls[1].body.find("caption"), std::string::npos);
  EXPECT_NE(calls[1].body.find("name=\"document\"; filename=\"notes\""), std::string::npos);
  EXPECT_NE(calls[2].body.find("name=\"video\"; filename=\"dir.v1/clip.MP4\""), std::string::npos);

  // Without files: one form-encoded sendMessage.
  ASSERT_TRUE(Post(bot, Part("rate", "EXCELLENT") + Part("comment", "fine") + End()));
  calls = fake.Calls();
  // The fake keeps its earlier calls: three files plus this one message make four.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[3].path, prefix + "sendMessage");
  EXPECT_EQ(calls[3].content_type, "application/x-www-form-urlencoded");
  // URL escaping leaves "-" and digits alone, so the chat id appears unchanged.
  EXPECT_TRUE(calls[3].body.starts_with("chat_id=-10042&parse_mode=HTML&text=")) << calls[3].body;
  ExpectNoTokenLogged();
}

TEST_F(ReviewsTest, FailedForwardingKeepsTheReviewAndHidesTheToken) {
  FakeBot fake;
  // The first two files go through and the third is refused, which stops the forwarding at index
  // 2.
  fake.Answer({200, 200, 400});
  auto r = Post(Bot(fake.Base()), Part("rate", "POOR") + Part("comment", "c") + Part("attachments", "1", "a.txt") +
                                      Part("attachments", "2", "b.txt") + Part("attachments", "3", "c.txt") + End());
  // The Result itself is a success: a forwarding failure comes back as a typed 502 answer inside
  // it, not as a failed Result.
  ASSERT_TRUE(r);
  const auto* failed = std::get_if<api::AddReviewJSONErrorResponse>(&*r);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->status, 502);
  // The number is the zero-based index in the file list. A failure of the first file would carry
  // no "attachment" prefix, because it is sent outside the loop.
  EXPECT_TRUE(failed->error.starts_with("attachment 2: telegram api status 400: ")) << failed->error;
  EXPECT_EQ(Count("SELECT COUNT(*) FROM reviews"), 1);

  // A transport failure names the address with the token redacted.
  std::string closed = "http://127.0.0.1:1";
  // Relies on nothing listening on port 1 of the loopback address, so the connection fails at once
  // and curl's own error text is used.
  auto down = Post(Bot(closed), Part("rate", "FAIR") + Part("comment", "c") + End());
  ASSERT_TRUE(down);
  const auto* e = std::get_if<api::AddReviewJSONErrorResponse>(&*down);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e->error.find(closed + "/bot<redacted>/sendMessage"), std::string::npos) << e->error;
  EXPECT_EQ(e->error.find(kToken), std::string::npos);
  EXPECT_TRUE(sink_->Has("telegram send review failed"));
  ExpectNoTokenLogged();

  // Switched off: stored, answered 200, nothing sent.
  size_t before = fake.Calls().size();
  // This client is given the address of the running fake, so a message sent by mistake would show
  // up in the call count.
  ASSERT_TRUE(std::holds_alternative<api::AddReview200JSONResponse>(
      *Post(Bot(fake.Base(), false), Part("rate", "GOOD") + Part("comment", "c") + End())));
  EXPECT_EQ(fake.Calls().size(), before);
  EXPECT_TRUE(sink_->Has("telegram bot disabled, skip feedback send"));
}

TEST_F(ReviewsTest, FormRulesAnswer400) {
  // `want` is the whole error message, compared for equality.
  struct Case {
    std::string body, want;
  } cases[] = {
      {Part("rate", "GREAT") + Part("comment", "c") + End(), "invalid rate"},
      {Part("rate", "GOOD") + Part("comment", "   ") + End(), "comment is required"},
      {Part("rate", "GOOD") + Part("comment", "c") + Part("attachments", "", "empty.png") + End(),
       "file empty.png is empty"},
      {"garbage", "invalid multipart payload"},
      {Part("rate", "GOOD") + "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"comment\"\r\n\r\nno end",
       "invalid multipart payload"},
  };
  for (const auto& tc : cases) {
    // Switching the bot off stops only the sending; the handler still runs ValidateAddReview on
    // the files.
    auto r = Post(Bot("http://127.0.0.1:1", false), tc.body);
    ASSERT_FALSE(r) << tc.want;
    // Refused forms are failed Results carrying an HTTPError, unlike the 502 above, which is a
    // typed answer.
    const http::HTTPError* e = http::AsHTTPError(r.error());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->status, 400);
    EXPECT_EQ(http::HTTPErrorMessage(*e), tc.want);
  }
  // The form, rate, comment and file checks come before the insert, so a refused form leaves no
  // row.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM reviews"), 0);
}

// A file over its limit is refused when its limit is reached: the reader
// never looks for the end of the part, which here does not even exist.
TEST_F(ReviewsTest, OverSizeFileIsRefusedBeforeItIsReadWhole) {
  // `size` is one byte over the limit of the kind, so size - 1 below is the largest file that is
  // taken.
  struct Case {
    std::string name;
    uint64_t size;
    std::string want;
  } cases[] = {
      {"big.png", kImageLimit + 1, "file big.png must be less than 8294400 bytes"},
      {"clip.MP4", kVideoLimit + 1, "file clip.MP4 must be less than 53913600 bytes"},
  };
  for (const auto& tc : cases) {
    // Ends right after the headers of the file part, so the same start serves both the endless and
    // the well-formed body.
    std::string head = Part("rate", "GOOD") + Part("comment", "c") + "--" + kBoundary +
                       "\r\nContent-Disposition: form-data; name=\"attachments\"; filename=\"" + tc.name + "\"\r\n\r\n";
    // The part's data runs on without a closing boundary.
    std::string body = head + std::string(tc.size + 4096, 'x');
    // Calls the reader directly, since only its answer matters here. If it looked for the boundary
    // first, the error would be about a malformed form instead of the size.
    auto form = ReadReviewForm(body, kBoundary);
    ASSERT_FALSE(form);
    EXPECT_EQ(form.error().message(), tc.want);
    // At exactly the limit the file is taken.
    std::string fits = head + std::string(tc.size - 1, 'x') + "\r\n" + End();
    auto ok = ReadReviewForm(fits, kBoundary);
    ASSERT_TRUE(ok) << ok.error().message();
    // The stored data ends before the CRLF that precedes the boundary; counting those two bytes
    // would give size + 1.
    EXPECT_EQ(ok->attachments.at(0).Data.size(), tc.size - 1);
  }
  // A document has no limit of its own.
  auto doc = ReadReviewForm(Part("attachments", std::string(20 << 20, 'd'), "notes") + End(), kBoundary);
  // The file is 20 << 20 = 20971520 bytes, well over the image limit. The form has no rate or
  // comment either: the reader accepts that, and the handler is what requires them.
  ASSERT_TRUE(doc);
  EXPECT_EQ(KindOf("notes"), FileKind::kDocument);
  // The dot belongs to the directory, so "c" has no extension and counts as a document.
  EXPECT_EQ(KindOf("a.b/c"), FileKind::kDocument);
  EXPECT_EQ(KindOf("x.JPEG"), FileKind::kImage);

  // Text fields are small.
  auto huge =
      ReadReviewForm("--" + std::string(kBoundary) + "\r\nContent-Disposition: form-data; name=\"comment\"\r\n\r\n" +
                         std::string(kFieldLimit + 10, 'c'),
                     kBoundary);
  // The field is ten bytes over kFieldLimit and has no closing boundary.
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(), "failed to read multipart field");
}

// Checks the two text functions of the client on their own, without sending anything.
TEST_F(ReviewsTest, RedactionAndMessage) {
  auto bot = Bot("https://api.example.test");
  EXPECT_EQ(bot->Redact(std::string("Post \"https://api.example.test/bot") + kToken + "/sendMessage\": refused"),
            "Post \"https://api.example.test/bot<redacted>/sendMessage\": refused");
  // With no "/" after the token, redaction runs to the end of the text.
  EXPECT_EQ(bot->Redact(std::string("https://api.example.test/bot") + kToken),
            "https://api.example.test/bot<redacted>");
  // "VARY_POOR" is the spelling that ValidRate accepts and RateText translates. The empty company
  // must leave its line in place with nothing after the label.
  api::ReviewDto r{.author = "u<1>", .comment = "hi", .company = "", .rate = api::Rate("VARY_POOR")};
  r.creationDate = *json::Time::Parse("2024-05-01T10:07:00Z");
  std::string m = bot->FormatReviewMessage(r);
  EXPECT_TRUE(m.starts_with("\U0001F4DD <b>Получен отзыв</b>\n\n<b>Клиент:</b> \n")) << m;
  EXPECT_NE(m.find("<code>u&lt;1&gt;</code>"), std::string::npos);
  EXPECT_NE(m.find("<b>Оценка:</b> Очень плохо"), std::string::npos);
  // Only the date is compared, because the time is printed in the machine's local zone. 10:07 UTC
  // is still 1 May from UTC-10 (00:07) to UTC+13 (23:07); zones beyond that would print another
  // day.
  EXPECT_NE(m.find("\U0001F5D3 01.05.2024 "), std::string::npos) << m;
}

// Over the generated route and the central error handler: the answers as
// the web interface reads them.
TEST_F(ReviewsTest, RouteAnswers) {
  http::Router router;
  api::RegisterReviewsRoutes(router, std::make_shared<Handler>(reviews_, Bot("http://127.0.0.1:1"), logger_));
  http::Pipeline pipeline(router, {}, http::CentralErrorHandler);
  // Sends one request through the whole pipeline and hands back the finished exchange. Here the
  // boundary has to be found in the Content-Type header, whereas Post passes it in directly.
  auto post = [&](std::string body) {
    http::ExchangeBuilder b(Me());
    b.request().set_method("POST");
    b.request().set_target("/core/reviews");
    b.request().mutable_headers().Set("Content-Type", std::string("multipart/form-data; boundary=") + kBoundary);
    b.request().set_body(std::move(body));
    http::Dispatch(pipeline, b);
    return b.Release();
  };
  auto bad = post(Part("rate", "GREAT") + Part("comment", "c") + End());
  // The handler's HTTPError becomes a JSON body in the central error handler.
  EXPECT_EQ(bad->response().status(), 400);
  EXPECT_NE(bad->response().body().find(R"({"error":"invalid rate"})"), std::string::npos) << bad->response().body();

  // A valid review with an unreachable bot: stored first, then answered 502.
  auto down = post(Part("rate", "GOOD") + Part("comment", "c") + End());
  EXPECT_EQ(down->response().status(), 502);
  EXPECT_EQ(down->response().headers().Get("Content-Type"), "application/json; charset=UTF-8");
  EXPECT_TRUE(down->response().body().starts_with(
      R"({"error":"Post \"http://127.0.0.1:1/bot\u003credacted\u003e/sendMessage\": )"))
      << down->response().body();
  EXPECT_EQ(down->response().body().find(kToken), std::string::npos);
  // The one row is from the second request; the first was refused before the insert.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM reviews"), 1);
  ExpectNoTokenLogged();
}

}  // namespace
}  // namespace zevu::core::reviews

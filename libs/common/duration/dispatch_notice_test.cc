/*
 * Runs NotifyMessageDispatchResult against in-memory fakes and checks what reaches the user and
 * what reaches the log. The fixture's Notify puts a login into the context, FakeUsers reads it
 * back into a user, and FakeSender records each notification it accepts. Both fakes can be
 * switched to return an error or to throw, and CaptureSink keeps the warnings that follow.
 */
#include "libs/common/duration/dispatch_notice.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

namespace zevu::duration {
namespace {

struct FakeUser {
  int64_t id = 0;
  std::string login;
};

// Notify stores the login under this key and FakeUsers reads it with the same key, which is how a
// test sees that the context was passed on.
const ContextKey<std::string> kLoginKey{"login"};

class FakeUsers : public notificationUserGetter<FakeUser> {
 public:
  enum class Mode { kOk, kError, kThrow };
  Mode mode = Mode::kOk;
  int calls = 0;

  Result<FakeUser> GetUser(const Context& ctx) override {
    // Counted before the mode is looked at, so a failing or throwing call counts too.
    ++calls;
    if (mode == Mode::kThrow) throw std::runtime_error("user store gone");
    if (mode == Mode::kError) return Fail("user not found");
    const std::string* login = ctx.Value(kLoginKey);
    // A context without the login still resolves, to a user with an empty login.
    return FakeUser{7, login != nullptr ? *login : ""};
  }
};

// One accepted notification. The sender and sub-type arrive as views and are kept as owned
// strings, so they stay valid after the call.
struct Sent {
  std::optional<std::string> sender;
  FakeUser user;
  std::string sub_type;
  std::vector<std::string> args;
};

class FakeSender : public notificationSender<FakeUser> {
 public:
  enum class Mode { kOk, kError, kThrow };
  Mode mode = Mode::kOk;
  std::vector<Sent> sent;

  Status SendNotification(const Context& ctx, std::optional<std::string_view> sender,
                          const FakeUser& user, std::string_view sub_type,
                          const std::vector<std::string>& args) override {
    // Throws a plain C string, not a std::exception, so that PanicError's handler for const char*
    // is run; FakeUsers covers the std::exception one.
    if (mode == Mode::kThrow) throw "socket closed";
    if (mode == Mode::kError) return Fail("Message args keys size not equal values size");
    sent.push_back({sender ? std::optional<std::string>(*sender) : std::nullopt, user,
                    std::string(sub_type), args});
    return {};
  }
};

// Keeps each written entry in memory and filters nothing by level, so an empty list means that no
// entry reached the sink.
class CaptureSink : public log::Sink {
 public:
  struct Entry {
    log::Level level;
    std::string msg;
    std::vector<log::Field> fields;
    // Returns the field's value in JSON form, so a text comes with its quotes: "\"orders\"" and
    // not "orders". A key that is absent gives "<missing>", which has no quotes and so differs
    // from a JSON text.
    std::string Field(std::string_view key) const {
      for (const auto& f : fields)
        if (f.key == key) return f.json;
      return "<missing>";
    }
  };
  std::vector<Entry> entries;
  bool Enabled(log::Level) const override { return true; }
  void Write(log::Level level, std::string_view msg, const std::vector<log::Field>& fields,
             const std::source_location&) override {
    entries.push_back({level, std::string(msg), fields});
  }
  void Flush() override {}
};

// GoogleTest builds a new fixture for each test, so call counts and recorded entries start empty;
// within one test they add up over the Notify calls.
class DispatchNoticeTest : public ::testing::Test {
 protected:
  void Notify(int64_t count, std::optional<Error> err = std::nullopt, bool with_logger = true) {
    Context ctx = Context::Background().WithValue(kLoginKey, std::string("zevu-user"));
    NotifyMessageDispatchResult<FakeUser>(ctx, &users_, &sender_, with_logger ? &logger_ : nullptr,
                                          "local-kafka", "orders", count, err);
  }

  FakeUsers users_;
  FakeSender sender_;
  // Must be declared before logger_, whose initializer reads it: members are initialized in the
  // order of declaration.
  std::shared_ptr<CaptureSink> sink_ = std::make_shared<CaptureSink>();
  log::Logger logger_{sink_};
};

TEST_F(DispatchNoticeTest, SentAfterRepeatedSend) {
  Notify(5);
  ASSERT_EQ(sender_.sent.size(), 1u);
  const Sent& s = sender_.sent[0];
  EXPECT_EQ(s.sender, std::nullopt);
  EXPECT_EQ(s.user.login, "zevu-user");  // the call's context reached GetUser
  EXPECT_EQ(s.sub_type, "MESSAGES_SENT");
  EXPECT_EQ(s.args, (std::vector<std::string>{"local-kafka", "5", "orders"}));
  EXPECT_TRUE(sink_->entries.empty());
}

TEST_F(DispatchNoticeTest, FailedSendCarriesTheErrorText) {
  // Wrap puts its text in front of the cause, and the user gets the joined message as the second
  // argument.
  Notify(3, Wrap("failed to produce", Error("broker down")));
  ASSERT_EQ(sender_.sent.size(), 1u);
  EXPECT_EQ(sender_.sent[0].sub_type, "MESSAGES_FAILED");
  EXPECT_EQ(sender_.sent[0].args,
            (std::vector<std::string>{"local-kafka", "failed to produce: broker down", "orders"}));
}

TEST_F(DispatchNoticeTest, SingleSendsAreNotReported) {
  for (int64_t count : {1, 0, -4}) Notify(count);
  Notify(1, Error("broker down"));
  EXPECT_TRUE(sender_.sent.empty());
  // The count is checked before the user is looked up, so even the call with a send error leaves
  // the user service untouched.
  EXPECT_EQ(users_.calls, 0);
}

TEST_F(DispatchNoticeTest, MissingServicesDoNothing) {
  Context ctx = Context::Background();
  // The user type is spelled out because it cannot be deduced from a nullptr argument.
  NotifyMessageDispatchResult<FakeUser>(ctx, nullptr, &sender_, &logger_, "b", "p", 5, std::nullopt);
  NotifyMessageDispatchResult<FakeUser>(ctx, &users_, nullptr, &logger_, "b", "p", 5, std::nullopt);
  EXPECT_EQ(users_.calls, 0);
  EXPECT_TRUE(sender_.sent.empty());
  EXPECT_TRUE(sink_->entries.empty());
}

TEST_F(DispatchNoticeTest, ProblemsBecomeWarnings) {
  // One failing step and the single warning it must lead to. In the first two cases the sender's
  // mode plays no part, since an unresolved user ends the call before anything is sent.
  struct Case {
    FakeUsers::Mode user_mode;
    FakeSender::Mode send_mode;
    const char* msg;
    const char* error_json;
    bool has_broker_fields;
  } cases[] = {
      {FakeUsers::Mode::kError, FakeSender::Mode::kOk,
       "message notification skipped: cannot resolve user", "\"user not found\"", false},
      {FakeUsers::Mode::kThrow, FakeSender::Mode::kOk,
       "message notification skipped: cannot resolve user",
       "\"panic while resolving notification user: user store gone\"", false},
      {FakeUsers::Mode::kOk, FakeSender::Mode::kError, "failed to send message notification",
       "\"Message args keys size not equal values size\"", true},
      {FakeUsers::Mode::kOk, FakeSender::Mode::kThrow, "failed to send message notification",
       "\"panic while sending notification: socket closed\"", true},
  };
  for (const Case& c : cases) {
    // The fixture is shared by all cases, so earlier warnings are removed to let the count below
    // start from zero.
    sink_->entries.clear();
    users_.mode = c.user_mode;
    sender_.mode = c.send_mode;
    Notify(5);
    ASSERT_EQ(sink_->entries.size(), 1u) << c.error_json;
    const auto& e = sink_->entries[0];
    EXPECT_EQ(e.level, log::Level::kWarn);
    EXPECT_EQ(e.msg, c.msg);
    EXPECT_EQ(e.Field("error"), c.error_json);
    // The warning about an unresolved user carries only the error; broker and path are logged when
    // the sending fails.
    if (c.has_broker_fields) {
      EXPECT_EQ(e.Field("broker"), "\"local-kafka\"");
      EXPECT_EQ(e.Field("path"), "\"orders\"");
    }
    // Without a logger the same problems pass silently.
    Notify(5, std::nullopt, /*with_logger=*/false);
    // Still the one entry from the first call: the second had no logger to write to.
    EXPECT_EQ(sink_->entries.size(), 1u);
  }
  EXPECT_TRUE(sender_.sent.empty());
}

}  // namespace
}  // namespace zevu::duration

// The channel service and the hub records over a scripted client: what a
// real server does not easily show (unreadable counters, a refused MGET,
// the pattern sent for a search, repeats that stop with their broker,
// subscriber-mode replies that are not messages).
#include "libs/brokers/redis/channels.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "libs/brokers/redis/channel_hub.h"
#include "libs/brokers/redis/errors.h"
#include "libs/brokers/repeat/repeat.h"
#include "libs/core/favorite/service.h"
#include "libs/store/db.h"
#include "libs/store/migrate/migrate.h"
#include "libs/store/repository/settings.h"
#include "tests/support/wait.h"

// The helpers of each test file live in a namespace of their own: the
// family's test sources share one program and one unity batch.
namespace zevu::redis::channels_test {
namespace {

using namespace std::chrono_literals;

// Tests build replies in their parsed form, so nothing here passes through the wire encoding or
// the parser.
Reply Bulk(std::string s) { return Reply{.kind = Reply::Kind::kBulk, .text = std::move(s)}; }
Reply Int(int64_t n) { return Reply{.kind = Reply::Kind::kInteger, .integer = n}; }
Reply Nil() { return Reply{.kind = Reply::Kind::kNil}; }
Reply Array(std::vector<Reply> e) { return Reply{.kind = Reply::Kind::kArray, .elements = std::move(e)}; }

// Every client of the test talks to this one scripted server.
struct Script {
  // Held during each Do, Receive, Close and Count, because the runner publishes from other threads
  // while a test counts. It is not recursive, and `answer` runs under it, so a script must not
  // call Count.
  std::mutex mu;
  std::vector<std::vector<std::string>> commands;
  // Must be set before the first command of a test, since calling an empty std::function throws.
  std::function<Result<Reply>(const std::vector<std::string>&)> answer;
  std::deque<Result<Reply>> pushed;  // what Receive hands out
  int closed = 0;
  // Compares the first word only, so PUBSUB CHANNELS and PUBSUB NUMSUB would both count as PUBSUB.
  size_t Count(std::string_view command) {
    std::lock_guard lock(mu);
    size_t n = 0;
    for (const auto& c : commands) n += c[0] == command ? 1 : 0;
    return n;
  }
};

// Holds no state of its own: several clients made by the factory record into, and read from, the
// same script.
class ScriptedClient final : public Client {
 public:
  explicit ScriptedClient(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  Result<Reply> Do(const Context&, const std::vector<std::string>& args) override {
    std::lock_guard lock(s_->mu);
    // Recorded before the answer is known, so a command that is refused or fails still shows up in
    // Count.
    s_->commands.push_back(args);
    return s_->answer(args);
  }
  Result<Reply> Receive(const Context&) override {
    std::lock_guard lock(s_->mu);
    // Once the pushed replies run out, the client acts as if the peer had closed the connection,
    // with the text and the error kind the real client gives for that.
    if (s_->pushed.empty()) return Fail(Error("redis read: End of file", Error(kErrConnection)));
    auto r = std::move(s_->pushed.front());
    s_->pushed.pop_front();
    return r;
  }
  void Close() override {
    std::lock_guard lock(s_->mu);
    ++s_->closed;
  }

 private:
  std::shared_ptr<Script> s_;
};

RedisBroker Broker(std::string name) {
  RedisBroker b;
  b.Name = std::move(name);
  b.Type = store::model::BrokerType("REDIS");
  b.Enabled = b.Verified = true;
  b.Url = "127.0.0.1:6379";
  return b;
}

struct ChannelsTest : ::testing::Test {
  std::shared_ptr<Script> script = std::make_shared<Script>();
  // Ignores the options, so the broker's Url is never dialled. The lambda copies `script` when the
  // fixture is built, so `script` has to be declared before it.
  ClientFactory factory = [s = script](const ClientOptions&) { return std::make_shared<ScriptedClient>(s); };
  std::shared_ptr<Service> service = std::make_shared<Service>(
      NewRedisBrokerStorage(), factory, [] { return true; }, log::Logger());
  store::DB db = *store::DB::Open("sqlite", ":memory:");
  std::shared_ptr<core::favorite::Service> favorites;
  // The repeated publishes' runner, supervised as the wiring does.
  std::shared_ptr<repeat::Runner> runner = NewChannelPublishRunner(log::Logger());
  Context running = Context::Background().WithCancel();
  std::thread supervisor;
  std::unique_ptr<ChannelService> channels;

  // Gives each test a migrated in-memory database, a running runner and one broker named b1. The
  // channel service is made last, since it takes the runner and the favourites.
  void SetUp() override {
    ASSERT_TRUE(store::migrate::Run(&db, log::Logger()));
    favorites = std::make_shared<core::favorite::Service>(store::repository::FavoritesRepository(db), log::Logger());
    // The loop after this waits until the runner reports that it is running, so that the first
    // repeat a test asks for does not race with the thread's start.
    supervisor = std::thread([this] { runner->Run(running); });
    while (!runner->Running()) std::this_thread::yield();
    channels = std::make_unique<ChannelService>(service, factory, favorites, log::Logger(), runner);
    service->storage()->UpdateBrokers({Broker("b1")});
  }
  // The backend's shut-down: every repeat ends and is joined.
  void StopPublishes() {
    running.Cancel();
    // The joinable check lets a test stop the publishes itself and TearDown do it again. It also
    // covers a SetUp that ended before the thread was started.
    if (supervisor.joinable()) supervisor.join();
  }
  void TearDown() override {
    // Comes first so that the runner's thread is joined before the channel service and the
    // database go away.
    StopPublishes();
    channels.reset();
    (void)db.Close();
  }
};

TEST(EscapePattern, GlobCharactersMatchThemselves) {
  struct Case {
    std::string in, out;
  };
  // The doubled backslashes are C++ escapes: `a*b` is expected to become the four characters a,
  // backslash, star, b. A backslash must be escaped too, or it would escape the character after
  // it.
  for (const auto& c : std::vector<Case>{{"", ""},
                                         {"news", "news"},
                                         {"a*b", "a\\*b"},
                                         {"?", "\\?"},
                                         {"[abc]", "\\[abc\\]"},
                                         {"back\\slash", "back\\\\slash"}}) {
    EXPECT_EQ(EscapePattern(c.in), c.out) << c.in;
  }
}

TEST_F(ChannelsTest, ListsChannelsWithCountsAndFavourites) {
  script->answer = [](const std::vector<std::string>& a) -> Result<Reply> {
    // The names come back unsorted on purpose, so that the order of the result shows the service's
    // own sorting.
    if (a[0] == "PUBSUB" && a[1] == "CHANNELS") return Array({Bulk("zeta"), Bulk("alpha"), Bulk("mid")});
    // NUMSUB answers with one flat array of name and count in turn, not with an array of pairs.
    if (a[0] == "PUBSUB" && a[1] == "NUMSUB") {
      return Array({Bulk("zeta"), Int(2), Bulk("alpha"), Int(0), Bulk("mid"), Int(5)});
    }
    // zeta's counter is not a number, mid has none.
    if (a[0] == "MGET") return Array({Bulk("oops"), Bulk("7"), Nil()});
    return Fail(Error("ERR unknown", Error(kErrServerReply)));
  };
  ASSERT_TRUE(favorites->AddFavorite(Context::Background(),
                                     api::Favorite{.brokerName = "b1",
                                                   .brokerType = api::BrokerType(api::BrokerType::kRedis),
                                                   .resourceName = "mid",
                                                   .type = api::FavoriteType(api::FavoriteType::kChannel)}));

  // The search text is escaped and then put between two stars, so `a*[` finds names that contain
  // exactly those characters. The script ignores the pattern and returns all three names.
  auto all = channels->GetChannels(Context::Background(), "b1", "a*[", false);
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(script->commands[0], (std::vector<std::string>{"PUBSUB", "CHANNELS", "*a\\*\\[*"}));
  // Command 0 is the listing, 1 the subscriber counts and 2 this read. The keys follow the order
  // of the listing, because MGET's values are matched to channels by position.
  EXPECT_EQ(script->commands[2],
            (std::vector<std::string>{"MGET", "zevu:channel:msgcount:zeta", "zevu:channel:msgcount:alpha",
                                      "zevu:channel:msgcount:mid"}));
  ASSERT_EQ(all->size(), 3u);
  // Sorted by name, each channel must keep its own numbers: alpha was second in the listing and
  // gets the second counter, 7. The unreadable counter of zeta and the missing one of mid both
  // become 0.
  EXPECT_EQ((*all)[0],
            (api::RedisChannelDto{.isFavorite = false, .messageCount = 7, .name = "alpha", .subscriberCount = 0}));
  EXPECT_EQ((*all)[1],
            (api::RedisChannelDto{.isFavorite = true, .messageCount = 0, .name = "mid", .subscriberCount = 5}));
  EXPECT_EQ((*all)[2],
            (api::RedisChannelDto{.isFavorite = false, .messageCount = 0, .name = "zeta", .subscriberCount = 2}));

  // With the favourites flag set, only mid remains, the one channel stored as a favourite for b1.
  auto favs = channels->GetChannels(Context::Background(), "b1", "", true);
  ASSERT_TRUE(favs);
  ASSERT_EQ(favs->size(), 1u);
  EXPECT_EQ((*favs)[0].name, "mid");
}

TEST_F(ChannelsTest, ARefusedCounterReadCountsNothingAndAFailedListIsAnError) {
  bool channels_fail = false;
  // Captures by reference, so setting `channels_fail` later changes the answers without a new
  // script.
  script->answer = [&](const std::vector<std::string>& a) -> Result<Reply> {
    if (a[1] == "CHANNELS") {
      if (channels_fail) return Fail(Error("NOPERM this user has no permissions", Error(kErrServerReply)));
      return Array({Bulk("news")});
    }
    if (a[1] == "NUMSUB") return Array({Bulk("news"), Int(1)});
    // The counter read ends up here. Its refusal must cost only the message count: the channel is
    // still listed, with 0 messages and its 1 subscriber.
    return Fail(Error("WRONGTYPE", Error(kErrServerReply)));
  };
  auto list = channels->GetChannels(Context::Background(), "b1", "", false);
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].messageCount, 0);
  EXPECT_EQ((*list)[0].subscriberCount, 1);

  channels_fail = true;
  auto failed = channels->GetChannels(Context::Background(), "b1", "", false);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message().find("NOPERM"), std::string::npos);
  // A name that is not in the storage is an error that repeats the name, not an empty list.
  auto missing = channels->GetChannels(Context::Background(), "nope", "", false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "redis broker not found: nope");
}

TEST_F(ChannelsTest, PublishRefusesWhatItCannotSendBeforeSendingAnything) {
  script->answer = [](const std::vector<std::string>&) -> Result<Reply> { return Int(1); };
  struct Case {
    std::string name;
    api::RedisChannelPublishRequest req;
    std::string field;
  };
  // The first request is empty and the second is one past the largest allowed iteration, so the
  // limit itself stays valid, as the next test uses it.
  std::vector<Case> cases = {
      {"no message", {}, "message"},
      {"too many", {.message = "m", .iteration = kMaxPublishIterations + 1}, "iteration"},
  };
  for (const auto& c : cases) {
    auto r = channels->PublishMessage(Context::Background(), "b1", "news", c.req);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().Is(kErrBadPublish)) << c.name;
    // The error carries the name of the offending request field as a typed value, so a caller need
    // not parse the message.
    ASSERT_NE(r.error().Find<PublishField>(), nullptr);
    EXPECT_EQ(r.error().Find<PublishField>()->name, c.field);
  }
  EXPECT_EQ(script->Count("PUBLISH"), 0u);
}

// The first publish is made within the call and gives its result, 3 receivers. The rest run in the
// runner, where a failed publish does not end the series but the broker's removal does.
TEST_F(ChannelsTest, RepeatsGoOnPastFailuresAndStopWhenTheBrokerLeaves) {
  std::atomic<int> publishes{0};
  script->answer = [&](const std::vector<std::string>& a) -> Result<Reply> {
    if (a[0] == "PUBLISH") {
      std::this_thread::sleep_for(1ms);  // so that the broker leaves long before the last repeat
      // Every other repeated publish fails; the repeats go on.
      if (++publishes % 2 == 0) return Fail(Error("redis read: Connection reset", Error(kErrConnection)));
      return Int(3);
    }
    return Int(1);
  };
  // An interval that does not read means no pause.
  auto r = channels->PublishMessage(Context::Background(), "b1", "news",
                                    {.message = "m", .iteration = kMaxPublishIterations, .interval = "PT0.001S"});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, 3);
  // Six publishes mean that the series has already gone past several failures, since the even ones
  // fail.
  ASSERT_TRUE(test::WaitFor([&] { return publishes >= 6; }, 5s));
  EXPECT_EQ(runner->Active(), 1u);
  // Replaces the broker list with an empty one, which takes b1 away while its repeats are running.
  service->storage()->UpdateBrokers({});
  ASSERT_TRUE(test::WaitFor([&] { return runner->Active() == 0; }, 5s));
  // Read only after the runner has no active job, so the number can no longer change.
  const int stopped_at = publishes;
  EXPECT_LT(stopped_at, kMaxPublishIterations);
  // Only publishes that went through are counted.
  EXPECT_EQ(script->Count("INCR"), static_cast<size_t>((stopped_at + 1) / 2));
}

TEST_F(ChannelsTest, StopEndsRepeatsAndRefusesNewOnes) {
  script->answer = [](const std::vector<std::string>&) -> Result<Reply> { return Int(0); };
  // One publish goes out at once and the series then pauses for an hour, so it is surely still
  // active on the next line.
  ASSERT_TRUE(channels->PublishMessage(Context::Background(), "b1", "news",
                                       {.message = "m", .iteration = 50, .interval = "PT1H"}));
  EXPECT_EQ(runner->Active(), 1u);
  StopPublishes();  // does not wait for the hour
  EXPECT_EQ(runner->Active(), 0u);
  // With the runner stopped, the call still succeeds and sends its first publish, but no repeat is
  // started. That makes two PUBLISH commands in the whole test.
  ASSERT_TRUE(channels->PublishMessage(Context::Background(), "b1", "news", {.message = "m", .iteration = 2}));
  EXPECT_EQ(runner->Active(), 0u);
  EXPECT_EQ(script->Count("PUBLISH"), 2u);
}

TEST_F(ChannelsTest, AtMostSoManyRepeatsRunAndAFullRunnerRefusesBeforePublishing) {
  script->answer = [](const std::vector<std::string>&) -> Result<Reply> { return Int(0); };
  // Each call publishes once and then holds one place in the runner for an hour, which fills it
  // exactly.
  for (size_t i = 0; i < kMaxPublishRepeats; ++i) {
    ASSERT_TRUE(channels->PublishMessage(Context::Background(), "b1", "news",
                                         {.message = "m", .iteration = 3, .interval = "PT1H"}));
  }
  EXPECT_EQ(runner->Active(), kMaxPublishRepeats);
  auto refused = channels->PublishMessage(Context::Background(), "b1", "news", {.message = "m", .iteration = 2});
  ASSERT_FALSE(refused);
  // The error answers to both the runner's own kind and the request field, so a caller can tell a
  // full runner from a bad request and still point at `iteration`.
  EXPECT_TRUE(refused.error().Is(repeat::kErrTooManyJobs));
  EXPECT_EQ(refused.error().message(), "32 repeated publishes are running already, try later");
  ASSERT_NE(refused.error().Find<PublishField>(), nullptr);
  EXPECT_EQ(refused.error().Find<PublishField>()->name, "iteration");
  // The refusal comes before the first publish: the count is still one for each accepted series.
  EXPECT_EQ(script->Count("PUBLISH"), kMaxPublishRepeats);
  // A single publish needs no place.
  ASSERT_TRUE(channels->PublishMessage(Context::Background(), "b1", "news", {.message = "m"}));
  EXPECT_EQ(script->Count("PUBLISH"), kMaxPublishRepeats + 1);

  // Without a runner a repeat is refused, a single publish is not.
  ChannelService alone(service, factory, favorites, log::Logger());
  // The missing runner is reported as a bad publish, not as too many jobs, since waiting would not
  // help.
  auto none = alone.PublishMessage(Context::Background(), "b1", "news", {.message = "m", .iteration = 2});
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(kErrBadPublish));
  EXPECT_TRUE(alone.PublishMessage(Context::Background(), "b1", "news", {.message = "m"}));
}

TEST_F(ChannelsTest, ASubscriptionHandsOutMessagesOnlyAndReportsTheLostConnection) {
  // Confirms a subscription the way a server does: the kind, the name asked for and the number of
  // subscriptions.
  script->answer = [](const std::vector<std::string>& a) -> Result<Reply> {
    std::string kind = a[0] == "PSUBSCRIBE" ? "psubscribe" : "subscribe";
    return Array({Bulk(kind), Bulk(a[1]), Int(1)});
  };
  // The pong comes first to show that replies other than messages are skipped. A pmessage carries
  // the pattern before the channel, while a message has no pattern at all.
  script->pushed = {Array({Bulk("pong"), Bulk("")}), Array({Bulk("pmessage"), Bulk("n*"), Bulk("news"), Bulk("hi")}),
                    Array({Bulk("message"), Bulk("news"), Bulk("plain")})};
  // A pattern that is not empty wins over the channel name, so `ignored` must not appear in the
  // command sent.
  auto sub = channels->SubscribeToChannel(Context::Background(), "b1", "ignored", "n*");
  ASSERT_TRUE(sub) << sub.error().message();
  EXPECT_EQ(script->commands.back(), (std::vector<std::string>{"PSUBSCRIBE", "n*"}));
  auto m1 = (*sub)->Next(Context::Background());
  ASSERT_TRUE(m1);
  EXPECT_EQ(m1->channel, "news");
  EXPECT_EQ(m1->pattern, "n*");
  EXPECT_EQ(m1->payload, "hi");
  auto m2 = (*sub)->Next(Context::Background());
  ASSERT_TRUE(m2);
  EXPECT_EQ(m2->pattern, "");
  EXPECT_EQ(m2->payload, "plain");
  // The script has nothing left to push, so the read fails. The subscription puts what it was
  // subscribed to in front of the cause.
  auto lost = (*sub)->Next(Context::Background());
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().message(), "redis subscription to n* ended: redis read: End of file");
  // Destroying the subscription closes its client, and just once, although the connection was
  // already lost.
  sub->reset();
  EXPECT_EQ(script->closed, 1);

  // A refused SUBSCRIBE closes the new connection and is the caller's error.
  script->answer = [](const std::vector<std::string>&) -> Result<Reply> {
    return Fail(Error("NOPERM no permissions to access the 'x' channel", Error(kErrServerReply)));
  };
  // An empty pattern selects the plain SUBSCRIBE to `x`.
  auto refused = channels->SubscribeToChannel(Context::Background(), "b1", "x", "");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("NOPERM"), std::string::npos);
  EXPECT_EQ(script->closed, 2);
}

TEST(ChannelMessageJson, ChannelMessageInTheSubscribersForm) {
  // The 120 ms show that the fraction loses its trailing zero: .12 and not .120.
  auto at = std::chrono::sys_days{std::chrono::year{2026} / 1 / 2} + 3h + 4min + 5s + 120ms;
  EXPECT_EQ(EncodeChannelMessage({.channel = "news", .pattern = "", .payload = "<b>&"}, at),
            R"({"channel":"news","message":"\u003cb\u003e\u0026","timestamp":"2026-01-02T03:04:05.12Z"})");
  EXPECT_EQ(EncodeChannelMessage({.channel = "n1", .pattern = "n*", .payload = "x"}, at),
            R"({"channel":"n1","message":"x","timestamp":"2026-01-02T03:04:05.12Z","pattern":"n*"})");
}

}  // namespace
}  // namespace zevu::redis::channels_test

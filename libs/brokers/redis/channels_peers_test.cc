// Channels and live subscriptions of the whole application against real
// redis-servers: the channel list and publishing over HTTP, a live
// subscription over the hub's STOMP endpoint, and what a subscriber sees
// when its server is killed, its broker is disabled or its session ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "apps/zevu/testing/running_app.h"
#include "libs/brokers/redis/channels.h"
#include "libs/brokers/redis/client.h"
#include "libs/common/hub/hub_testing.h"
#include "libs/common/log/log.h"
#include "tests/peers/redis.h"
#include "tests/support/wait.h"

// The helpers of each test file live in a namespace of their own: the
// family's test sources share one program and one unity batch.
namespace zevu::redis::channels_peers_test {
namespace {

using namespace std::chrono_literals;
using hub::testing::Got;
using hub::testing::WsClient;

struct HttpReply {
  int status = 0;
  std::string body;
};

// One request on a new connection; the status and the body.
HttpReply Http(int port, std::string_view method, std::string_view path, std::string_view body = {}) {
  std::string req = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!body.empty() || method == "POST" || method == "PUT") {
    req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  req += "Connection: close\r\n\r\n";
  req += body;
  auto r = hub::testing::RawRequest(static_cast<uint16_t>(port), req);
  return {r.status, r.body};
}

store::model::Broker Row(std::string name, int port) {
  store::model::Broker b;
  b.Name = std::move(name);
  b.Type = "REDIS";
  b.Properties.map.emplace();
  b.Properties.Set("url", "127.0.0.1:" + std::to_string(port));
  b.Enabled = true;
  return b;
}

// The application over a fresh store with one broker per server given.
class App {
 public:
  explicit App(const std::vector<std::pair<std::string, int>>& brokers) {
    test::AppOptions options{.settings = {{"redis.clientCacheEnabled", "true"}}};
    for (const auto& [name, port] : brokers) options.brokers.push_back(Row(name, port));
    Status up = app_.Start(std::move(options));
    EXPECT_TRUE(up) << up.error().message();
  }
  ~App() {
    Status result = app_.Stop();
    EXPECT_TRUE(result) << result.error().message();
  }
  int port() const { return app_.port(); }
  int64_t id(const std::string& name) { return app_.id(name); }

 private:
  test::RunningApp app_{"zevu-redis-ch"};
};

// A plain connection to the server, for checks beside the application.
std::shared_ptr<Client> Direct(const peers::Redis& r) { return NewRespClient({.host = "127.0.0.1", .port = r.port}); }
int64_t NumSub(const peers::Redis& r, const std::string& channel) {
  auto reply = Direct(r)->Do(Context::Background().WithTimeout(60s), {"PUBSUB", "NUMSUB", channel});
  return reply && reply->elements.size() == 2 ? reply->elements[1].integer : -1;
}

// A STOMP session that asks for a live subscription and follows its topic.
struct Follower {
  explicit Follower(int port) : ws(static_cast<uint16_t>(port)) {
    ws.Connect();
    ws.Subscribe("/user/queue/redis-channel-response", "reply");
  }
  // The topic the application answers for `request`.
  std::string Ask(const std::string& request) {
    ws.Send("SEND", {{"destination", "/app/redis/channels"}, {"content-type", "application/json"}}, request);
    Got g = ws.Next();
    EXPECT_EQ(g.command, "MESSAGE");
    EXPECT_EQ(g.Get("destination"), "/user/queue/redis-channel-response");
    return g.body;
  }
  void Follow(const std::string& topic) { ws.Subscribe(topic, "live"); }
  WsClient ws;
};

std::string TopicOf(const std::string& reply) {
  const std::string key = "{\"topic\":\"";
  if (!reply.starts_with(key)) return "";
  return reply.substr(key.size(), reply.size() - key.size() - 2);
}

TEST(RedisChannels, ListedCountedAndPublishedOverHttp) {
  peers::Redis redis = peers::StartRedis();
  App app({{"cache", redis.port}});

  auto empty = Http(app.port(), "GET", "/core/redis/channels/cache");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "{\"items\":[],\"pageCount\":1}\n");

  // A subscriber of our own on "news" and one on "n*x" (a name with glob
  // characters in it).
  auto sub = Direct(redis);
  ASSERT_TRUE(sub->Do(Context::Background().WithTimeout(60s), {"SUBSCRIBE", "news", "n*x"}));
  ASSERT_TRUE(test::WaitFor([&] { return NumSub(redis, "n*x") == 1; }, 60s));

  auto pub = Http(app.port(), "POST", "/core/redis/channels/cache/news", R"({"message":"hello","iteration":3})");
  EXPECT_EQ(pub.status, 200) << pub.body;
  EXPECT_EQ(pub.body, "{\"receiversCount\":1}\n");
  for (int got = 0; got < 3;) {
    auto m = sub->Receive(Context::Background().WithTimeout(60s));
    ASSERT_TRUE(m) << m.error().message();
    ASSERT_EQ(m->elements.size(), 3u);
    if (m->elements[0].text != "message") continue;  // the second confirmation
    EXPECT_EQ(m->elements[2].text, "hello");
    ++got;
  }
  auto nobody = Http(app.port(), "POST", "/core/redis/channels/cache/quiet", R"({"message":"x"})");
  EXPECT_EQ(nobody.body, "{\"receiversCount\":0}\n");

  // "quiet" has no subscriber, so it is no active channel. The count of
  // "news" is raised after each publish returns, which may be after our
  // subscriber has read the message: wait for it.
  const std::string listed =
      "{\"items\":[{\"isFavorite\":false,\"messageCount\":0,\"name\":\"n*x\",\"subscriberCount\":1},"
      "{\"isFavorite\":false,\"messageCount\":3,\"name\":\"news\",\"subscriberCount\":1}],\"pageCount\":1}\n";
  HttpReply all;
  EXPECT_TRUE(test::WaitFor(
      [&] {
        all = Http(app.port(), "GET", "/core/redis/channels/cache");
        return all.body == listed;
      },
      60s, 50ms))
      << all.body;
  // The search is looked for as written: "*" in it is no wildcard.
  auto star = Http(app.port(), "GET", "/core/redis/channels/cache?search=*");
  EXPECT_EQ(star.body,
            "{\"items\":[{\"isFavorite\":false,\"messageCount\":0,\"name\":\"n*x\",\"subscriberCount\":1}],"
            "\"pageCount\":1}\n");
  auto paged = Http(app.port(), "GET", "/core/redis/channels/cache?perPage=1&page=2");
  EXPECT_NE(paged.body.find("\"name\":\"news\""), std::string::npos) << paged.body;
  EXPECT_NE(paged.body.find("\"pageCount\":2"), std::string::npos) << paged.body;

  auto count = Http(app.port(), "GET", "/core/redis/channels/cache/news");
  EXPECT_EQ(count.status, 200);
  EXPECT_EQ(count.body, "{\"channelName\":\"news\",\"subscriberCount\":1}\n");

  // A broker that is not known is answered as by the family's other
  // operations; the other errors of these operations carry their own text.
  for (const char* path : {"/core/redis/channels/nope/news", "/core/redis/channels/nope"}) {
    auto missing = Http(app.port(), "GET", path);
    EXPECT_EQ(missing.status, 404) << path;
    EXPECT_NE(missing.body.find("\"code\":\"BROKER_NOT_FOUND\""), std::string::npos) << missing.body;
  }
  auto missing = Http(app.port(), "POST", "/core/redis/channels/nope/news", R"({"message":"m"})");
  EXPECT_EQ(missing.status, 404) << missing.body;
  auto no_message = Http(app.port(), "POST", "/core/redis/channels/cache/news", "{}");
  EXPECT_EQ(no_message.status, 400) << no_message.body;
  EXPECT_NE(no_message.body.find("message is required"), std::string::npos) << no_message.body;
}

TEST(RedisChannels, ALiveSubscriptionOverStompFollowsAChannelOrAPattern) {
  peers::Redis redis = peers::StartRedis();
  App app({{"cache", redis.port}});

  {
    Follower f(app.port());
    std::string topic = TopicOf(f.Ask(R"({"brokerName":"cache","channelName":"live"})"));
    EXPECT_EQ(topic, "/user/queue/redis-channel-messages/cache/live");
    f.Follow(topic);
    ASSERT_TRUE(test::WaitFor([&] { return NumSub(redis, "live") == 1; }, 60s));
    auto pub = Http(app.port(), "POST", "/core/redis/channels/cache/live", R"({"message":"<hi>"})");
    EXPECT_EQ(pub.body, "{\"receiversCount\":1}\n");
    Got m = f.ws.Next();
    ASSERT_EQ(m.command, "MESSAGE");
    EXPECT_EQ(m.Get("destination"), topic);
    EXPECT_EQ(m.Get("content-type"), "application/json");
    EXPECT_TRUE(m.body.starts_with(R"({"channel":"live","message":"\u003chi\u003e","timestamp":")")) << m.body;
    EXPECT_TRUE(m.body.ends_with("Z\"}")) << m.body;

    // A pattern wins over a channel; each message names its own channel.
    std::string ptopic = TopicOf(f.Ask(R"({"brokerName":"cache","channelName":"live","pattern":"li*"})"));
    EXPECT_EQ(ptopic, "/user/queue/redis-channel-messages/cache/li*");
    f.ws.Subscribe(ptopic, "pattern");
    ASSERT_TRUE(test::WaitFor(
        [&] {
          auto r = Direct(redis)->Do(Context::Background().WithTimeout(60s), {"PUBSUB", "NUMPAT"});
          return r && r->integer == 1;
        },
        60s));
    ASSERT_TRUE(Direct(redis)->Do(Context::Background().WithTimeout(60s), {"PUBLISH", "lime", "green"}));
    Got pm = f.ws.Next();
    ASSERT_EQ(pm.command, "MESSAGE");
    EXPECT_EQ(pm.Get("destination"), ptopic);
    EXPECT_NE(pm.body.find(R"("channel":"lime","message":"green")"), std::string::npos) << pm.body;
    EXPECT_NE(pm.body.find(R"("pattern":"li*")"), std::string::npos) << pm.body;

    // A body that is no JSON is answered with the decoder's text.
    std::string bad = f.Ask("not json");
    EXPECT_TRUE(bad.starts_with(R"({"error":{"message":")")) << bad;
  }
  // The session ended: its subscriptions, and their connections, with it.
  EXPECT_TRUE(test::WaitFor([&] { return NumSub(redis, "live") == 0; }, 60s))
      << "a live subscription outlived its session";
  EXPECT_TRUE(test::WaitFor(
      [&] {
        auto r = Direct(redis)->Do(Context::Background().WithTimeout(60s), {"PUBSUB", "NUMPAT"});
        return r && r->integer == 0;
      },
      60s));

  // Without a subscription to the reply destination the request fails.
  WsClient lone(static_cast<uint16_t>(app.port()));
  lone.Connect();
  lone.Send("SEND", {{"destination", "/app/redis/channels"}}, R"({"brokerName":"cache","channelName":"x"})");
  Got err = lone.Next();
  EXPECT_EQ(err.command, "ERROR");
  EXPECT_NE(err.Get("message").find("no active subscription for destination"), std::string::npos);
}

// The pid of the peer's redis-server process.
int ServerPid(const peers::Redis& r) {
  for (int pid : r.Pids()) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.starts_with("redis-server")) return pid;
  }
  return -1;
}

TEST(RedisChannels, ASubscriberIsToldWhenItsServerDiesOrItsBrokerIsDisabled) {
  peers::Redis doomed = peers::StartRedis();
  peers::Redis kept = peers::StartRedis();
  App app({{"doomed", doomed.port}, {"kept", kept.port}});

  Follower f(app.port());
  std::string topic = TopicOf(f.Ask(R"({"brokerName":"doomed","channelName":"c"})"));
  f.Follow(topic);
  ASSERT_TRUE(test::WaitFor([&] { return NumSub(doomed, "c") == 1; }, 60s));
  std::string ktopic = TopicOf(f.Ask(R"({"brokerName":"kept","channelName":"c"})"));
  f.ws.Subscribe(ktopic, "kept");
  ASSERT_TRUE(test::WaitFor([&] { return NumSub(kept, "c") == 1; }, 60s));

  const int pid = ServerPid(doomed);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  const auto killed = std::chrono::steady_clock::now();
  Got ev = f.ws.Next();
  ASSERT_EQ(ev.command, "MESSAGE");
  // Told as the connection ends (a bound for a slow machine, not a speed).
  EXPECT_LT(std::chrono::steady_clock::now() - killed, 30s);
  EXPECT_EQ(ev.Get("destination"), topic);
  EXPECT_EQ(ev.Get("event"), "error");
  EXPECT_TRUE(ev.body.starts_with(R"({"error":{"message":"redis subscription to c ended: )")) << ev.body;

  // The backend goes on serving, the other broker's subscription too.
  auto health = Http(app.port(), "GET", "/health");
  EXPECT_EQ(health.status, 200);
  auto pub = Http(app.port(), "POST", "/core/redis/channels/kept/c", R"({"message":"still"})");
  EXPECT_EQ(pub.body, "{\"receiversCount\":1}\n");
  Got m = f.ws.Next();
  EXPECT_EQ(m.Get("destination"), ktopic);
  EXPECT_NE(m.body.find("\"message\":\"still\""), std::string::npos) << m.body;

  // Disabling a broker ends its live subscriptions, with an event.
  auto off = Http(app.port(), "PUT", "/core/brokers/management/disable/" + std::to_string(app.id("kept")));
  EXPECT_EQ(off.status, 200) << off.body;
  Got gone = f.ws.Next();
  EXPECT_EQ(gone.Get("destination"), ktopic);
  EXPECT_EQ(gone.Get("event"), "error");
  EXPECT_NE(gone.body.find("broker kept is no longer available"), std::string::npos) << gone.body;
  EXPECT_TRUE(test::WaitFor([&] { return NumSub(kept, "c") == 0; }, 60s));
}

TEST(RedisChannels, ALiveSubscriptionKeepsTls) {
  peers::Redis redis = peers::StartRedis({.tls = true});
  auto service = std::make_shared<Service>(
      NewRedisBrokerStorage(), NewRespClient, [] { return false; }, log::Logger());
  RedisBroker b;
  b.Name = "secure";
  b.Url = "rediss://127.0.0.1:" + std::to_string(redis.tls_port);
  service->storage()->UpdateBrokers({b});
  // The test CA is trusted by the subscription's own client.
  ChannelService channels(
      service,
      [ca = redis.tls.ca_file](ClientOptions o) {
        o.ca_file = ca;
        return NewRespClient(o);
      },
      nullptr, log::Logger());
  auto sub = channels.SubscribeToChannel(Context::Background(), "secure", "s", "");
  ASSERT_TRUE(sub) << sub.error().message();
  ASSERT_TRUE(Direct(redis)->Do(Context::Background().WithTimeout(60s), {"PUBLISH", "s", "over tls"}));
  auto m = (*sub)->Next(Context::Background().WithTimeout(60s));
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->payload, "over tls");
  // The same server's certificate is refused by a client that does not
  // trust its CA: no plain fallback.
  ChannelService untrusting(service, NewRespClient, nullptr, log::Logger());
  auto refused = untrusting.SubscribeToChannel(Context::Background(), "secure", "s", "");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("tls handshake"), std::string::npos) << refused.error().message();
}

}  // namespace
}  // namespace zevu::redis::channels_peers_test

// The address helpers, the management client against a loopback HTTP
// server of the test's own, and the service, handler and error frame over
// fake clients.
#include "libs/brokers/rabbitmq/service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "api/gen/rabbitmq/types.h"
#include "libs/brokers/rabbitmq/client.h"
#include "libs/brokers/rabbitmq/errors.h"
#include "libs/brokers/rabbitmq/handler.h"
#include "libs/brokers/rabbitmq/test_fakes.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/errors/http_error.h"

namespace zevu::rabbitmq {
namespace {

RabbitBroker Broker(std::string name = "mq") {
  RabbitBroker b;
  b.Name = std::move(name);
  b.Scheme = "amqp";
  b.Host = "mq.local";
  b.Port = 5672;
  b.Vhost = "/";
  b.Username = "admin";
  b.Password = "pw";
  return b;
}

// ---- addresses ----

TEST(RabbitAddresses, AMQPURLEscapesWhatWouldChangeItsMeaning) {
  struct Case {
    std::string user, password, vhost, want;
  } cases[] = {
      {"admin", "pw", "/", "amqp://admin:pw@h:5672/"},
      {"admin", "pw", "/prod", "amqp://admin:pw@h:5672/prod"},
      {"admin", "pw", "//x y", "amqp://admin:pw@h:5672/%2Fx%20y"},
      // A ":" in the user name would end the user name early.
      {"dom:ain", "a@b:c/d", "/", "amqp://dom%3Aain:a@b:c%2Fd@h:5672/"},
  };
  for (const Case& c : cases) {
    ConnectionParams p{
        .scheme = "amqp", .host = "h", .port = 5672, .vhost = c.vhost, .username = c.user, .password = c.password};
    EXPECT_EQ(BuildAMQPURL(p), c.want);
  }
}

TEST(RabbitAddresses, ConnectionSettingsComeFromTheFactoryThenTheRecord) {
  RabbitBroker b = Broker();
  b.Scheme = "amqps";
  b.Port = 0;
  EXPECT_EQ(ResolveConnectionParams(b).port, 5671);
  EXPECT_TRUE(ResolveConnectionParams(b).tls);
  EXPECT_TRUE(ResolveConnectionParams(b).verify_hostname);
  EXPECT_EQ(ResolveConnectionParams(b).heartbeat_seconds, 10);

  b.ConnectionFactory = api::RabbitConnectionFactoryDto{};
  b.ConnectionFactory->host = "  edge  ";
  b.ConnectionFactory->port = 0;
  b.ConnectionFactory->virtualHost = " ";
  b.ConnectionFactory->timeouts = api::RabbitTimeoutsDto{.requestedHeartbeat = 30};
  ConnectionParams p = ResolveConnectionParams(b);
  EXPECT_EQ(p.host, "edge");
  EXPECT_EQ(p.port, 5671);
  EXPECT_EQ(p.vhost, "/");
  EXPECT_EQ(p.heartbeat_seconds, 30);

  // "hostnameVerification" false turns off the name check only; the chain
  // stays checked (the dial always verifies the peer).
  b.SecurityProperties = api::RabbitSecurityProperties{};
  b.SecurityProperties->hostnameVerification = false;
  EXPECT_FALSE(ResolveConnectionParams(b).verify_hostname);
  // No account is made up for a record without one.
  RabbitBroker bare;
  bare.Name = "bare";
  EXPECT_EQ(ResolveConnectionParams(bare).username, "");
  EXPECT_EQ(ResolveConnectionParams(bare).password, "");
  EXPECT_EQ(ResolveConnectionParams(bare).host, "localhost");
}

TEST(RabbitAddresses, ManagementURL) {
  struct Case {
    std::string plugin_url, scheme, host, want;
  } cases[] = {
      {" mq:15672 ", "amqp", "h", "http://mq:15672"},
      {"https://mq/admin", "amqp", "h", "https://mq/admin"},
      {"", "amqps", "", "https://localhost:15671"},
      {"", "amqp", "rabbit", "http://rabbit:15672"},
  };
  for (const Case& c : cases) {
    RabbitBroker b = Broker();
    b.ManagementPluginUrl = c.plugin_url;
    b.Scheme = c.scheme;
    b.Host = c.host;
    EXPECT_EQ(ManagementURL(b), c.want);
  }
}

TEST(RabbitAmqp, ARecordWithoutAccountIsRefusedBeforeAnyDial) {
  auto amqp = NewRabbitAmqp();
  ConnectionParams p = ResolveConnectionParams(RabbitBroker{});
  Status st = amqp->Check(Context::Background(), p);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "amqp dial: no user name and password are set for this broker");
}

// ---- the management client over HTTP ----

// A loopback HTTP server: answers each request with `answer`, or never
// answers when `silent`; keeps the request texts.
class TinyHttp {
 public:
  TinyHttp(std::string answer, bool silent = false) : answer_(std::move(answer)), silent_(silent) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 8);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TinyHttp() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  void Serve() {
    while (!stop_) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[4096];
      while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      {
        std::lock_guard lock(mu_);
        requests_.push_back(req);
      }
      if (silent_) {
        while (!stop_ && read(c, buf, sizeof buf) > 0) {
        }
      } else {
        std::string out =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(answer_.size()) +
            "\r\nConnection: close\r\n\r\n" + answer_;
        (void)!write(c, out.data(), out.size());
      }
      close(c);
    }
  }

  std::string answer_;
  bool silent_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> requests_;
};

TEST(RabbitManagementClient, EscapesSegmentsAndSendsCredentialsOnlyWhenSet) {
  TinyHttp http(R"([{"name":"a b","number":"3","consumer_count":3.9,"vhost":"/"}])");
  auto m = NewCurlManagement();
  auto with = m->GetChannels(Context::Background(), {.base = http.base() + "/", .user = "u", .password = "p"}, "/");
  ASSERT_TRUE(with) << with.error().message();
  ASSERT_EQ(with->size(), 1u);
  EXPECT_EQ((*with)[0].number, 3);
  EXPECT_EQ((*with)[0].consumer_count, 3);
  auto without =
      m->GetQueueBindings(Context::Background(), {.base = http.base() + "/sub", .user = "", .password = ""}, "", "q/1");
  ASSERT_TRUE(without) << without.error().message();
  auto reqs = http.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_TRUE(reqs[0].starts_with("GET /api/vhosts/%2F/channels HTTP/1.1")) << reqs[0];
  EXPECT_NE(reqs[0].find("Authorization: Basic dTpw"), std::string::npos) << reqs[0];
  EXPECT_TRUE(reqs[1].starts_with("GET /sub/api/queues/%2F/q%2F1/bindings HTTP/1.1")) << reqs[1];
  EXPECT_EQ(reqs[1].find("Authorization:"), std::string::npos) << reqs[1];
}

TEST(RabbitManagementClient, AnAnswerThatNeverComesEndsWithTheDeadline) {
  TinyHttp http("", /*silent=*/true);
  auto m = NewCurlManagement();
  auto start = std::chrono::steady_clock::now();
  auto r = m->GetOverview(Context::Background().WithTimeout(std::chrono::milliseconds(300)),
                          {.base = http.base(), .user = "u", .password = "p"});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("request failed: ")) << r.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(RabbitManagementClient, ABaseWithAPasswordNeverShowsItInAnError) {
  auto m = NewCurlManagement();
  auto r =
      m->GetOverview(Context::Background(), {.base = "http://u:topsecret@127.0.0.1:1", .user = "", .password = ""});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message().find("topsecret"), std::string::npos) << r.error().message();
}

// ---- the service over fakes ----

using fakes::FakeAmqp;
using fakes::FakeManagement;

struct Fixture {
  std::shared_ptr<FakeManagement> m = std::make_shared<FakeManagement>();
  std::shared_ptr<FakeAmqp> a = std::make_shared<FakeAmqp>();
  std::shared_ptr<Service> s =
      std::make_shared<Service>(Service::Deps{.storage = NewRabbitBrokerStorage(),
                                              .management = m,
                                              .amqp = a,
                                              .favorites = nullptr,
                                              .logger = {}});
  Fixture() { s->UpdateBrokers({Broker()}); }
};

RabbitChannel Channel(std::string name, std::string connection) {
  RabbitChannel c;
  c.name = std::move(name);
  c.connection_details = Arguments{{"name", json::Any(std::move(connection))}};
  return c;
}

TEST(RabbitChannels, TheConnectionFilterComesBeforeThePageAndPagesAreCounted) {
  Fixture f;
  for (int i = 0; i < 10; ++i) f.m->channels.push_back(Channel("other " + std::to_string(i), "other"));
  for (int i = 0; i < 5; ++i) f.m->channels.push_back(Channel("mine (" + std::to_string(i) + ")", "conn-A"));
  struct Case {
    std::optional<int64_t> page, per_page;
    std::string connection;
    size_t rows;
    int64_t pages;
  } cases[] = {
      {std::nullopt, std::nullopt, "conn-A", 5, 1},
      {1, 10, "", 10, 2},
      {0, 2, "conn-A", 2, 3},  // page 0 is page 1
      {-4, 0, "", 10, 2},      // size 0 is 10
      {3, 2, "conn-A", 1, 3},
      {9, 2, "conn-A", 0, 3},  // beyond the end: empty, the count stays
  };
  for (const Case& c : cases) {
    auto r = f.s->GetChannels(Context::Background(), "mq", {.search = {}, .page = c.page, .per_page = c.per_page},
                              false, c.connection);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->channels->size(), c.rows) << c.connection << " " << c.page.value_or(-99);
    EXPECT_EQ(r->pageCount, c.pages);
  }
}

TEST(RabbitConnections, OnlyTheBrokersVirtualHostAndPagesCounted) {
  Fixture f;
  for (int i = 0; i < 7; ++i) {
    f.m->connections.push_back(RabbitConnection{.name = "c" + std::to_string(i), .vhost = i == 6 ? "other" : "/"});
  }
  auto whole = f.s->GetConnections(Context::Background(), "mq", {}, false);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->connections->size(), 6u);
  EXPECT_EQ(whole->pageCount, 1);
  auto paged = f.s->GetConnections(Context::Background(), "mq", {.search = {}, .page = 0, .per_page = 4}, false);
  ASSERT_TRUE(paged);
  EXPECT_EQ(paged->connections->size(), 4u);
  EXPECT_EQ(paged->pageCount, 2);
  auto demo = f.s->GetConnections(Context::Background(), "not-registered", {}, true);
  ASSERT_TRUE(demo);
  EXPECT_EQ(demo->connections->size(), 6u);
  EXPECT_EQ(demo->pageCount, 1);
}

// The whole list is read only where the paged read says there is no page
// to read; a paged read that failed otherwise (a hung interface's time-out
// above all) is the answer, so a hung server costs one wait, not two.
TEST(RabbitQueues, TheWholeListIsReadOnlyWhenThePageIsUnavailable) {
  struct Case {
    const char* name;
    Error page_error;
    bool whole_list;
  } cases[] = {
      {"a page beyond the end", Error("unexpected status: 400", Error(kErrPageUnavailable)), true},
      {"an interface without paging", Error("queue list answered without pages", Error(kErrPageUnavailable)), true},
      {"a time-out", Error("request failed: no answer within 30000 ms (Operation timed out)"), false},
      {"a refused login", Error("unexpected status: 401"), false},
      {"a server failure", Error("unexpected status: 500"), false},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.m->queues["q"] = RabbitQueue{.name = "q"};
    f.m->page_error = c.page_error;
    auto r = f.s->GetQueues(Context::Background(), "mq", QueueFilter{});
    if (c.whole_list) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().message();
      EXPECT_EQ(r->queues->size(), 1u) << c.name;
      EXPECT_EQ(f.m->calls, (std::vector<std::string>{"queues page", "all queues"})) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message(), "get queues: " + c.page_error.message()) << c.name;
      EXPECT_EQ(f.m->calls, (std::vector<std::string>{"queues page"})) << c.name;
    }
  }
}

TEST(RabbitManagementClient, APageIsUnavailableOnlyBeyondTheEndOrWithoutPaging) {
  auto m = NewCurlManagement();
  TinyHttp unpaged(R"([{"name":"q"}])");
  auto whole = m->GetQueuesPage(Context::Background(), {.base = unpaged.base()}, "/", 1, 10);
  ASSERT_FALSE(whole);
  EXPECT_TRUE(whole.error().Is(kErrPageUnavailable)) << whole.error().message();
  TinyHttp paged(R"({"page_count":3,"items":[{"name":"q"}]})");
  auto page = m->GetQueuesPage(Context::Background(), {.base = paged.base()}, "/", 1, 10);
  ASSERT_TRUE(page) << page.error().message();
  EXPECT_EQ(page->page_count, 3);
  TinyHttp silent("", /*silent=*/true);
  auto hung = m->GetQueuesPage(Context::Background().WithTimeout(std::chrono::milliseconds(300)),
                               {.base = silent.base()}, "/", 1, 10);
  ASSERT_FALSE(hung);
  EXPECT_FALSE(hung.error().Is(kErrPageUnavailable)) << hung.error().message();
}

TEST(RabbitQueues, AFailedBindFailsTheCreationAndTakesTheQueueAway) {
  Fixture f;
  f.m->fail_bind = true;
  CreateQueueOptions o{.exchange = "x", .exchange_type = "DIRECT", .routing_key = "k", .request = {}};
  o.request.type = api::RabbitQueueType(api::RabbitQueueType::kQuorum);
  Status st = f.s->CreateQueue(Context::Background(), "mq", "q1", o);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "bind queue: unexpected status: 404");
  EXPECT_EQ(f.m->calls, (std::vector<std::string>{"declare exchange x", "declare queue q1 quorum", "bind q1 x",
                                                  "delete queue q1"}));
  EXPECT_FALSE(f.m->queues.contains("q1"));

  f.m->queues["q1"] = RabbitQueue{.name = "q1"};
  Status again = f.s->CreateQueue(Context::Background(), "mq", "q1", o);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(kErrQueueAlreadyExists));
}

TEST(RabbitQueues, TheFilledOptionalFieldsAndTheExtraRowsAreDeclaredAsQueueArguments) {
  struct Case {
    const char* what;
    api::RabbitCreateQueueRequest request;
    json::Any::Object arguments;
  };
  api::RabbitCreateQueueRequest classic;
  classic.type = api::RabbitQueueType(api::RabbitQueueType::kClassic);
  classic.xMessageTtl = 60000;
  classic.xOverflow = "drop-head";
  classic.xDeadLetterExchange = "";  // an empty text is not an argument
  classic.xSingleActiveConsumer = false;
  classic.xMaxLength = 5;
  classic.properties = std::map<std::string, std::map<std::string, json::Any>>{
      {"x-custom", {{"value", json::Any("one")}}},
      {"x-max-length", {{"value", json::Any(int64_t{7})}}},  // the extra row replaces the field
      {"x-queue-type", {{"value", json::Any("stream")}}},    // the type stays the chosen one
      {"x-novalue", {}}};
  api::RabbitCreateQueueRequest quorum;
  quorum.type = api::RabbitQueueType(api::RabbitQueueType::kQuorum);
  api::RabbitCreateQueueRequest stream;
  stream.type = api::RabbitQueueType(api::RabbitQueueType::kStream);
  stream.xMaxAge = "7D";
  stream.xStreamMaxSegmentSizeBytes = 1000000;
  const Case cases[] = {
      {"classic", classic,
       {{"x-message-ttl", json::Any(int64_t{60000})},
        {"x-overflow", json::Any("drop-head")},
        {"x-single-active-consumer", json::Any(false)},
        {"x-custom", json::Any("one")},
        {"x-max-length", json::Any(int64_t{7})}}},
      {"quorum with nothing optional", quorum, {}},
      {"stream", stream, {{"x-max-age", json::Any("7D")}, {"x-stream-max-segment-size-bytes", json::Any(int64_t{1000000})}}},
  };
  for (const Case& c : cases) {
    Fixture f;
    Status st = f.s->CreateQueue(Context::Background(), "mq", "q-new", CreateQueueOptions{.request = c.request});
    ASSERT_TRUE(st) << c.what << ": " << st.error().message();
    ASSERT_TRUE(f.m->declared) << c.what;
    EXPECT_EQ(f.m->declared->arguments, c.arguments) << c.what;
  }
}

TEST(RabbitConsumers, TheDemoConsumerIsAttachedOnlyWhileTheListIsRead) {
  Fixture f;
  auto r = f.s->GetConsumersByQueue(Context::Background(), "mq", "orders", true);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(f.a->calls, (std::vector<std::string>{"demo zevu-stub-consumer"}));
  EXPECT_EQ(f.m->calls, (std::vector<std::string>{"consumers"}));
}

TEST(RabbitBroker, VerifyDialsThenReadsTheOverviewAndTheReviewNeedsTheNode) {
  Fixture f;
  ASSERT_TRUE(f.s->Verify(Context::Background(), Broker()));
  EXPECT_EQ(f.a->calls, (std::vector<std::string>{"check"}));
  auto review = f.s->GetBrokerReview(Context::Background(), "mq");
  ASSERT_FALSE(review);
  EXPECT_TRUE(review.error().Is(kErrNodeNotFound));
  EXPECT_EQ(review.error().message(), "node not found: rabbit@x");
}

// ---- the error frame ----

apierror::APIError ApiOf(const Error& e) {
  const auto* http = http::AsHTTPError(e);
  EXPECT_NE(http, nullptr);
  const apierror::APIError* api = apierror::FromError(e);
  EXPECT_NE(api, nullptr);
  return *api;
}

TEST(RabbitErrors, EveryFailureGetsItsCode) {
  ErrorFrame frame{log::Logger()};
  struct Case {
    Error err;
    std::string code, message;
  } cases[] = {
      {Error(kErrQueueAlreadyExists), "RABBIT_QUEUE_ALREADY_EXISTS", "Rabbit queue already exists."},
      {Error("rabbitmq broker not found: x", Error(core::brokers::kErrStorageBrokerNotFound)), "BROKER_NOT_FOUND",
       "Broker not found"},
      {Error("node not found: rabbit@h", Error(kErrNodeNotFound)), "RABBIT_NODE_NOT_FOUND",
       "Rabbit node: rabbit@h not found"},
      {Wrap("get queues", Error("unexpected status: 404")), "RABBIT_INTERNAL_ERROR",
       "Rabbit internal error: get queues: unexpected status: 404"},
      {Wrap("failed to access management API", Error("request failed: http://u:pw@h:1/api: refused")),
       "RABBIT_INTERNAL_ERROR",
       "Rabbit internal error: failed to access management API: request failed: "
       "http://u:****@h:1/api: refused"},
  };
  for (const Case& c : cases) {
    const apierror::APIError api = ApiOf(frame.Map(c.err, {{"brokerName", "mq"}}));
    EXPECT_EQ(api.code, c.code);
    EXPECT_EQ(api.message, c.message);
  }
  EXPECT_EQ(ApiOf(ValidationError("brokerName and queueName are required")).details.size(), 0u);
  EXPECT_EQ(ApiOf(BrokerNameRequired()).status, 400);
}

TEST(RabbitErrors, PathValuesArePercentDecoded) {
  EXPECT_EQ(DecodePathParam("a%2Fb+c").value_or("?"), "a/b+c");
  EXPECT_FALSE(DecodePathParam("ends%"));
  EXPECT_FALSE(DecodePathParam("bad%zz"));
}

TEST(RabbitHandler, NamesAreCheckedBeforeTheService) {
  Fixture f;
  Handler h(Handler::Deps{.service = f.s});
  Context ctx = Context::Background();
  auto r = h.CloseRabbitConnection(ctx, {.BrokerName = "mq", .ConnectionName = ""});
  ASSERT_FALSE(r);
  EXPECT_EQ(ApiOf(r.error()).message, "Exception thrown due to validation. brokerName and connectionName are required");
  auto q = h.BindQueue(ctx, {.BrokerName = "mq", .QueueName = "q", .ExchangeName = "%", .Params = {}});
  ASSERT_FALSE(q);
  EXPECT_EQ(ApiOf(q.error()).message, "Exception thrown due to validation. exchangeName is required");
}

}  // namespace
}  // namespace zevu::rabbitmq

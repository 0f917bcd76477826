// The Artemis family through the whole backend over HTTP against a real
// ActiveMQ Artemis 2.40 broker (its own Jolokia with the access rules
// `artemis create` writes): addresses and queues through their life
// cycles, messages sent, browsed and read, the broker's clients listed and
// closed while they are connected, the overview and settings, a user with
// the read-only role, wrong credentials and an origin the broker's rules
// refuse, and a step's read of one whose listen ends with its bound. What
// zevu did is checked against what the broker itself reports through
// Jolokia; the live clients are STOMP connections of the test's own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "libs/brokers/artemis/messages.h"
#include "libs/brokers/artemis/service.h"
#include "libs/brokers/artemis/steps.h"
#include "libs/brokers/repeat/repeat.h"
#include "libs/core/steps.h"
#include "tests/peers/artemis.h"
#include "tests/support/wait.h"

namespace zevu::artemis::artemis_peers_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::Answer;

constexpr auto kLimit = 60s;

std::string Unique(const std::string& stem) {
  static std::atomic<int> n{0};
  return stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(++n);
}

store::model::Broker Row(int id, const std::string& name, const peers::Artemis& a, const std::string& user,
                         const std::string& password) {
  store::model::Broker b;
  b.ID = id;
  b.Name = name;
  b.Type = "ARTEMIS";
  b.Properties.map.emplace();
  b.Properties.Set("url", a.BrokerUrl());
  b.Properties.Set("artemis.username", user);
  b.Properties.Set("artemis.password", password);
  b.Properties.Set("artemis.management.address", "activemq.management");
  b.Enabled = true;
  return b;
}

std::vector<std::string> Names(const json& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.value("name", ""));
  return out;
}

// What the broker itself answers through Jolokia (the administrator's
// login, an admitted origin): the request's "value", null when it failed.
json Jolokia(const peers::Artemis& a, const json& request) {
  peers::RunResult r = a.Jolokia("", request.dump());
  auto nl = r.out.rfind('\n');
  if (nl == std::string::npos) return json();
  json body = json::parse(r.out.substr(0, nl), nullptr, false);
  if (!body.is_object() || body.value("status", 0) != 200) return json();
  return body["value"];
}
json BrokerExec(const peers::Artemis& a, const std::string& operation, json arguments = json::array()) {
  json v = Jolokia(a, {{"type", "exec"}, {"mbean", a.broker_mbean}, {"operation", operation}, {"arguments", arguments}});
  // The listings are JSON texts.
  if (v.is_string()) return json::parse(v.get<std::string>(), nullptr, false);
  return v;
}
// The MBean of a queue or of an address, as the broker names it.
std::string MBean(const peers::Artemis& a, const std::string& address, const std::string& queue = "") {
  std::string pattern = "org.apache.activemq.artemis:broker=*,component=addresses,address=\"" + address + "\"";
  if (!queue.empty()) pattern += ",subcomponent=queues,routing-type=*,queue=\"" + queue + "\"";
  json found = Jolokia(a, {{"type", "search"}, {"mbean", pattern}});
  return found.is_array() && found.size() == 1 ? found[0].get<std::string>() : "";
}
json Attribute(const peers::Artemis& a, const std::string& mbean, const std::string& attribute) {
  return Jolokia(a, {{"type", "read"}, {"mbean", mbean}, {"attribute", attribute}});
}

// A STOMP 1.2 client of the test's own on the broker's acceptor: one
// connection, one session; it subscribes (a consumer) and sends (a
// producer), and tells when the broker ends what it holds.
class Stomp {
 public:
  Stomp(const peers::Artemis& a, const std::string& user, const std::string& password) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(a.core_port));
    inet_pton(AF_INET, a.host.c_str(), &addr.sin_addr);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    Send("CONNECT\naccept-version:1.2\nhost:" + a.host + "\nlogin:" + user + "\npasscode:" + password + "\n\n");
    connected_ = Read(kLimit).starts_with("CONNECTED");
  }
  ~Stomp() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return connected_; }
  void Subscribe(const std::string& queue) {
    Send("SUBSCRIBE\nid:" + std::to_string(subs_++) + "\ndestination:" + queue +
         "\ndestination-type:ANYCAST\nack:client\n\n");
  }
  void SendTo(const std::string& queue, const std::string& body) {
    Send("SEND\ndestination:" + queue + "\ndestination-type:ANYCAST\nreceipt:r" + std::to_string(receipts_++) +
         "\n\n" + body);
    // Sent once the broker gives the receipt.
    while (!Read(kLimit).starts_with("RECEIPT") && open_) {
    }
  }
  // The frames the broker sent within `limit` (MESSAGE, ERROR ...), until it
  // ends the connection.
  std::string Drain(std::chrono::milliseconds limit) {
    std::string all;
    auto until = std::chrono::steady_clock::now() + limit;
    while (open_ && std::chrono::steady_clock::now() < until) all += Read(10ms);
    return all;
  }
  bool open() const { return open_; }

 private:
  void Send(const std::string& frame) {
    std::string f = frame + std::string(1, '\0');
    (void)send(fd_, f.data(), f.size(), MSG_NOSIGNAL);
  }
  // One frame, or "" when none came within `limit`.
  std::string Read(std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
      if (auto z = buf_.find('\0'); z != std::string::npos) {
        std::string frame = buf_.substr(0, z);
        buf_.erase(0, z + 1);
        while (!frame.empty() && frame.front() == '\n') frame.erase(0, 1);  // heart-beats
        if (!frame.empty()) return frame;
        continue;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left <= 0ms || !open_) return "";
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
      char chunk[4096];
      ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) {
        open_ = false;
        return "";
      }
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

  int fd_ = -1;
  bool connected_ = false;
  bool open_ = true;
  int subs_ = 0, receipts_ = 0;
  std::string buf_;
};

class ArtemisBroker : public ::testing::Test {
 protected:
  void SetUp() override {
    a_ = &peers::SharedArtemis();
    Status up = app_.Start({.brokers = {Row(1, "a1", *a_, a_->user, a_->password),
                                        Row(2, "viewed", *a_, a_->viewer, a_->viewer_password),
                                        Row(3, "wrong", *a_, a_->user, "not-" + a_->password)}});
    ASSERT_TRUE(up) << up.error().message();
  }
  Answer Do(const std::string& method, const std::string& path, const std::string& body = "") {
    return test::Call(app_.port(), method, path, body);
  }

  const peers::Artemis* a_ = nullptr;
  test::RunningApp app_{"zevu-artemis-peer"};
};

TEST_F(ArtemisBroker, AddressesThroughTheirLifeCycle) {
  const std::string orders = Unique("orders");
  EXPECT_EQ(Do("POST", "/core/artemis/addresses/a1/" + orders, R"(["ANYCAST","MULTICAST"])").status, 200);
  std::string mbean = MBean(*a_, orders);
  ASSERT_FALSE(mbean.empty());
  json types = Attribute(*a_, mbean, "RoutingTypes");
  ASSERT_TRUE(types.is_array()) << types;
  EXPECT_EQ(std::set<std::string>(types.begin(), types.end()), (std::set<std::string>{"ANYCAST", "MULTICAST"}));
  Answer dup = Do("POST", "/core/artemis/addresses/a1/" + orders, R"(["ANYCAST"])");
  EXPECT_EQ(dup.status, 409) << dup.body;
  EXPECT_EQ(dup.Json()["code"], "ADDRESS_ALREADY_EXIST");

  Answer list = Do("GET", "/core/artemis/addresses/a1?search=" + orders);
  ASSERT_EQ(list.status, 200) << list.body;
  const json listed = list.Json();
  ASSERT_EQ(listed["addresses"].size(), 1u) << list.body;
  const json& entry = listed["addresses"][0];
  EXPECT_EQ(entry["name"], orders);
  EXPECT_EQ(entry["routingTypes"], Attribute(*a_, mbean, "RoutingTypes"));
  EXPECT_EQ(entry["queueCount"], 0);
  EXPECT_EQ(entry["paused"], false);

  EXPECT_EQ(Do("PATCH", "/core/artemis/addresses/a1/" + orders + "/pause").status, 200);
  EXPECT_EQ(Attribute(*a_, mbean, "Paused"), true);
  EXPECT_EQ(Do("GET", "/core/artemis/addresses/a1?search=" + orders).Json()["addresses"][0]["paused"], true);
  EXPECT_EQ(Do("PATCH", "/core/artemis/addresses/a1/" + orders + "/resume").status, 200);
  EXPECT_EQ(Attribute(*a_, mbean, "Paused"), false);
  EXPECT_EQ(Do("PUT", "/core/artemis/addresses/a1/" + orders, R"(["ANYCAST","MULTICAST"])").status, 200);
  auto anycast = Do("GET", "/core/artemis/addresses/a1?routingTypes=ANYCAST&search=" + orders).Json();
  EXPECT_EQ(Names(anycast["addresses"]), std::vector<std::string>{orders});

  // Purged with the messages of its queue, the count as the broker gives it.
  ASSERT_EQ(Do("POST", "/core/artemis/queues/a1/" + orders + "/" + orders).status, 200);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Do("POST", "/core/artemis/messages/a1/" + orders + "/" + orders, R"({"type":"ARTEMIS","body":"m"})")
                  .status,
              200);
  }
  Answer purged = Do("DELETE", "/core/artemis/addresses/a1/" + orders + "/purge");
  EXPECT_EQ(purged.status, 200) << purged.body;
  EXPECT_EQ(purged.Json(), 3);
  EXPECT_EQ(Attribute(*a_, MBean(*a_, orders, orders), "MessageCount"), 0);

  // With a queue bound, a delete needs the force.
  Answer bound = Do("DELETE", "/core/artemis/addresses/a1/" + orders);
  EXPECT_EQ(bound.status, 400) << bound.body;
  EXPECT_EQ(bound.Json()["code"], "ADDRESS_OPERATION_ERROR");
  EXPECT_FALSE(MBean(*a_, orders).empty());
  EXPECT_EQ(Do("DELETE", "/core/artemis/addresses/a1/" + orders + "?forceDelete=true").status, 200);
  EXPECT_TRUE(MBean(*a_, orders).empty());

  Answer gone = Do("PATCH", "/core/artemis/addresses/a1/" + orders + "/pause");
  EXPECT_EQ(gone.status, 404) << gone.body;
  EXPECT_EQ(gone.Json()["code"], "ADDRESS_NOT_FOUND");
  EXPECT_EQ(Do("GET", "/core/artemis/addresses/nobody").Json()["code"], "BROKER_NOT_FOUND");
}

TEST_F(ArtemisBroker, QueuesThroughTheirLifeCycle) {
  const std::string addr = Unique("jobs");
  const std::string q1 = Unique("q1"), q2 = Unique("q2");
  ASSERT_EQ(Do("POST", "/core/artemis/addresses/a1/" + addr, R"(["ANYCAST","MULTICAST"])").status, 200);
  ASSERT_EQ(Do("POST", "/core/artemis/queues/a1/" + addr + "/" + q1 + "?maxConsumers=3&lastValue=true&lastValueKey=k")
                .status,
            200);
  const std::string m1 = MBean(*a_, addr, q1);
  ASSERT_FALSE(m1.empty());
  EXPECT_EQ(Attribute(*a_, m1, "MaxConsumers"), 3);
  EXPECT_EQ(Attribute(*a_, m1, "LastValue"), true);
  EXPECT_EQ(Attribute(*a_, m1, "Durable"), true);
  Answer dup = Do("POST", "/core/artemis/queues/a1/" + addr + "/" + q1);
  EXPECT_EQ(dup.status, 409) << dup.body;
  EXPECT_EQ(dup.Json()["code"], "QUEUE_ALREADY_EXIST");
  ASSERT_EQ(Do("POST", "/core/artemis/queues/a1/" + addr + "/" + q2 + "?durable=false&routingType=MULTICAST").status,
            200);

  auto page = Do("GET", "/core/artemis/queues/a1/" + addr).Json();
  ASSERT_EQ(Names(page["queues"]), (std::vector<std::string>{q1, q2})) << page.dump();
  EXPECT_EQ(page["queues"][0]["routingType"], "ANYCAST");
  EXPECT_EQ(page["queues"][0]["id"], Attribute(*a_, m1, "ID"));
  EXPECT_EQ(page["queues"][1]["durable"], false);
  EXPECT_EQ(page["queues"][1]["routingType"], "MULTICAST");
  EXPECT_EQ(Names(Do("GET", "/core/artemis/queues/a1/" + addr + "?onlyDurable=true").Json()["queues"]),
            std::vector<std::string>{q1});

  // The configuration as the broker has it, and a change through the
  // broker's updateQueue (named by its signature: the broker has several).
  Answer config = Do("GET", "/core/artemis/queues/a1/" + addr + "/" + q1 + "/config");
  ASSERT_EQ(config.status, 200) << config.body;
  EXPECT_EQ(config.Json()["name"], q1);
  EXPECT_EQ(config.Json()["max-consumers"], "3");
  Answer updated = Do("PUT", "/core/artemis/queues/a1/" + addr + "/" + q1, R"({"max-consumers":"5"})");
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(updated.Json()["max-consumers"], "5");
  EXPECT_EQ(Attribute(*a_, m1, "MaxConsumers"), 5);
  EXPECT_EQ(Do("GET", "/core/artemis/queues/a1/" + addr + "/" + q1 + "/config").Json()["max-consumers"], "5");

  auto empty = Do("GET", "/core/artemis/queues/a1/" + addr + "/" + q1 + "/review").Json();
  EXPECT_EQ(empty["messageCount"], 0);
  EXPECT_EQ(empty["id"], Attribute(*a_, m1, "ID"));
  EXPECT_FALSE(empty.contains("firstMessageSent")) << empty.dump();
  ASSERT_EQ(Do("POST", "/core/artemis/messages/a1/" + addr + "/" + q1, R"({"type":"ARTEMIS","body":"x"})").status,
            200);
  auto full = Do("GET", "/core/artemis/queues/a1/" + addr + "/" + q1 + "/review").Json();
  EXPECT_EQ(full["messageCount"], 1);
  EXPECT_TRUE(full.contains("firstMessageSent")) << full.dump();

  // Each change as the broker then reports it.
  struct {
    const char* op;
    const char* attribute;
    bool value;
  } changes[] = {{"disable", "Enabled", false}, {"enable", "Enabled", true}, {"pause", "Paused", true},
                 {"resume", "Paused", false}};
  for (const auto& c : changes) {
    EXPECT_EQ(Do("PATCH", "/core/artemis/queues/a1/" + addr + "/" + q1 + "/" + c.op).status, 200) << c.op;
    EXPECT_EQ(Attribute(*a_, m1, c.attribute), c.value) << c.op;
  }
  EXPECT_EQ(Do("DELETE", "/core/artemis/queues/a1/" + addr + "/" + q1 + "/purge").Json(), 1);
  Answer wrong = Do("PATCH", "/core/artemis/queues/a1/DLQ/" + q1 + "/pause");
  EXPECT_EQ(wrong.status, 404) << wrong.body;
  EXPECT_EQ(wrong.Json()["code"], "QUEUE_NOT_FOUND");
  EXPECT_EQ(Do("DELETE", "/core/artemis/queues/a1/anything/" + q1).status, 200);
  EXPECT_TRUE(MBean(*a_, addr, q1).empty());
  EXPECT_EQ(Names(Do("GET", "/core/artemis/queues/a1/" + addr).Json()["queues"]), std::vector<std::string>{q2});
  Answer again = Do("DELETE", "/core/artemis/queues/a1/" + addr + "/" + q1);
  EXPECT_EQ(again.status, 400) << again.body;
  EXPECT_EQ(again.Json()["code"], "QUEUE_OPERATION_ERROR");
  EXPECT_EQ(Do("DELETE", "/core/artemis/addresses/a1/" + addr + "?forceDelete=true").status, 200);
}

TEST_F(ArtemisBroker, MessagesSentBrowsedAndRead) {
  const std::string q = Unique("inbox");
  ASSERT_EQ(Do("POST", "/core/artemis/addresses/a1/" + q, R"(["ANYCAST"])").status, 200);
  ASSERT_EQ(Do("POST", "/core/artemis/queues/a1/" + q + "/" + q).status, 200);
  const std::string base = "/core/artemis/messages/a1/" + q + "/" + q;
  Answer sent = Do("POST", base, R"({"type":"ARTEMIS","body":"hello","headers":{"k":"v"},"durable":true})");
  ASSERT_EQ(sent.status, 200) << sent.body;
  ASSERT_EQ(Do("POST", base, R"({"type":"ARTEMIS","body":"plain","durable":false})").status, 200);
  EXPECT_EQ(Attribute(*a_, MBean(*a_, q, q), "MessageCount"), 2);

  auto durable = Do("GET", base + "?durable=true").Json();
  ASSERT_EQ(durable["messages"].size(), 1u) << durable.dump();
  const json& m = durable["messages"][0];
  EXPECT_EQ(m["body"], "hello");
  EXPECT_EQ(m["headers"], json::parse(R"({"k":"v"})"));
  EXPECT_EQ(m["durable"], true);
  // The broker's own address of a message sent to a queue: the queue's
  // full name, "address::queue".
  EXPECT_EQ(m["address"], q + "::" + q);
  auto all = Do("GET", base + "/all").Json();
  EXPECT_EQ(all["messages"].size(), 2u) << all.dump();

  const int64_t id = m["id"];
  Answer one = Do("GET", base + "/" + std::to_string(id));
  ASSERT_EQ(one.status, 200) << one.body;
  EXPECT_EQ(one.Json()["body"], "hello");
  // Only browsed: both are still there.
  EXPECT_EQ(Attribute(*a_, MBean(*a_, q, q), "MessageCount"), 2);

  Answer missing = Do("GET", base + "/999999999");
  EXPECT_EQ(missing.status, 400) << missing.body;
  EXPECT_EQ(missing.Json()["error"], "Error due to queue management: message not found: 999999999");
  Answer unknown = Do("POST", "/core/artemis/messages/a1/" + q + "/nope", R"({"type":"ARTEMIS","body":"x"})");
  EXPECT_EQ(unknown.Json()["code"], "QUEUE_NOT_FOUND") << unknown.body;
  EXPECT_EQ(Do("DELETE", "/core/artemis/addresses/a1/" + q + "?forceDelete=true").status, 200);
}

// A step's read of one opens its listen under the read's bound, so the
// listen's task ends at that bound too. The read is held on a message it
// turns down until that task has ended (the order a busy machine may give):
// it still ends with its time-out, not with the subscription's end.
TEST_F(ArtemisBroker, AStepsReadWhoseListenEndsWithItsBoundEndsWithTheTimeOut) {
  const std::string q = Unique("held");
  ASSERT_EQ(Do("POST", "/core/artemis/addresses/a1/" + q, R"(["ANYCAST"])").status, 200);
  ASSERT_EQ(Do("POST", "/core/artemis/queues/a1/" + q + "/" + q).status, 200);
  auto brokers = std::make_shared<BrokerService>(NewArtemisBrokerStorage(), log::Logger());
  artemis::ArtemisBroker b;
  b.Name = "a1";
  b.Url = a_->BrokerUrl();
  b.Username = a_->user;
  b.Password = a_->password;
  brokers->UpdateBrokers({b});
  auto runner = std::make_shared<repeat::Runner>(repeat::Notifier{}, log::Logger());
  const Context run = Context::Background().WithCancel();
  std::thread supervise([&] { runner->Run(run); });
  struct StopAtEnd {
    const Context& run;
    std::thread& t;
    ~StopAtEnd() {
      run.Cancel();
      t.join();
    }
  } stop{run, supervise};
  ASSERT_TRUE(test::WaitFor([&] { return runner->Running(); }, kLimit, 10ms));
  Steps steps(std::make_shared<MessageService>(
      MessageService::Deps{.brokers = brokers, .tasks = runner, .poll_interval = 100ms}));

  std::atomic<bool> looked = false;
  const core::MessageMatch held = [&](const listen::Envelope&) {
    looked = true;
    EXPECT_TRUE(runner->WaitIdle(Context::Background().WithTimeout(kLimit)))
        << "the listen's task outlived the read's bound";
    return false;
  };
  const std::string selector = R"({"brokerName":"a1","addressName":")" + q + R"(","queueName":")" + q + R"("})";
  // A read whose bound passed before a message reached it ends the same
  // way, without the order under test: read again until one was held.
  for (int attempt = 0; attempt < 20 && !looked; ++attempt) {
    Result<listen::Envelope> got = Fail(Error("not read"));
    std::atomic<bool> done = false;
    std::thread reader([&] {
      got = steps.ReadOne(Context::Background(), selector, held, 5000ms);
      done = true;
    });
    // Only what arrives after the listen opened is handed over.
    while (!looked && !done) {
      Do("POST", "/core/artemis/messages/a1/" + q + "/" + q, R"({"type":"ARTEMIS","body":"passed by"})");
      test::WaitFor([&] { return looked || done; }, 200ms, 20ms);
    }
    reader.join();
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Is(core::kErrNoMatchInTime)) << got.error().message();
  }
  EXPECT_TRUE(looked) << "no read was handed a message within its bound";
  EXPECT_EQ(Do("DELETE", "/core/artemis/addresses/a1/" + q + "?forceDelete=true").status, 200);
}

TEST_F(ArtemisBroker, ClientsAreListedAndClosedWhileConnected) {
  const std::string q = Unique("live");
  ASSERT_EQ(Do("POST", "/core/artemis/addresses/a1/" + q, R"(["ANYCAST"])").status, 200);
  ASSERT_EQ(Do("POST", "/core/artemis/queues/a1/" + q + "/" + q).status, 200);

  // A consumer that stays, and a producer on its own connection.
  Stomp consumer(*a_, a_->user, a_->password);
  ASSERT_TRUE(consumer.connected());
  consumer.Subscribe(q);
  Stomp producer(*a_, a_->user, a_->password);
  ASSERT_TRUE(producer.connected());
  producer.SendTo(q, "from the producer");
  json listed;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        listed = BrokerExec(*a_, "listAllConsumersAsJSON");
        for (const auto& c : listed) {
          if (c.value("queueName", "") == q) return true;
        }
        return false;
      },
      kLimit, 50ms))
      << listed;
  json theirs;
  for (const auto& c : listed) {
    if (c.value("queueName", "") == q) theirs = c;
  }

  // The consumer as the broker lists it.
  auto consumers = Do("GET", "/core/artemis/consumers/a1/" + q + "/" + q).Json();
  ASSERT_EQ(consumers["consumers"].size(), 1u) << consumers.dump();
  const json& mine = consumers["consumers"][0];
  EXPECT_EQ(mine["id"], theirs["consumerID"].dump());
  EXPECT_EQ(mine["sessionId"], theirs["sessionID"]);
  EXPECT_EQ(mine["connectionId"], theirs["connectionID"]);
  EXPECT_EQ(mine["addressName"], q);
  const std::string connection = mine["connectionId"], session = mine["sessionId"];

  // Its connection and session.
  auto connections = Do("GET", "/core/artemis/connections/a1?search=" + connection).Json();
  ASSERT_EQ(connections["connections"].size(), 1u) << connections.dump();
  EXPECT_EQ(connections["connections"][0]["implementation"], "StompConnection");
  EXPECT_EQ(connections["connections"][0]["sessionIds"], json::array({session}));
  auto sessions = Do("GET", "/core/artemis/sessions/a1/" + connection).Json();
  ASSERT_EQ(sessions["sessions"].size(), 1u) << sessions.dump();
  EXPECT_EQ(sessions["sessions"][0]["id"], session);
  EXPECT_EQ(sessions["sessions"][0]["user"], a_->user);
  EXPECT_EQ(sessions["sessions"][0]["consumerCount"], 1);

  // The producer as the broker lists it (a STOMP session's producer is
  // "ANONYMOUS": it names its destination with each message).
  json theirs_producer;
  for (const auto& p : BrokerExec(*a_, "listProducersInfoAsJSON")) {
    if (p.value("connectionID", "") != connection) theirs_producer = p;
  }
  ASSERT_TRUE(theirs_producer.is_object());
  auto producers = Do("GET", "/core/artemis/producers/a1?search=" + theirs_producer["connectionID"].get<std::string>()).Json();
  ASSERT_EQ(producers["producers"].size(), 1u) << producers.dump();
  EXPECT_EQ(producers["producers"][0]["sessionId"], theirs_producer["sessionID"]);
  EXPECT_EQ(producers["producers"][0]["msgSent"], 1);
  EXPECT_EQ(producers["producers"][0]["addressName"], theirs_producer["destination"]);

  // Closed: the broker ends the live consumer, and lists it no more.
  Answer closed = Do("DELETE", "/core/artemis/consumers/a1/" + session + "/" + mine["id"].get<std::string>());
  EXPECT_EQ(closed.status, 200) << closed.body;
  EXPECT_TRUE(test::WaitFor(
      [&] {
        for (const auto& c : BrokerExec(*a_, "listAllConsumersAsJSON")) {
          if (c.value("queueName", "") == q) return false;
        }
        return true;
      },
      kLimit, 50ms));
  // A STOMP subscriber hears of it and its connection ends.
  std::string frames = consumer.Drain(30s);
  EXPECT_FALSE(consumer.open()) << frames;
  Answer twice = Do("DELETE", "/core/artemis/consumers/a1/" + session + "/" + mine["id"].get<std::string>());
  EXPECT_EQ(twice.status, 404) << twice.body;
  EXPECT_EQ(twice.Json()["code"], "CONSUMER_NOT_FOUND");

  // A session closed by its connection's id and its own.
  Stomp other(*a_, a_->user, a_->password);
  ASSERT_TRUE(other.connected());
  other.Subscribe(q);
  std::string other_session, other_connection;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        for (const auto& c : BrokerExec(*a_, "listAllConsumersAsJSON")) {
          if (c.value("queueName", "") == q) {
            other_session = c["sessionID"];
            other_connection = c["connectionID"];
            return true;
          }
        }
        return false;
      },
      kLimit, 50ms));
  Answer cs = Do("DELETE", "/core/artemis/sessions/a1/" + other_connection + "/" + other_session);
  EXPECT_EQ(cs.status, 200) << cs.body;
  EXPECT_TRUE(test::WaitFor(
      [&] { return BrokerExec(*a_, "listSessionsAsJSON", {other_connection}).dump().find(other_session) == std::string::npos; },
      kLimit, 50ms));

  // A connection closed: gone from the broker's listing.
  const std::string pid = BrokerExec(*a_, "listConnectionsAsJSON").dump();
  Answer cc = Do("DELETE", "/core/artemis/connections/a1/" + other_connection);
  EXPECT_EQ(cc.status, 200) << cc.body;
  EXPECT_TRUE(test::WaitFor(
      [&] { return BrokerExec(*a_, "listConnectionsAsJSON").dump().find(other_connection) == std::string::npos; },
      kLimit, 50ms))
      << pid;
  EXPECT_EQ(Do("DELETE", "/core/artemis/addresses/a1/" + q + "?forceDelete=true").status, 200);
}

TEST_F(ArtemisBroker, TheOverviewAndSettingsAreTheBrokers) {
  std::set<std::string> online;
  for (const auto& b : Do("GET", "/core/artemis/brokers").Json()) {
    if (b["status"] == "online") online.insert(b["name"]);
  }
  EXPECT_EQ(online, (std::set<std::string>{"a1", "viewed"}));
  // A broker answers 0 until its first look at the disk, some seconds after
  // it starts: a review read before that and compared with a read after it
  // would differ.
  ASSERT_TRUE(test::WaitFor(
      [&] {
        json d = Attribute(*a_, a_->broker_mbean, "DiskStoreUsage");
        return d.is_number() && d.get<double>() > 0.0;
      },
      kLimit, 100ms));
  Answer review = Do("GET", "/core/artemis/brokers/a1/review");
  ASSERT_EQ(review.status, 200) << review.body;
  json r = review.Json();
  EXPECT_EQ(r["version"], "2.40.0");
  EXPECT_EQ(r["started"], true);
  EXPECT_EQ(r["active"], true);
  EXPECT_EQ(r["clustered"], false);
  // The disk's use as the broker measures it: a fraction of the disk, as the
  // broker gives it.
  json disk = Attribute(*a_, a_->broker_mbean, "DiskStoreUsage");
  ASSERT_TRUE(disk.is_number()) << disk;
  EXPECT_GT(disk.get<double>(), 0.0);
  EXPECT_LE(disk.get<double>(), 1.0);
  EXPECT_NEAR(r["diskStoreUsagePercentage"].get<double>(), disk.get<double>(), 0.01);
  EXPECT_EQ(r["queueCount"], Attribute(*a_, a_->broker_mbean, "QueueCount"));

  Answer config = Do("GET", "/core/artemis/brokers/a1/config");
  ASSERT_EQ(config.status, 200) << config.body;
  json c = config.Json();
  EXPECT_EQ(c["journalType"], Attribute(*a_, a_->broker_mbean, "JournalType"));
  EXPECT_EQ(c["globalMaxSize"], Attribute(*a_, a_->broker_mbean, "GlobalMaxSize"));
  EXPECT_EQ(c["maxDiskUsage"], 100);
  EXPECT_EQ(c["securityEnabled"], true);
  Answer unknown = Do("GET", "/core/artemis/brokers/zz/config");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.Json()["code"], "BROKER_NOT_FOUND");
}

TEST_F(ArtemisBroker, AUserOfTheReadOnlyRoleReadsButChangesNothing) {
  // The viewer's broker is verified and read like any other.
  Answer list = Do("GET", "/core/artemis/addresses/viewed?search=DLQ");
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_EQ(Names(list.Json()["addresses"]), std::vector<std::string>{"DLQ"});
  EXPECT_EQ(Do("GET", "/core/artemis/brokers/viewed/review").Json()["version"], "2.40.0");

  // A change needs a right the role has not: the broker's refusal, through
  // the family's error frame.
  const std::string name = Unique("denied");
  Answer address = Do("POST", "/core/artemis/addresses/viewed/" + name, R"(["ANYCAST"])");
  EXPECT_EQ(address.status, 400) << address.body;
  EXPECT_EQ(address.Json()["code"], "ADDRESS_OPERATION_ERROR");
  EXPECT_EQ(address.Json()["error"],
            "Error due to address management: jolokia request failed: java.lang.Exception : User not authorized to "
            "access operation: createAddress");
  EXPECT_TRUE(MBean(*a_, name).empty());
  Answer queue = Do("PATCH", "/core/artemis/queues/viewed/DLQ/DLQ/pause");
  EXPECT_EQ(queue.status, 400) << queue.body;
  EXPECT_EQ(queue.Json()["code"], "QUEUE_OPERATION_ERROR");
  EXPECT_NE(queue.Json().value("error", "").find("User not authorized to access operation: pause"), std::string::npos)
      << queue.body;
  EXPECT_EQ(Attribute(*a_, MBean(*a_, "DLQ", "DLQ"), "Paused"), false);
}

TEST_F(ArtemisBroker, WrongCredentialsFailTheBrokersCheck) {
  // The console answers 403 with an empty body: the broker is not usable,
  // and its row says why.
  Answer a = Do("GET", "/core/artemis/brokers/wrong/review");
  EXPECT_EQ(a.status, 404) << a.body;
  EXPECT_EQ(a.Json()["code"], "BROKER_NOT_FOUND");
  ASSERT_TRUE(app_.Stop());
  auto rows = app_.Brokers();
  ASSERT_TRUE(rows);
  bool seen = false;
  for (const auto& b : *rows) {
    if (b.Name != "wrong") continue;
    seen = true;
    EXPECT_FALSE(b.Verified);
    EXPECT_EQ(b.LastError.value_or(""),
              "failed to access jolokia management: unexpected status: 403. Verify Username/Password for the Artemis "
              "web console/Jolokia endpoint");
  }
  EXPECT_TRUE(seen);
}

TEST(ArtemisOrigin, ARefusedOriginSaysWhatToChange) {
  // A broker whose rules admit only localhost, as `artemis create` writes
  // them by default, registered by its address.
  peers::Artemis a = peers::StartArtemis({.allowed_origin = "*://localhost*"});
  test::RunningApp app("zevu-artemis-origin");
  ASSERT_TRUE(app.Start({.brokers = {Row(1, "strict", a, a.user, a.password)}}));
  EXPECT_EQ(test::Call(app.port(), "GET", "/core/artemis/brokers/strict/review").Json()["code"], "BROKER_NOT_FOUND");
  ASSERT_TRUE(app.Stop());
  auto rows = app.Brokers();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  const std::string origin = "http://" + a.host + ":8161";
  EXPECT_EQ((*rows)[0].LastError.value_or(""),
            "failed to access jolokia management: jolokia request failed: Origin " + origin +
                " is not allowed to call this agent: admit it with an <allow-origin> in the broker's "
                "etc/jolokia-access.xml, then restart the broker");
}

}  // namespace
}  // namespace zevu::artemis::artemis_peers_test

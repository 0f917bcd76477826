// The brokers area end to end: the backend wired as the program wires it,
// on a loopback port, every family served by its stand-in against one
// loopback broker; each request goes over HTTP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "libs/brokers/standins/testing/loopback.h"
#include "libs/common/log/log.h"
#include "libs/store/repository/core.h"
#include "libs/store/repository/users.h"
#include "libs/store/security/portable.h"
#include "tests/fakes/jolokia.h"
#include "tests/peers/etcd.h"
#include "tests/peers/kafka_mock.h"
#include "tests/peers/nats.h"
#include "tests/peers/rabbitmq.h"
#include "tests/peers/redis.h"
#include "tests/peers/tarantool.h"
#include "tests/support/proc.h"

namespace zevu::compose {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using test::Answer;
using test::Call;

// Keeps the messages of error entries, and the whole text (message and
// fields) of every entry.
class ErrorSink final : public log::Sink {
 public:
  // Accepts the lowest levels too, because the password search reads the whole log and an entry
  // dropped here would escape it.
  bool Enabled(log::Level) const override { return true; }
  void Write(log::Level level, std::string_view msg, const std::vector<log::Field>& fields,
             const std::source_location&) override {
    std::lock_guard<std::mutex> g(mu_);
    // Holds entries of error level and above; TearDown looks through these, while all_ takes
    // entries of each level.
    if (level >= log::Level::kError) messages_.emplace_back(msg);
    all_.append(msg);
    // A field is appended as " key=value" with the value in its JSON form, so text that sits in a
    // field rather than in the message is found as well.
    for (const auto& f : fields) all_ += " " + f.key + "=" + f.json;
    all_ += "\n";
  }
  void Flush() override {}
  // Returns a copy made under the lock, so the caller can walk it while backend threads go on
  // writing.
  std::vector<std::string> messages() const {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
  }
  std::string all() const {
    std::lock_guard<std::mutex> g(mu_);
    return all_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> messages_;
  std::string all_;
};

// Runs one backend with its own store per test, while the broker servers are shared by the suite.
// Requests go through Do over HTTP; the store is touched directly just to prepare rows or to
// inspect them.
class BrokersApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store is opened before the backend starts, so that the users are already there when the
    // first request arrives.
    Status opened = app_.Open();
    ASSERT_TRUE(opened) << opened.error().message();
    // The user every request acts as, and another one.
    for (const char* login : {"zevu-user", "someone-else"}) {
      // The order of the logins matters: the audit test records an action for UserID 2 and expects
      // it to belong to someone-else, the second one saved.
      store::repository::UserEntity u;
      u.Login = login;
      ASSERT_TRUE(store::repository::UserRepository(app_.db()).Save(Context::Background(), u));
    }
    // Auditing is switched on because the tests read the recorded actions back. The statistic
    // interval of an hour is far longer than a test takes.
    Status up = app_.Start({.settings = {{"statistic.interval", "1h"}, {"audit.enabled", "true"}},
                            .version = "1.2.3",
                            .release_time = "",
                            .start_limit = 30s});
    ASSERT_TRUE(up) << "the backend did not start: " << up.error().message();
    port_ = app_.port();
  }
  void TearDown() override {
    // One test stops the backend itself before it reads the rows, so a second Stop has to succeed
    // too.
    Status result = app_.Stop();
    EXPECT_TRUE(result) << result.error().message();
    // Read after the stop, so entries written during shutdown count as well. A request that ends
    // in this error fails its test even if the test did not look at the answer.
    for (const auto& m : errors_->messages()) EXPECT_NE(m, "brokers handler error") << "an unexpected failure";
  }

  Answer Do(const std::string& method, const std::string& target, const json& body = nullptr) {
    // A null body is sent as an empty one, not as the JSON text "null"; requests without a body
    // rely on this.
    return Call(port_, method, target, body.is_null() ? "" : body.dump());
  }

  // The families check their brokers with their own clients, so the brokers
  // these tests register reach real servers (or, for Artemis, our Jolokia
  // fake), started once for the suite.
  static void SetUpTestSuite() {
    // BrokersTransferTest inherits this function, so googletest runs it for that suite as well and
    // starts a fresh set of servers. The password has to match the one Body sends.
    redis_ = new peers::Redis(peers::StartRedis({.password = "redis-secret"}));
    etcd_ = new peers::Etcd(peers::StartEtcd());
    tarantool_ = new peers::Tarantool(peers::StartTarantool({.password = "tarantool-secret"}));
    jolokia_ = new fakes::JolokiaFake(fakes::StartJolokiaFake());
    nats_ = new peers::Nats(peers::StartNats());
    // The send test posts to the topic "events", so the mock has to be started with it.
    kafka_ = new peers::KafkaMock(peers::StartKafkaMock({.brokers = 1, .topics = {"events"}}));
  }
  static void TearDownTestSuite() {
    // Each pointer is reset after its delete, because the next suite that inherits these functions
    // assigns it again.
    delete kafka_;
    kafka_ = nullptr;
    delete redis_;
    redis_ = nullptr;
    delete etcd_;
    etcd_ = nullptr;
    delete tarantool_;
    tarantool_ = nullptr;
    delete jolokia_;
    jolokia_ = nullptr;
    delete nats_;
    nats_ = nullptr;
  }

  // A body of family `type` that reaches `at` ("127.0.0.1:PORT"); the
  // stand-ins' loopback broker stands for the real server for Redis.
  json Body(const std::string& type, const std::string& name, const std::string& at) const {
    std::string addr = type == "REDIS" && at == addr_ ? redis_->host + ":" + std::to_string(redis_->port) : at;
    if (type == "TARANTOOL" && at == addr_) addr = tarantool_->host + ":" + std::to_string(tarantool_->port);
    const std::string port = addr.substr(addr.find(':') + 1);
    // A type of no family, such as PULSAR, ends up with these two keys alone, which is what the
    // validation case sends.
    json b = {{"type", type}, {"name", name}};
    if (type == "KAFKA") b["bootstrapServers"] = at == addr_ ? kafka_->bootstrap : at;
    if (type == "RABBITMQ") {
      // RabbitMQ is a family of its own: its check opens an AMQP connection
      // and reads the management overview of a real broker (one for the
      // test program, as its administrator).
      b["host"] = "127.0.0.1";
      // These values hold for an address other than addr_; the block below replaces port, user and
      // password with those of the shared broker and adds the management URL.
      b["port"] = std::stoi(port);
      b["username"] = "guest";
      b["password"] = "rabbit-secret";
      if (at == addr_) {
        const peers::RabbitMq& mq = peers::SharedRabbitMq();
        b["port"] = mq.amqp_port;
        b["managementPluginUrl"] = mq.ManagementUrl();
        b["username"] = mq.user;
        b["password"] = mq.password;
      }
    }
    if (type == "ARTEMIS") {
      b["url"] = at == addr_ ? jolokia_->BrokerUrl() : "tcp://" + addr;
      b["username"] = jolokia_->user;
      b["password"] = jolokia_->password;
    }
    if (type == "REDIS" || type == "TARANTOOL") b["url"] = addr;
    if (type == "NATS") b["url"] = at == addr_ ? nats_->Url() : "nats://" + addr;
    // Etcd keeps its address in "host", as a full URL with its scheme, unlike RabbitMQ, whose
    // "host" is a bare address.
    if (type == "ETCD") b["host"] = at == addr_ ? etcd_->Endpoint() : "http://" + addr;
    // The fixed passwords contain the word "secret", so one search of an answer for that word
    // finds any of them.
    if (type == "REDIS") b["password"] = "redis-secret";
    if (type == "TARANTOOL") {
      b["username"] = tarantool_->user;
      b["password"] = "tarantool-secret";
    }
    return b;
  }

  // Adds one broker; its stored record.
  json Add(const json& body) {
    // A broker whose check fails is answered with 200 too: it is stored, disabled and unverified.
    // Callers that need a usable broker look at the record.
    Answer a = Do("POST", "/core/brokers/management", body);
    EXPECT_EQ(a.status, 200) << a.body;
    return a.Json();
  }

  // Static, because the servers outlive the fixture object, which googletest creates anew for each
  // test.
  static inline peers::Redis* redis_ = nullptr;
  static inline peers::Etcd* etcd_ = nullptr;
  static inline peers::Tarantool* tarantool_ = nullptr;
  static inline fakes::JolokiaFake* jolokia_ = nullptr;
  static inline peers::Nats* nats_ = nullptr;
  static inline peers::KafkaMock* kafka_ = nullptr;
  // The order of these members matters, since they are initialised from top to bottom: addr_ reads
  // the port of broker_, and app_ is given a logger built on errors_.
  standins::testing::LoopbackServer broker_{standins::testing::LoopbackServer::kAnswer};
  const std::string addr_ = "127.0.0.1:" + std::to_string(broker_.port());
  std::shared_ptr<ErrorSink> errors_ = std::make_shared<ErrorSink>();
  test::RunningApp app_{"zevu-brokers-api", log::Logger(errors_)};
  uint16_t port_ = 0;
};

// Seven families, in no sorted order; the listings below are expected by name, so the order of
// creation must not show.
constexpr const char* kFamilies[] = {"KAFKA", "RABBITMQ", "ARTEMIS", "REDIS", "NATS", "TARANTOOL", "ETCD"};

// Takes the brokers through their whole life in one run. The steps build on each other: the ids
// gathered first are used by the update, the copy, the switches and the delete.
TEST_F(BrokersApiTest, EveryFamilyIsAddedListedPagedUpdatedCopiedAndDeleted) {
  std::map<std::string, int64_t> ids;
  for (const char* type : kFamilies) {
    SCOPED_TRACE(type);
    std::string name = std::string("b-") + type;
    json added = Add(Body(type, name, addr_));
    EXPECT_EQ(added.value("type", ""), type);
    EXPECT_EQ(added.value("name", ""), name);
    // The fallback given to value() is the opposite of what is expected, so a missing key fails
    // the check instead of passing unseen.
    EXPECT_EQ(added.value("enabled", false), true);
    EXPECT_EQ(added.value("verified", false), true) << added.dump();
    EXPECT_FALSE(added.contains("lastError")) << added.dump();
    ASSERT_TRUE(added.contains("id"));
    // Kept by type, since the later requests address their broker by id.
    ids[type] = added["id"].get<int64_t>();
  }
  // A broker nothing answers for: stored, disabled, with its failure.
  json refused = Add(Body("REDIS", "z-refused", "127.0.0.1:1"));
  // The fallbacks are turned round here: true is the fallback where false is expected.
  EXPECT_EQ(refused.value("enabled", true), false);
  EXPECT_EQ(refused.value("verified", true), false);
  EXPECT_FALSE(refused.value("lastError", "").empty()) << refused.dump();

  // Secrets never come back.
  Answer all = Do("GET", "/core/brokers/management");
  ASSERT_EQ(all.status, 200);
  EXPECT_EQ(all.body.find("secret"), std::string::npos) << all.body;
  // Seven families and the refused broker make eight; a listing without perPage puts them all on
  // one page.
  EXPECT_EQ(all.Json()["brokers"].size(), 8u);
  EXPECT_EQ(all.Json()["pageCount"], 1);

  // Eight brokers at three a page make three pages: ARTEMIS, ETCD, KAFKA, then NATS, RABBITMQ,
  // REDIS, then TARANTOOL and z-refused. Page 4 is empty but still reports three pages. With
  // perPage=0 everything is on one page and the page number is ignored. The search ignores case,
  // and it leaves out z-refused, which has the type REDIS too. A search without a match reports
  // zero pages.
  struct Page {
    std::string query;
    size_t rows;
    int page_count;
    std::string first;
  } pages[] = {
      {"?perPage=3", 3, 3, "b-ARTEMIS"},
      {"?perPage=3&page=3", 2, 3, "b-TARANTOOL"},
      {"?perPage=3&page=4", 0, 3, ""},
      {"?perPage=0&page=2", 8, 1, "b-ARTEMIS"},
      {"?type=REDIS&search=b-rEd", 1, 1, "b-REDIS"},
      {"?search=nothing", 0, 0, ""},
  };
  for (const Page& p : pages) {
    SCOPED_TRACE(p.query);
    Answer a = Do("GET", "/core/brokers/management" + p.query);
    ASSERT_EQ(a.status, 200) << a.body;
    json j = a.Json();
    ASSERT_EQ(j["brokers"].size(), p.rows) << a.body;
    EXPECT_EQ(j["pageCount"], p.page_count);
    // An empty page has no first row to compare.
    if (p.rows > 0) {
      EXPECT_EQ(j["brokers"][0]["name"], p.first);
    }
  }

  // The health list holds the statistic of every usable broker.
  Answer health = Do("GET", "/core/brokers");
  ASSERT_EQ(health.status, 200) << health.body;
  // Seven of the eight stored: the refused broker is disabled and has no place here.
  EXPECT_EQ(health.Json().size(), 7u) << health.body;

  // Update: a new name, the masked password kept (the broker still checks).
  json redis = Body("REDIS", "b-REDIS-renamed", addr_);
  redis["id"] = ids["REDIS"];
  // The server was started with a password, so "verified" in the answer shows that the empty one
  // was not used for the check and the stored one was.
  redis["password"] = "";
  Answer updated = Do("PUT", "/core/brokers/management", redis);
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(updated.Json()["name"], "b-REDIS-renamed");
  EXPECT_EQ(updated.Json()["verified"], true);

  // The name arrives as " b-copy " after decoding and is stored without the blanks.
  Answer copy =
      Do("POST", "/core/brokers/management/copy/" + std::to_string(ids["KAFKA"]) + "?brokerName=%20b-copy%20");
  ASSERT_EQ(copy.status, 200) << copy.body;
  EXPECT_EQ(copy.Json()["name"], "b-copy");
  EXPECT_EQ(copy.Json()["type"], "KAFKA");
  // The copy is a row of its own, not the source under a new name.
  EXPECT_NE(copy.Json()["id"], ids["KAFKA"]);

  const std::string nats = std::to_string(ids["NATS"]);
  // The steps depend on their order. Each switch is sent twice, so the second one meets the state
  // it asks for and gets a 409; after the delete, both a second delete and an enable find no row.
  struct Step {
    std::string method, path;
    int status;
    std::string code;  // of an error answer
  } steps[] = {
      {"PUT", "/core/brokers/management/disable/" + nats, 200, ""},
      {"PUT", "/core/brokers/management/disable/" + nats, 409, "BROKER_ALREADY_DISABLED"},
      {"PUT", "/core/brokers/management/enable/" + nats, 200, ""},
      {"PUT", "/core/brokers/management/enable/" + nats, 409, "BROKER_ALREADY_ENABLED"},
      {"DELETE", "/core/brokers/management/" + nats, 200, ""},
      {"DELETE", "/core/brokers/management/" + nats, 404, "BROKER_NOT_FOUND"},
      {"PUT", "/core/brokers/management/enable/" + nats, 404, "BROKER_NOT_FOUND"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.method + " " + s.path);
    Answer a = Do(s.method, s.path);
    EXPECT_EQ(a.status, s.status) << a.body;
    // Successful answers have an empty code in the table, and their bodies are not compared.
    if (!s.code.empty()) {
      EXPECT_EQ(a.Json().value("code", ""), s.code) << a.body;
    }
  }
  Answer gone = Do("DELETE", "/core/brokers/management/" + nats);
  // The id is expected as a number, although the path carried it as text.
  EXPECT_EQ(gone.Json()["details"], json({{"id", ids["NATS"]}})) << gone.body;

  Answer connections = Do("GET", "/core/brokers/management/all");
  ASSERT_EQ(connections.status, 200) << connections.body;
  const json groups = connections.Json()["brokerTypes"];
  size_t listed = 0;
  // The brokers come grouped by type, so the groups are added up. Eight were stored, NATS was
  // deleted and b-copy was added: 8 - 1 + 1 = 8.
  for (const auto& group : groups) listed += group["brokers"].size();
  EXPECT_EQ(listed, 8u) << "every stored broker, usable or not: " << connections.body;
  EXPECT_EQ(connections.body.find("secret"), std::string::npos) << connections.body;
}

// Two brokers are stored and then each request must be refused without touching them. The codes,
// statuses and details are compared as a client would see them.
TEST_F(BrokersApiTest, FailuresAnswerTheCataloguesCodes) {
  json kafka = Add(Body("KAFKA", "kafka", addr_));
  json redis = Add(Body("REDIS", "redis", addr_));
  const std::string kafka_id = std::to_string(kafka["id"].get<int64_t>());

  // Three updates with one thing wrong each: the Redis row under the name of the Kafka one, the
  // Redis row as type KAFKA, and id 999, which belongs to no row.
  json renamed = Body("REDIS", "kafka", addr_);
  renamed["id"] = redis["id"];
  json mismatched = Body("KAFKA", "redis", addr_);
  mismatched["id"] = redis["id"];
  json missing = Body("REDIS", "redis", addr_);
  missing["id"] = 999;

  // A null body sends none. Null details mean that the key must be absent, not merely null,
  // because a client may test for its presence.
  struct Case {
    std::string what, method, target;
    json body;
    int status;
    std::string code;
    json details;  // null: none in the body
  } cases[] = {
      {"a taken name", "POST", "/core/brokers/management", Body("KAFKA", "kafka", addr_), 409, "BROKER_ALREADY_EXIST",
       nullptr},
      {"a type of no family",
       "POST",
       "/core/brokers/management",
       Body("PULSAR", "p", addr_),
       400,
       "VALIDATION_ERROR",
       {{"field", "type"}}},
      {"an empty name",
       "POST",
       "/core/brokers/management",
       Body("KAFKA", "", addr_),
       400,
       "VALIDATION_ERROR",
       {{"field", "name"}}},
      {"an update without id",
       "PUT",
       "/core/brokers/management",
       Body("REDIS", "redis", addr_),
       400,
       "VALIDATION_ERROR",
       {{"field", "id"}}},
      {"an update of no row", "PUT", "/core/brokers/management", missing, 404, "BROKER_NOT_FOUND", nullptr},
      {"an update to a taken name", "PUT", "/core/brokers/management", renamed, 409, "BROKER_ALREADY_EXIST", nullptr},
      {"an update to another family", "PUT", "/core/brokers/management", mismatched, 400, "BROKER_TYPES_NOT_MATCH",
       nullptr},
      {"a copy under a blank name",
       "POST",
       "/core/brokers/management/copy/" + kafka_id + "?brokerName=%20%20",
       nullptr,
       400,
       "VALIDATION_ERROR",
       {{"field", "brokerName"}}},
      {"a copy under a taken name",
       "POST",
       "/core/brokers/management/copy/" + kafka_id + "?brokerName=redis",
       nullptr,
       409,
       "BROKER_ALREADY_EXIST",
       {{"brokerName", "redis"}, {"id", kafka["id"]}}},
      {"a copy of no row",
       "POST",
       "/core/brokers/management/copy/999?brokerName=x",
       nullptr,
       404,
       "BROKER_NOT_FOUND",
       {{"brokerName", "x"}, {"id", 999}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer a = Do(c.method, c.target, c.body);
    EXPECT_EQ(a.status, c.status) << a.body;
    json j = a.Json();
    EXPECT_EQ(j.value("code", ""), c.code) << a.body;
    if (c.details.is_null()) {
      EXPECT_FALSE(j.contains("details")) << a.body;
    } else {
      EXPECT_EQ(j["details"], c.details) << a.body;
    }
  }
  Answer listed = Do("GET", "/core/brokers/management");
  EXPECT_EQ(listed.Json()["brokers"].size(), 2u) << "no failed request changed the store: " << listed.body;
  // Sorted by name, "kafka" comes before "redis"; finding "redis" second shows that the refused
  // rename left the row as it was.
  EXPECT_EQ(listed.Json()["brokers"][1]["name"], "redis");
}

// A password in a broker's address (a URL's user-info) never comes back in
// a failure's text: not in the answers, not in the log, not in the stored
// row. Each family's check fails here (nothing listens, or the address does
// not read), and its text is scrubbed on every way out.
TEST_F(BrokersApiTest, FailureTextsNeverCarryAnAddressesPassword) {
  // Nothing is expected to listen on this port, so a check fails quickly with a connection error
  // that may quote the address.
  const std::string dead = "127.0.0.1:1";
  struct Case {
    std::string type;
    // Puts the password into the field that holds the address in this family, after Body has
    // filled in the rest.
    std::function<void(json&)> address;
  } cases[] = {
      {"REDIS", [](json& b) { b["url"] = "redis://:hunter2@host:port"; }},
      {"REDIS", [&](json& b) { b["url"] = "redis://:hunter2@" + dead; }},
      {"NATS", [&](json& b) { b["url"] = "nats://u:hunter2@" + dead; }},
      {"TARANTOOL", [&](json& b) { b["url"] = "u:hunter2@" + dead; }},
      {"RABBITMQ", [&](json& b) { b["managementPluginUrl"] = "http://u:hunter2@" + dead; }},
      {"ARTEMIS", [&](json& b) { b["url"] = "http://u:hunter2@" + dead; }},
      {"ETCD", [&](json& b) { b["host"] = "http://u:hunter2@" + dead; }},
      {"KAFKA",
       [&](json& b) {
         // The Kafka address is a live one, so the broker can be reached and the failure comes
         // from the schema registry, whose URL holds the password here.
         b["bootstrapServers"] = kafka_->bootstrap;
         b["schemaRegistryProperties"] = {
             {"url", "http://u:hunter2@" + dead}, {"forceDelete", false}, {"security", {{"type", "NO_AUTH"}}}};
       }},
  };
  int n = 0;
  std::vector<std::string> answers;
  for (const Case& c : cases) {
    // The running number keeps the names apart, as in REDIS1 and REDIS2; a repeated name would be
    // refused as taken before any check ran.
    json body = Body(c.type, c.type + std::to_string(++n), dead);
    c.address(body);
    Answer a = Do("POST", "/core/brokers/management", body);
    // The status is not judged here. The number of rows below shows that each body was accepted
    // and stored.
    answers.push_back(c.type + ": " + a.body);
  }
  // Reading the brokers back is a second way out for the stored texts, next to the answer of the
  // request that caused them.
  answers.push_back("list: " + Do("GET", "/core/brokers/management").body);
  answers.push_back("health: " + Do("GET", "/core/brokers").body);
  for (const auto& a : answers) EXPECT_EQ(a.find("hunter2"), std::string::npos) << a;
  const std::string logged = errors_->all();
  // Without this the search below would also pass if no check had run and the log were empty of
  // failures.
  EXPECT_NE(logged.find("broker verification failed"), std::string::npos) << "the checks ran and failed";
  EXPECT_EQ(logged.find("hunter2"), std::string::npos) << logged;

  // TearDown calls Stop again after this, and the rows are read directly from the store, past the
  // scrubbing an answer might do.
  ASSERT_TRUE(app_.Stop());
  auto rows = app_.Brokers();
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), std::size(cases));
  size_t failed = 0;
  for (const auto& r : *rows) {
    if (r.LastError) ++failed;
    // The message reads *r.LastError, which is fine for a row without an error: googletest builds
    // the message on failure alone, and an empty text cannot contain the password.
    EXPECT_EQ(r.LastError.value_or("").find("hunter2"), std::string::npos) << r.Name << ": " << *r.LastError;
    // value_or returns a map by value; the loop keeps that temporary alive until it ends. A row
    // without warnings gives an empty map and no rounds.
    for (const auto& [part, texts] : r.Warnings.map.value_or(store::model::WarningsByKey{})) {
      for (const auto& t : texts) EXPECT_EQ(t.find("hunter2"), std::string::npos) << r.Name << " " << part << ": " << t;
    }
  }
  // Keeps the loop from passing on rows that hold no error text at all. Not each row has to have
  // one, since a failure may be kept as a warning.
  EXPECT_GE(failed, 1u);
}

// Repeated sends are bounded in each family (32) and in all (64), each
// refusal a 429 that says which bound, before anything is sent; the jobs
// that wait out their pause hold no thread each.
TEST_F(BrokersApiTest, RepeatedSendsAreBoundedPerFamilyAndInAll) {
  Add(Body("KAFKA", "k", addr_));
  Add(Body("NATS", "n", addr_));
  Add(Body("REDIS", "r", addr_));
  // The subject "o.*" covers "o.a", the one the sends below use, so a message that goes out can be
  // read back from this stream.
  ASSERT_EQ(Do("POST", "/core/nats/streams/n", {{"name", "orders"}, {"config", {{"subjects", {"o.*"}}}}}).status, 200);
  // PT1H is an hour in ISO 8601. Three sends an hour apart keep a job alive for the rest of the
  // test, so its place is not given back.
  auto kafka = [&] {
    return Do("POST", "/core/kafka/messages/k/events", {{"content", "x"}, {"iteration", 3}, {"interval", "PT1H"}});
  };
  // Without an iteration the body describes a single send, although the interval is still in it.
  auto nats = [&](std::optional<int> iteration) {
    json body = {{"type", "NATS"}, {"payload", "x"}, {"interval", "PT1H"}};
    if (iteration) body["iteration"] = *iteration;
    return Do("POST", "/core/nats/messages/n/orders/o.a", body);
  };
  auto publish = [&] {
    return Do("POST", "/core/redis/channels/r/news", {{"message", "m"}, {"iteration", 3}, {"interval", "PT1H"}});
  };
  // Taken after the brokers are connected, so that the threads of their clients are in the base
  // figure and not counted against the jobs.
  const size_t threads = test::ThreadCount();
  // 32 Kafka sends and 32 Redis publishes fill both families and, together, the 64 places of all.
  for (int i = 0; i < 32; ++i) ASSERT_EQ(kafka().status, 200) << i;
  for (int i = 0; i < 32; ++i) ASSERT_EQ(publish().status, 200) << i;
  // The answers are fetched in this order as the array is filled. Kafka and Redis meet both bounds
  // at this point and must name their own; NATS has no job running, so the bound of all is what
  // stops it.
  const struct {
    const char* name;
    Answer answer;
    const char* text;
  } refused[] = {
      {"a family's bound", kafka(), "32 repeated sends of this broker family are running already"},
      {"the bound of all", nats(3), "64 repeated sends are running already"},
      {"the publishes' bound", publish(), "32 repeated publishes are running already, try later"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(r.answer.status, 429) << r.name << ": " << r.answer.body;
    EXPECT_EQ(r.answer.Json().value("code", ""), "VALIDATION_ERROR") << r.name;
    EXPECT_NE(r.answer.Json().value("error", "").find(r.text), std::string::npos) << r.name << ": " << r.answer.body;
  }
  // 64 jobs wait out an hour: a few threads of the pool, not one a job.
  EXPECT_LT(test::ThreadCount(), threads + 24);
  // A single send needs no place; nothing of the refused ones went out.
  EXPECT_EQ(nats(std::nullopt).status, 200);
  Answer read = Do("GET", "/core/nats/messages/n/orders/all");
  // One message in the stream: the single send. Had the refused send put out its first message,
  // there would be two.
  EXPECT_EQ(read.Json()["items"].size(), 1u) << read.body;
}

// Makes one successful change of each kind and reads the actions back in the order they happened.
// One failed delete and one action of another user are mixed in, and neither may show up.
TEST_F(BrokersApiTest, EveryChangeIsAuditedForItsUser) {
  json kafka = Add(Body("KAFKA", "kafka", addr_));
  const std::string id = std::to_string(kafka["id"].get<int64_t>());
  json update = Body("KAFKA", "kafka-1", addr_);
  update["id"] = kafka["id"];
  EXPECT_EQ(Do("PUT", "/core/brokers/management", update).status, 200);
  EXPECT_EQ(Do("POST", "/core/brokers/management/copy/" + id + "?brokerName=kafka-2").status, 200);
  EXPECT_EQ(Do("PUT", "/core/brokers/management/disable/" + id).status, 200);
  EXPECT_EQ(Do("PUT", "/core/brokers/management/enable/" + id).status, 200);
  EXPECT_EQ(Do("DELETE", "/core/brokers/management/" + id).status, 200);
  EXPECT_EQ(Do("DELETE", "/core/brokers/management/" + id).status, 404) << "a failure records nothing";
  // Another user's action, recorded directly.
  store::repository::ActionEntity other;
  // The id of someone-else, whom SetUp saved second.
  other.UserID = 2;
  other.CreationDate = zevu::json::Time::Now();
  other.SubType = "CREATE_BROKER";
  other.Type = "BROKERS";
  ASSERT_TRUE(store::repository::ActionsRepository(app_.db()).Create(Context::Background(), other));

  Answer mine = Do("GET", "/core/actions?oldestFirst=true&perPage=100");
  ASSERT_EQ(mine.status, 200) << mine.body;
  const json actions = mine.Json()["actions"];
  std::vector<std::string> codes;
  for (const auto& a : actions) {
    codes.push_back(a["subType"]);
    EXPECT_EQ(a["login"], "zevu-user");
    EXPECT_EQ(a["type"], "BROKERS");
  }
  // Six codes for six successful changes; the second delete, answered with 404, adds none.
  EXPECT_EQ(codes, (std::vector<std::string>{"CREATE_BROKER", "UPDATE_BROKER", "COPY_BROKER", "DISABLE_BROKER",
                                             "ENABLE_BROKER", "DELETE_BROKER"}));
  // The source id is text in the audit arguments, although the brokers' own answers give ids as
  // numbers.
  EXPECT_EQ(actions[2]["messageArgs"], json({{"brokerName", "kafka-2"}, {"sourceId", id}}));
  // The delete carries the name the broker had by then, kafka-1 after the update, not the one it
  // was created with.
  EXPECT_EQ(actions[5]["messageArgs"], json({{"brokerName", "kafka-1"}}));

  Answer page = Do("GET", "/core/actions?perPage=4&page=2&search=%20KAFKA-2%20");
  ASSERT_EQ(page.status, 200) << page.body;
  // "kafka-2" occurs in the copy's arguments alone, so there is one match and one page, and page 2
  // is empty. A count of 1 shows that the search matched in spite of the blanks and the capitals.
  EXPECT_EQ(page.body, "{\"actions\":[],\"pageCount\":1}\n");

  // Without the administrator role the full list is the caller's own, and
  // the logins asked for still filter it: another user's name lists
  // nothing, never the caller's actions in its place.
  struct Case {
    const char* what;
    json body;
    // Six are the caller's own actions; seven would mean that the other user's action had been let
    // in.
    size_t rows;
  } cases[] = {
      {"no body", nullptr, 6},
      {"another user", json::array({{{"login", "someone-else"}}}), 0},
      {"the caller", json::array({{{"login", "zevu-user"}}}), 6},
      {"both", json::array({{{"login", "someone-else"}}, {{"login", "zevu-user"}}}), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer all = Do("POST", "/core/actions/all?perPage=100", c.body);
    ASSERT_EQ(all.status, 200) << all.body;
    EXPECT_EQ(all.Json()["actions"].size(), c.rows) << all.body;
    // No match gives zero pages, not one empty page.
    EXPECT_EQ(all.Json()["pageCount"], c.rows == 0 ? 0 : 1) << all.body;
    // Looks at the whole body, so the other login may not appear even as an echo of the filter.
    EXPECT_EQ(all.body.find("someone-else"), std::string::npos) << all.body;
  }
}

// A path that cannot be decoded is answered while its parameter is read. The exact text is
// compared because clients may depend on it, down to the line feed at the end.
TEST_F(BrokersApiTest, MalformedPathsAnswerTheBindersText) {
  // "%zz" is no valid escape, since z is not a hexadecimal digit. On a path with no route the 404
  // wins over the bad escape, and its body is left unchecked.
  struct Case {
    std::string what, method, target;
    int status;
    std::string body;
  } cases[] = {
      {"a malformed escape in the id", "DELETE", "/core/brokers/management/%zz", 400,
       "{\"error\":\"Invalid format for parameter id: error unescaping path parameter 'id': invalid URL escape "
       "\\\"%zz\\\"\"}\n"},
      {"a malformed escape on no route", "GET", "/core/no/such/%zz", 404, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer a = Do(c.method, c.target);
    EXPECT_EQ(a.status, c.status) << a.body;
    if (!c.body.empty()) {
      EXPECT_EQ(a.body, c.body);
    }
  }
  // This one decodes well but is no number, so it fails at the conversion; the answer opens with
  // the same words.
  Answer id = Do("DELETE", "/core/brokers/management/seven");
  EXPECT_EQ(id.status, 400) << id.body;
  EXPECT_NE(id.body.find("Invalid format for parameter id"), std::string::npos) << id.body;
}

// A multipart/form-data body of (name, content) parts, in order.
std::string Form(const std::vector<std::pair<std::string, std::string>>& parts) {
  std::string body;
  for (const auto& [name, content] : parts) {
    body += "--zevu-form\r\nContent-Disposition: form-data; name=\"" + name + "\"";
    // The part called "file" alone gets a file name and a content type, as a browser sends an
    // upload; the others are plain fields.
    if (name == "file") body += "; filename=\"brokers.zevuexp\"\r\nContent-Type: application/octet-stream";
    // The empty line ends the headers of the part. The content goes in unchanged, so a test can
    // send blanks and line breaks around a value.
    body += "\r\n\r\n" + content + "\r\n";
  }
  return body + "--zevu-form--\r\n";
}
// The boundary here lacks the two leading dashes that Form writes before it on each delimiter
// line; the two strings have to be changed together.
constexpr const char* kFormType = "multipart/form-data; boundary=zevu-form";
// Thirteen characters, above the minimum of eight that the export asks for.
constexpr const char* kPassPhrase = "pass phrase 1";

// Name, type, enabled and verified of every stored broker, by name.
std::vector<std::string> Listing(const json& brokers) {
  std::vector<std::string> out;
  for (const auto& b : brokers) {
    // Gives lines such as "t-KAFKA KAFKA on verified" or "t-refused REDIS off". The id is left
    // out, so a broker that was deleted and imported again still compares equal. The order is that
    // of the listing.
    out.push_back(b.value("name", "") + " " + b.value("type", "") + (b.value("enabled", false) ? " on" : " off") +
                  (b.value("verified", false) ? " verified" : ""));
  }
  return out;
}

// Adds the export and import calls to the fixture and inherits its backend and servers.
class BrokersTransferTest : public BrokersApiTest {
 protected:
  // Every family once, plus a broker nothing answers for; their names.
  std::vector<std::string> AddAll() {
    std::vector<std::string> names;
    for (const char* type : kFamilies) {
      names.push_back(std::string("t-") + type);
      Add(Body(type, names.back(), addr_));
    }
    names.push_back("t-refused");
    Add(Body("REDIS", names.back(), "127.0.0.1:1"));
    return names;
  }
  // Asks without perPage and so gets all brokers at once; the import steps compare and delete up
  // to sixteen of them this way.
  json Stored() { return Do("GET", "/core/brokers/management").Json()["brokers"]; }
  Answer Export(const std::vector<std::string>& names, const std::string& secret = kPassPhrase) {
    return Do("POST", "/core/brokers/management/export", {{"brokerNames", names}, {"secret", secret}});
  }
  Answer Import(const std::vector<std::pair<std::string, std::string>>& parts, bool preview = false) {
    // Preview and import take the same form and differ in the path alone.
    return Call(port_, "POST", std::string("/core/brokers/management/import") + (preview ? "/preview" : ""),
                Form(parts), kFormType);
  }
  // The audit codes recorded so far, oldest first.
  std::vector<std::string> Audited() {
    std::vector<std::string> codes;
    const json actions = Do("GET", "/core/actions?oldestFirst=true&perPage=100").Json()["actions"];
    for (const auto& a : actions) codes.push_back(a["subType"]);
    return codes;
  }
};

// Exports eight brokers once and imports the same file again and again, each time with another
// answer to names that are taken. The steps share one store, so each starts from what the one
// before it left.
TEST_F(BrokersTransferTest, ExportThenImportUnderEachStrategyRestoresTheBrokers) {
  const std::vector<std::string> names = AddAll();
  const json before = Stored();

  // Ten names are asked for; one is unknown and t-KAFKA stands there twice, which leaves the eight
  // that the count header reports.
  Answer file = Export({"t-REDIS", "t-KAFKA", "no-such", "t-KAFKA", "t-ARTEMIS", "t-ETCD", "t-NATS", "t-RABBITMQ",
                        "t-TARANTOOL", "t-refused"});
  ASSERT_EQ(file.status, 200) << file.body;
  EXPECT_EQ(file.headers["content-type"], "application/octet-stream");
  EXPECT_EQ(file.headers["x-zevu-exported-count"], "8");
  EXPECT_EQ(file.headers["content-length"], std::to_string(file.body.size()));
  char date[16];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // The file name carries the local date, so the expected one is built with local time and not
  // with UTC.
  localtime_r(&now, &local);
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  EXPECT_EQ(file.headers["content-disposition"],
            std::string("attachment; filename=\"zevu-brokers-") + date + ".zevuexp\"");
  EXPECT_EQ(file.body.find("secret"), std::string::npos) << "the file is sealed";
  // The whole file consists of the URL-safe base64 alphabet, with no padding and no line breaks.
  EXPECT_EQ(file.body.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);

  // The line feeds around the text must not matter, as a file that went through an editor may have
  // gained some.
  Answer preview = Import({{"file", "\n" + file.body + "\n"}, {"secret", kPassPhrase}}, /*preview=*/true);
  ASSERT_EQ(preview.status, 200) << preview.body;
  const json p = preview.Json();
  EXPECT_EQ(p["exportedBy"], "zevu-user");
  EXPECT_EQ(p["sourceVersion"], "1.2.3");
  EXPECT_TRUE(p.contains("exportedAt"));
  ASSERT_EQ(p["items"].size(), 8u);
  // The items come by name and not in the order of the request, which began with t-REDIS. The
  // conflict is reported because the broker is still stored.
  EXPECT_EQ(p["items"][0], json({{"conflict", "NAME_EXISTS"}, {"name", "t-ARTEMIS"}, {"type", "ARTEMIS"}}));

  // Without a strategy all eight are skipped. OVERWRITE replaces the eight in place, and RENAME
  // adds eight more, so sixteen are stored. The last step deletes those sixteen first; with no
  // name taken, SKIP then creates all eight.
  struct Step {
    std::string strategy;
    bool delete_first;
    std::string outcome;  // of every item
    std::string suffix;   // of the stored names
    json counts;          // created, overwritten, skipped, failed
  } steps[] = {
      {"", false, "SKIPPED", "", {0, 0, 8, 0}},
      {"OVERWRITE", false, "OVERWRITTEN", "", {0, 8, 0, 0}},
      {"RENAME", false, "RENAMED", " (1)", {8, 0, 0, 0}},
      {"SKIP", true, "CREATED", "", {8, 0, 0, 0}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.strategy);
    if (step.delete_first) {
      for (const auto& b : Stored()) {
        ASSERT_EQ(Do("DELETE", "/core/brokers/management/" + std::to_string(b["id"].get<int64_t>())).status, 200);
      }
    }
    std::vector<std::pair<std::string, std::string>> form = {{"file", file.body}, {"secret", kPassPhrase}};
    // The part is left out for the empty strategy, so the default is tested too. The blanks around
    // the value have to be trimmed.
    if (!step.strategy.empty()) form.emplace_back("onConflict", " " + step.strategy + " ");
    Answer imported = Import(form);
    ASSERT_EQ(imported.status, 200) << imported.body;
    EXPECT_EQ(imported.body.find("secret"), std::string::npos) << imported.body;
    const json r = imported.Json();
    EXPECT_EQ(json::array({r["createdCount"], r["overwrittenCount"], r["skippedCount"], r["failedCount"]}),
              step.counts);
    ASSERT_EQ(r["items"].size(), 8u);
    for (const auto& item : r["items"]) {
      EXPECT_EQ(item["outcome"], step.outcome) << item.dump();
      // sourceName is the name in the file and name the one it was stored under; they differ under
      // RENAME alone.
      EXPECT_EQ(item["name"], item["sourceName"].get<std::string>() + step.suffix);
      EXPECT_FALSE(item.contains("error")) << item.dump();
    }
    // The same brokers as before the export: each family checks again with
    // the secrets the file carried, the one that failed fails again.
    std::vector<std::string> want = Listing(before);
    std::vector<std::string> got;
    for (const std::string& line : Listing(Stored())) {
      // A renamed copy is compared with its original by cutting the suffix: "t-KAFKA (1) KAFKA on
      // verified" becomes "t-KAFKA KAFKA on verified". It is not added to `got`, so the originals
      // can be compared as a whole afterwards.
      if (!step.suffix.empty() && line.find(step.suffix) != std::string::npos) {
        std::string plain = line;
        plain.erase(plain.find(step.suffix), step.suffix.size());
        EXPECT_NE(std::find(want.begin(), want.end(), plain), want.end()) << line;
      } else {
        got.push_back(line);
      }
    }
    EXPECT_EQ(got, want);
    if (step.strategy == "OVERWRITE") {
      // The same ids show that overwriting changed the rows and did not delete and create them.
      for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Stored()[i]["id"], before[i]["id"]) << "kept in place";
    }
  }
  EXPECT_EQ(Listing(before).back(), "t-refused REDIS off") << "stored disabled, unverified";

  // A names part limits the import; a blank one imports nothing.
  Answer some = Import(
      {{"file", file.body}, {"secret", kPassPhrase}, {"names", " t-KAFKA "}, {"names", " "}, {"onConflict", "RENAME"}});
  ASSERT_EQ(some.status, 200) << some.body;
  ASSERT_EQ(some.Json()["items"].size(), 1u);
  EXPECT_EQ(some.Json()["items"][0]["name"], "t-KAFKA (1)");
  // A names part that is blank still counts as a selection, an empty one. Read as "no limit" it
  // would import the whole file.
  Answer blank = Import({{"file", file.body}, {"secret", kPassPhrase}, {"names", "  "}});
  ASSERT_EQ(blank.status, 200) << blank.body;
  EXPECT_EQ(blank.body,
            "{\"createdCount\":0,\"failedCount\":0,\"items\":[],\"overwrittenCount\":0,\"skippedCount\":0}\n");

  const std::vector<std::string> codes = Audited();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "EXPORT_BROKERS"), 1);
  // Four steps, the import of one name and the one of none make six. The preview is not recorded,
  // while the import that changed nothing is.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "IMPORT_BROKERS"), 6);
  // Without oldestFirst the newest action comes first, here the empty import. Its counts are text
  // in the audit arguments.
  json last = Do("GET", "/core/actions?perPage=1").Json()["actions"][0];
  EXPECT_EQ(last["messageArgs"], json({{"created", "0"}, {"failed", "0"}, {"overwritten", "0"}, {"skipped", "0"}}));
}

TEST_F(BrokersTransferTest, RefusedRequestsAnswerTheirCodesAndChangeNothing) {
  AddAll();
  Answer file = Export({"t-KAFKA", "t-REDIS"});
  ASSERT_EQ(file.status, 200) << file.body;
  // Both snapshots are taken after the export above, because that export is itself recorded as an
  // action.
  const json before = Stored();
  const std::vector<std::string> audited = Audited();

  std::string tampered = file.body;
  // Swaps one character in the middle for another of the same alphabet, so the file still decodes
  // and the change is noticed when the payload is opened.
  tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
  // Sealed here with the right pass phrase, so these files open and are refused for what is inside
  // them.
  const std::string not_json = *store::security::EncryptPortable("not json", kPassPhrase);
  const std::string other = *store::security::EncryptPortable(R"({"format":"other","version":1})", kPassPhrase);
  // A small document that would decode to many times its size.
  std::string tiny = R"({"format":"zevu.brokers.export","version":1,"brokers":[{})";
  // 400,000 more entries of three characters make about 1.2 MB of text, but each entry becomes an
  // object of its own once it is parsed.
  for (int i = 0; i < 400000; ++i) tiny += ",{}";
  const std::string bomb = *store::security::EncryptPortable(tiny + "]}", kPassPhrase);
  const std::string empty =
      *store::security::EncryptPortable(R"({"format":"zevu.brokers.export","version":1,"brokers":[]})", kPassPhrase);

  // Each request is wrapped in a function, so it runs inside the loop, after the snapshots and
  // under the trace that names its case.
  struct Case {
    std::string what;
    std::function<Answer()> call;
    int status;
    std::string code;
    std::string error;  // "" : not checked
    json details;       // null: none
  } cases[] = {
      {"an export with a short pass phrase", [&] { return Export({"t-KAFKA"}, "1234567"); }, 400,
       "BROKERS_TRANSFER_SECRET_INVALID",
       "Export secret is invalid: portable payload secret must be at least 8 characters", nullptr},
      {"an export of nothing known", [&] { return Export({"nothing"}); }, 400, "BROKERS_EXPORT_EMPTY_SELECTION",
       "No brokers selected for export", nullptr},
      {"an export without names", [&] { return Export({}); }, 400, "BROKERS_EXPORT_EMPTY_SELECTION", "", nullptr},
      {"a wrong pass phrase",
       [&] {
         return Import({{"file", file.body}, {"secret", "pass phrase 2"}});
       },
       400, "BROKERS_IMPORT_SECRET_WRONG", "Wrong secret or corrupted broker configurations payload", nullptr},
      {"a pass phrase with a line break",
       [&] {
         // The pass phrase is taken as it is sent: the line feed makes it a different one, whereas
         // blanks around the file or a name are trimmed.
         return Import({{"file", file.body}, {"secret", "pass phrase 1\n"}});
       },
       400, "BROKERS_IMPORT_SECRET_WRONG", "", nullptr},
      {"a tampered file",
       [&] {
         return Import({{"file", tampered}, {"secret", kPassPhrase}});
       },
       400, "BROKERS_IMPORT_SECRET_WRONG", "", nullptr},
      {"a file cut in half",
       [&] {
         // Dividing by 8 and multiplying by 4 gives about half the length, rounded to whole groups
         // of four: 1003 characters give 500. Base64 in whole groups still decodes, so this tests
         // the seal and not the decoder.
         return Import({{"file", file.body.substr(0, file.body.size() / 8 * 4)}, {"secret", kPassPhrase}});
       },
       400, "BROKERS_IMPORT_SECRET_WRONG", "", nullptr},
      {"a file cut to its header",
       [&] {
         // Twenty characters decode to 15 bytes, too few for a payload, so the answer calls the
         // file malformed and does not blame the pass phrase.
         return Import({{"file", file.body.substr(0, 20)}, {"secret", kPassPhrase}});
       },
       400, "BROKERS_IMPORT_PAYLOAD_INVALID", "Broker configurations payload is invalid: portable payload is malformed",
       nullptr},
      {"a preview of a tampered file",
       [&] {
         return Import({{"file", tampered}, {"secret", kPassPhrase}}, /*preview=*/true);
       },
       400, "BROKERS_IMPORT_SECRET_WRONG", "", nullptr},
      {"sealed text that is no document",
       [&] {
         return Import({{"file", not_json}, {"secret", kPassPhrase}});
       },
       400, "BROKERS_IMPORT_PAYLOAD_INVALID", "Broker configurations payload is invalid: malformed payload content",
       nullptr},
      {"a document of many tiny values",
       [&] {
         // The answer is the same as for text that is no JSON, although this document is well
         // formed.
         return Import({{"file", bomb}, {"secret", kPassPhrase}});
       },
       400, "BROKERS_IMPORT_PAYLOAD_INVALID", "Broker configurations payload is invalid: malformed payload content",
       nullptr},
      {"a document of another format",
       [&] {
         return Import({{"file", other}, {"secret", kPassPhrase}});
       },
       400, "BROKERS_IMPORT_PAYLOAD_INVALID",
       "Broker configurations payload is invalid: unsupported import payload format: other", nullptr},
      {"a document without brokers",
       [&] {
         // Sent as a preview, so the contents are seen to be checked there as well and not just on
         // import.
         return Import({{"file", empty}, {"secret", kPassPhrase}}, true);
       },
       400, "BROKERS_IMPORT_PAYLOAD_INVALID",
       "Broker configurations payload is invalid: import payload contains no brokers", nullptr},
      {"no pass phrase",
       [&] {
         // A missing pass phrase has a code of its own, apart from the one for a wrong pass
         // phrase.
         return Import({{"file", file.body}});
       },
       400, "BROKERS_TRANSFER_SECRET_INVALID", "Export secret is invalid: portable payload secret is required",
       nullptr},
      {"no file",
       [&] {
         // The file part is present but holds blanks and a line break alone, which counts as no
         // file.
         return Import({{"secret", kPassPhrase}, {"file", " \r\n "}});
       },
       400, "VALIDATION_ERROR", "Exception thrown due to validation. file is required", json({{"field", "file"}})},
      {"a broken form",
       [&] {
         // Written by hand, since Form cannot produce a part header without a colon. The form as a
         // whole is at fault, yet the details name the field "file".
         return Call(port_, "POST", "/core/brokers/management/import", "--zevu-form\r\nno colon\r\n\r\n", kFormType);
       },
       400, "VALIDATION_ERROR", "Exception thrown due to validation. malformed multipart body",
       json({{"field", "file"}})},
      {"a strategy of none",
       [&] {
         return Import({{"file", file.body}, {"secret", kPassPhrase}, {"onConflict", "MERGE"}});
       },
       400, "VALIDATION_ERROR", "Exception thrown due to validation. unsupported import conflict strategy: MERGE",
       json({{"field", "onConflict"}})},
  };
  // Runs the cases one after another on the same store; a change made by one of them would show in
  // the comparison after the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer a = c.call();
    EXPECT_EQ(a.status, c.status) << a.body;
    const json j = a.Json();
    EXPECT_EQ(j.value("code", ""), c.code) << a.body;
    if (!c.error.empty()) {
      EXPECT_EQ(j.value("error", ""), c.error) << a.body;
    }
    if (c.details.is_null()) {
      EXPECT_FALSE(j.contains("details")) << a.body;
    } else {
      EXPECT_EQ(j["details"], c.details) << a.body;
    }
  }
  // Compares the complete records, ids and flags included, with the snapshot taken before the
  // loop.
  EXPECT_EQ(Stored(), before) << "no refused request changed the store";
  EXPECT_EQ(Audited(), audited) << "nor recorded an action";
}

}  // namespace
}  // namespace zevu::compose

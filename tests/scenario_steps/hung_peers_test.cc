// Scenario steps waiting on a server that hangs: build/bin/zevu against the
// real peers of tests/peers (Kafka and ActiveMQ Artemis among them; our
// fake only where no real server exists: the Tarantool queue module), each server
// stopped with SIGSTOP under a waiting step and continued (SIGCONT) on
// every way out of a case. For every family that reads, and for a SQL step
// on PostgreSQL:
//   - a step with a time-out ends at its time-out;
//   - a stop of the run, through the interface, ends the run at once;
//   - SIGTERM ends the backend at once, its stores closed cleanly.
// Scenarios are made, started and stopped over HTTP as a user does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "apps/zevu/program_harness.h"
#include "apps/zevu/testing/http_call.h"
#include "libs/store/db.h"
#include "libs/store/migrate/migrate.h"
#include "libs/store/migrate/reseal.h"
#include "libs/store/repository/core.h"
#include "libs/store/sqlite.h"
#include "tests/peers/artemis.h"
#include "tests/peers/etcd.h"
#include "tests/peers/kafka.h"
#include "tests/peers/nats.h"
#include "tests/peers/postgres.h"
#include "tests/peers/rabbitmq.h"
#include "tests/peers/redis.h"
#include "tests/peers/tarantool.h"
#include "tests/support/wait.h"

namespace zevu::hung_peers_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using test::Answer;

// How long a step may run past its time-out, or a run past its stop, on a
// machine that other work keeps busy. The faults this catches ran on for
// 30 s to over a minute, or never ended.
constexpr auto kLate = 4s;
// The stop's own bound.
constexpr auto kStopped = 1s;
// The shut-down's bound after SIGTERM.
constexpr auto kExited = 3s;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Stops every process of a peer but its supervisors with SIGSTOP; SIGCONT
// when destroyed. A supervisor stays awake, so a peer whose test program
// dies is still stopped (SIGKILL reaches a stopped process).
class Frozen {
 public:
  explicit Frozen(const peers::Peer& peer) : name_(peer.name()) {
    for (int pid : peer.Pids()) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name.starts_with("zevu_peer_sup")) continue;
      if (::kill(pid, SIGSTOP) == 0) pids_.push_back(pid);
    }
    // Stopped means stopped: every process says "T" before the case goes on.
    EXPECT_TRUE(test::WaitFor([&] { return AllStopped(); }, 30s, 2ms)) << name_ << " did not stop";
    EXPECT_FALSE(pids_.empty()) << name_ << " has no process to stop";
  }
  ~Frozen() {
    for (int pid : pids_) ::kill(pid, SIGCONT);
  }
  Frozen(const Frozen&) = delete;
  Frozen& operator=(const Frozen&) = delete;

 private:
  bool AllStopped() const {
    for (int pid : pids_) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      size_t close = line.rfind(')');
      if (close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'T') return false;
    }
    return true;
  }

  std::string name_;
  std::vector<int> pids_;
};

store::model::Broker Row(std::string name, std::string type, std::vector<std::pair<std::string, std::string>> props) {
  store::model::Broker b;
  b.Name = std::move(name);
  b.Type = std::move(type);
  b.Properties.map.emplace();
  for (auto& [k, v] : props) b.Properties.Set(k, v);
  b.Enabled = true;
  return b;
}

// One family as the read steps meet it: its peer and the selector of a
// queue that holds nothing.
struct Target {
  std::string type;
  const peers::Peer* peer;
  json selector;
};

class HungPeers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kafka_ = new peers::Kafka(peers::StartKafka());
    kafka_->CreateTopic("quiet");
    redis_ = new peers::Redis(peers::StartRedis());
    etcd_ = new peers::Etcd(peers::StartEtcd());
    nats_ = new peers::Nats(peers::StartNats());
    tarantool_ = new peers::Tarantool(peers::StartTarantool(
        {.init_lua = "package.path = '" ZEVU_TARANTOOL_FAKES "/?.lua;' .. package.path\n"
                     "require('queue').create_tube('quiet', 'fifo')\n"}));
    artemis_ = new peers::Artemis(peers::StartArtemis());
    const json queue_config = {
        {"name", "q"}, {"address", "quiet"}, {"routing-type", "ANYCAST"}, {"durable", true}, {"auto-create-address", true}};
    peers::RunResult made = artemis_->Jolokia("", json{{"type", "exec"},
                                                       {"mbean", artemis_->broker_mbean},
                                                       {"operation", "createQueue(java.lang.String)"},
                                                       {"arguments", {queue_config.dump()}}}
                                                      .dump());
    ASSERT_NE(made.out.find("\"status\":200"), std::string::npos) << made.Describe();
    pg_ = new peers::Postgres(peers::StartPostgres());
    rabbit_ = new peers::RabbitMq(peers::StartRabbitMq({.plugins = {"rabbitmq_management"}}));
    peers::RunResult queue = peers::RunCommand(
        {"curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "-K", "-", "-X", "PUT", "-H",
         "Content-Type: application/json", "-d", R"({"durable":true})", rabbit_->ManagementUrl() + "/api/queues/%2F/quiet"},
        {.input = "user = \"" + rabbit_->user + ":" + rabbit_->password + "\"\n"});
    ASSERT_EQ(queue.out, "201") << queue.Describe();
  }
  static void TearDownTestSuite() {
    delete rabbit_;
    delete pg_;
    delete artemis_;
    delete tarantool_;
    delete nats_;
    delete etcd_;
    delete redis_;
    delete kafka_;
  }

  // A fresh backend: its stores seeded with a broker of every family, then
  // build/bin/zevu on them, listening, with the NATS stream and the stored
  // database credentials made over HTTP.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("zevu-hung-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
    ASSERT_NO_FATAL_FAILURE(Seed());
    program_ = std::make_unique<test::Program>(
        std::vector<std::string>{"-db-path", "data/zevu.db", "-workflow-db-path", "data/workflow.db", "-log-level",
                                 "info"},
        std::map<std::string, std::string>{{"SERVER_PORT", "0"}, {"STATISTIC_INTERVAL", "1h"}}, dir_);
    port_ = static_cast<uint16_t>(test::ListeningPort(*program_, 120s));
    ASSERT_NE(port_, 0);
    // The stream stays in the server from one case to the next.
    Answer stream = Do("POST", "/core/nats/streams/js", {{"name", "quiet"}, {"config", {{"subjects", {"quiet.*"}}}}});
    ASSERT_TRUE(stream.status == 200 || stream.body.find("NATS_STREAM_DUPLICATE") != std::string::npos)
        << stream.status << " " << stream.body;
    Answer creds = Do("POST", "/core/credentials/db",
                      {{"name", "pg"},
                       {"properties",
                        {{"url", "jdbc:postgresql://" + pg_->host + ":" + std::to_string(pg_->port) + "/" + pg_->database},
                         {"login", pg_->user},
                         {"password", pg_->password}}}});
    ASSERT_EQ(creds.status, 200) << creds.body;
    credentials_ = creds.Json().value("id", int64_t{0});
  }
  void TearDown() override {
    if (program_ && !exited_) {
      program_->Signal(SIGTERM);
      program_->Wait(60s);
    }
    program_.reset();
    fs::remove_all(dir_);
  }

  void Seed() {
    auto db = store::DB::Open("sqlite", (dir_ / "data" / "zevu.db").string());
    ASSERT_TRUE(db) << db.error().message();
    ASSERT_TRUE(store::ConfigureSQLite(*db));
    log::Logger logger;
    ASSERT_TRUE(store::migrate::Run(&*db, logger));
    auto codec = store::migrate::PreparePropertySealing(Context::Background(), *db, (dir_ / "data" / "zevu.db").string(),
                                                        logger);
    ASSERT_TRUE(codec) << codec.error().message();
    store::repository::BrokerRepository repo(*db, **codec, logger);
    std::vector<store::model::Broker> rows = {
        Row("k", "KAFKA", {{"bootstrap.servers", kafka_->bootstrap}}),
        Row("mq", "RABBITMQ",
            {{"rabbitmq.host", rabbit_->host},
             {"rabbitmq.port", std::to_string(rabbit_->amqp_port)},
             {"rabbitmq.management.plugin.url", rabbit_->ManagementUrl()},
             {"rabbitmq.username", rabbit_->user},
             {"rabbitmq.password", rabbit_->password}}),
        Row("art", "ARTEMIS",
            {{"url", artemis_->BrokerUrl()},
             {"artemis.username", artemis_->user},
             {"artemis.password", artemis_->password},
             {"artemis.management.address", "activemq.management"}}),
        Row("tnt", "TARANTOOL",
            {{"url", "tcp://" + tarantool_->host + ":" + std::to_string(tarantool_->port)},
             {"tarantool.username", tarantool_->user},
             {"tarantool.password", tarantool_->password}}),
        Row("rd", "REDIS", {{"url", "127.0.0.1:" + std::to_string(redis_->port)}}),
        Row("js", "NATS", {{"url", nats_->Url()}}),
        Row("ed", "ETCD", {{"etcd.host", etcd_->Endpoint()}, {"etcd.timeout", "PT3S"}}),
    };
    for (auto& b : rows) ASSERT_TRUE(repo.Create(Context::Background(), b)) << b.Name;
    ASSERT_TRUE(db->Close());
  }

  static std::vector<Target> Targets() {
    return {
        {"KAFKA", kafka_, {{"brokerType", "KAFKA"}, {"brokerName", "k"}, {"topicName", "quiet"}}},
        {"RABBITMQ", rabbit_, {{"brokerType", "RABBITMQ"}, {"brokerName", "mq"}, {"queueName", "quiet"}}},
        {"NATS", nats_, {{"brokerType", "NATS"}, {"brokerName", "js"}, {"streamName", "quiet"}}},
        {"REDIS", redis_,
         {{"brokerType", "REDIS"}, {"brokerName", "rd"}, {"streamName", "quiet"}, {"groupName", "g"}}},
        {"ARTEMIS", artemis_,
         {{"brokerType", "ARTEMIS"}, {"brokerName", "art"}, {"addressName", "quiet"}, {"queueName", "q"}}},
        {"TARANTOOL", tarantool_, {{"brokerType", "TARANTOOL"}, {"brokerName", "tnt"}, {"spaceName", "quiet"}}},
    };
  }

  Answer Do(const std::string& method, const std::string& target, const json& body = nullptr) {
    return test::Call(port_, method, target, body.is_null() ? "" : body.dump());
  }

  // A scenario of the one step `node`, saved over HTTP; its id.
  int64_t Scenario(const std::string& name, const json& node) {
    Answer made = Do("POST", "/core/scenarios/" + name);
    EXPECT_EQ(made.status, 200) << made.body;
    const int64_t id = made.Json().value("id", int64_t{0});
    Answer saved = Do("PUT", "/core/scenarios",
                      {{"id", id}, {"name", name}, {"schema", {{"nodes", {node}}, {"edges", json::array()}}}});
    EXPECT_EQ(saved.status, 200) << saved.body;
    return id;
  }
  static json ReadNode(const json& selector, int timeout) {
    json props = {{"type", "READ_MESSAGE"}, {"queueSelector", selector}, {"headerRegex", "never-sent"}};
    if (timeout > 0) props["timeout"] = timeout;
    return {{"uuid", "read"}, {"type", "READ_MESSAGE"}, {"properties", props}};
  }
  json SqlNode(const std::string& sql, int timeout) const {
    return {{"uuid", "sql"},
            {"type", "SEND_SQL"},
            {"properties",
             {{"type", "SEND_SQL"}, {"connectionCredentialsId", credentials_}, {"sql", sql}, {"timeout", timeout}}}};
  }

  void Start(int64_t id) {
    Answer started = Do("POST", "/core/scenarios/runs/" + std::to_string(id));
    ASSERT_EQ(started.status, 200) << started.body;
  }
  std::string Status(int64_t id) { return Do("GET", "/core/scenarios/" + std::to_string(id)).Json().value("status", ""); }
  // The run's one step as the run's latest snapshot in the workflow store
  // holds it ({"uuid", "state", "error", ...}; empty while there is none).
  // The store is opened for the one read and closed at once, so that the
  // backend's close finds no other connection on it.
  json Step(int64_t id) {
    sqlite3* db = nullptr;
    json out = json::object();
    const std::string file = (dir_ / "data" / "workflow.db").string();
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 5000);
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db,
                             "SELECT m.state_graph FROM scenario_run_metadata m JOIN scenario_runs_history h "
                             "ON h.id = m.scenario_runs_history_id WHERE h.scenario_id = ? ORDER BY h.id DESC LIMIT 1",
                             -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, id);
        if (sqlite3_step(st) == SQLITE_ROW) {
          json graph = json::parse(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), nullptr, false);
          if (graph.is_object() && graph.contains("nodes") && !graph["nodes"].empty()) out = graph["nodes"][0];
        }
      }
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
  }
  // Waits until the step runs: the run is RUNNING and so is its step.
  bool Waiting(int64_t id) {
    return test::WaitFor([&] { return Status(id) == "RUNNING" && Step(id).value("state", "") == "RUNNING"; }, 120s,
                         20ms);
  }
  // The status once the run has ended (bounded), and when it was seen.
  std::string Ended(int64_t id, Clock::time_point* at) {
    std::string status;
    test::WaitFor(
        [&] {
          status = Status(id);
          return !status.empty() && status != "CREATED" && status != "RUNNING";
        },
        180s, 10ms);
    *at = Clock::now();
    return status;
  }

  // Waits until PostgreSQL runs `sql` for a client (seen in its activity).
  void WaitRunningOnServer(const std::string& marker) {
    ASSERT_TRUE(test::WaitFor(
        [&] {
          peers::RunResult r = pg_->Psql("SELECT count(*) FROM pg_stat_activity WHERE query LIKE '%" + marker +
                                         "%' AND pid <> pg_backend_pid()");
          return r.exit_code == 0 && r.out != "0\n";
        },
        120s, 20ms));
  }

  // Both stores as the backend left them: no write-ahead log beside them
  // (a clean close folds it in and removes it) and every page sound.
  void ExpectStoresIntact() {
    for (const char* name : {"zevu.db", "workflow.db"}) {
      SCOPED_TRACE(name);
      const fs::path file = dir_ / "data" / name;
      EXPECT_TRUE(fs::exists(file));
      EXPECT_FALSE(fs::exists(file.string() + "-wal")) << "the store was not closed";
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
      ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
      EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
      sqlite3_finalize(st);
      sqlite3_close(db);
    }
  }

  static peers::Kafka* kafka_;
  static peers::Redis* redis_;
  static peers::Etcd* etcd_;
  static peers::Nats* nats_;
  static peers::Tarantool* tarantool_;
  static peers::Artemis* artemis_;
  static peers::Postgres* pg_;
  static peers::RabbitMq* rabbit_;

  fs::path dir_;
  std::unique_ptr<test::Program> program_;
  bool exited_ = false;
  uint16_t port_ = 0;
  int64_t credentials_ = 0;
};
peers::Kafka* HungPeers::kafka_ = nullptr;
peers::Redis* HungPeers::redis_ = nullptr;
peers::Etcd* HungPeers::etcd_ = nullptr;
peers::Nats* HungPeers::nats_ = nullptr;
peers::Tarantool* HungPeers::tarantool_ = nullptr;
peers::Artemis* HungPeers::artemis_ = nullptr;
peers::Postgres* HungPeers::pg_ = nullptr;
peers::RabbitMq* HungPeers::rabbit_ = nullptr;

// A read with a time-out of 3 s on a server that hangs from before the
// step began (the read's opening waits on it) ends at its time-out, with
// its own error, on every family.
TEST_F(HungPeers, AReadEndsAtItsTimeOut) {
  for (const Target& t : Targets()) {
    SCOPED_TRACE(t.type);
    const int64_t id = Scenario("timed-" + t.type, ReadNode(t.selector, 3));
    Frozen frozen(*t.peer);
    const auto begun = Clock::now();
    ASSERT_NO_FATAL_FAILURE(Start(id));
    Clock::time_point at;
    EXPECT_EQ(Ended(id, &at), "ERROR");
    EXPECT_LT(at - begun, 3s + kLate) << "ended after " << Seconds(at - begun) << " s";
    std::printf("%s read, time-out 3 s, server stopped: ended after %.2f s\n", t.type.c_str(), Seconds(at - begun));
    EXPECT_NE(Step(id).value("error", "").find("timeout waiting for a matching message"), std::string::npos)
        << Step(id).dump();
  }
}

// A SQL step with a time-out of 3 s ends at its time-out on a server that
// hangs before it connects, and on one that hangs while it runs the
// statement (the cancel request then reaches no one).
TEST_F(HungPeers, ASqlStepEndsAtItsTimeOut) {
  {
    SCOPED_TRACE("hung before the connection");
    const int64_t id = Scenario("sql-connect", SqlNode("SELECT 1", 3));
    Frozen frozen(*pg_);
    const auto begun = Clock::now();
    ASSERT_NO_FATAL_FAILURE(Start(id));
    Clock::time_point at;
    EXPECT_EQ(Ended(id, &at), "ERROR");
    EXPECT_LT(at - begun, 3s + kLate) << "ended after " << Seconds(at - begun) << " s";
    std::printf("SEND_SQL, time-out 3 s, server stopped before it: ended after %.2f s\n", Seconds(at - begun));
  }
  {
    SCOPED_TRACE("hung under the statement");
    const int64_t id = Scenario("sql-running", SqlNode("SELECT pg_sleep(600) AS hung_timed", 3));
    const auto begun = Clock::now();
    ASSERT_NO_FATAL_FAILURE(Start(id));
    ASSERT_NO_FATAL_FAILURE(WaitRunningOnServer("hung_timed"));
    Frozen frozen(*pg_);
    Clock::time_point at;
    EXPECT_EQ(Ended(id, &at), "ERROR");
    EXPECT_LT(at - begun, 3s + kLate) << "ended after " << Seconds(at - begun) << " s";
    std::printf("SEND_SQL, time-out 3 s, server stopped under it: ended after %.2f s\n", Seconds(at - begun));
  }
}

// A stop of the run ends a step waiting on a server that hangs: the run is
// CANCELED at once after the stop's answer, for a read on every family and
// for a SQL step.
TEST_F(HungPeers, AStopEndsAStepWaitingOnAHungServer) {
  for (const Target& t : Targets()) {
    SCOPED_TRACE(t.type);
    const int64_t id = Scenario("stopped-" + t.type, ReadNode(t.selector, 0));
    Frozen frozen(*t.peer);
    ASSERT_NO_FATAL_FAILURE(Start(id));
    ASSERT_TRUE(Waiting(id));
    Answer stop = Do("POST", "/core/scenarios/stop/" + std::to_string(id));
    const auto stopped = Clock::now();
    ASSERT_EQ(stop.status, 200) << stop.body;
    Clock::time_point at;
    EXPECT_EQ(Ended(id, &at), "CANCELED");
    EXPECT_LT(at - stopped, kStopped) << "ended " << Seconds(at - stopped) << " s after the stop";
    std::printf("%s read, server stopped: CANCELED %.3f s after the stop's answer\n", t.type.c_str(),
                Seconds(at - stopped));
  }
  SCOPED_TRACE("SEND_SQL");
  const int64_t id = Scenario("stopped-sql", SqlNode("SELECT pg_sleep(600) AS hung_stopped", 600));
  ASSERT_NO_FATAL_FAILURE(Start(id));
  ASSERT_NO_FATAL_FAILURE(WaitRunningOnServer("hung_stopped"));
  Frozen frozen(*pg_);
  Answer stop = Do("POST", "/core/scenarios/stop/" + std::to_string(id));
  const auto stopped = Clock::now();
  ASSERT_EQ(stop.status, 200) << stop.body;
  Clock::time_point at;
  EXPECT_EQ(Ended(id, &at), "CANCELED");
  EXPECT_LT(at - stopped, kStopped) << "ended " << Seconds(at - stopped) << " s after the stop";
  std::printf("SEND_SQL, server stopped under the statement: CANCELED %.3f s after the stop's answer\n",
              Seconds(at - stopped));
}

// SIGTERM ends the backend at once while a step of every family, and a
// SQL step, wait on servers that hang, and on etcd (which has no steps) a
// key watcher watches and a key read waits; the stores are closed cleanly.
TEST_F(HungPeers, SigtermEndsTheBackendWhileStepsWaitOnHungServers) {
  Answer watcher = Do("POST", "/core/etcd/watchers/ed",
                      {{"name", "w"},
                       {"key", "watched/"},
                       {"prefix", true},
                       {"actions", {{{"action", "PUT"}, {"event", "NOTIFICATION_CENTER"}}}}});
  ASSERT_EQ(watcher.status, 200) << watcher.body;
  std::vector<int64_t> runs;
  const int64_t sql = Scenario("term-sql", SqlNode("SELECT pg_sleep(600) AS hung_term", 600));
  ASSERT_NO_FATAL_FAILURE(Start(sql));
  ASSERT_NO_FATAL_FAILURE(WaitRunningOnServer("hung_term"));
  runs.push_back(sql);
  std::vector<std::unique_ptr<Frozen>> frozen;
  frozen.push_back(std::make_unique<Frozen>(*pg_));
  frozen.push_back(std::make_unique<Frozen>(*etcd_));
  for (const Target& t : Targets()) {
    const int64_t id = Scenario("term-" + t.type, ReadNode(t.selector, 0));
    frozen.push_back(std::make_unique<Frozen>(*t.peer));
    ASSERT_NO_FATAL_FAILURE(Start(id));
    runs.push_back(id);
  }
  // The read is answered when the backend goes (an error or no answer).
  std::jthread keys([port = port_] { (void)test::Call(port, "GET", "/core/etcd/keys/ed?page=1&limit=10"); });
  for (int64_t id : runs) ASSERT_TRUE(Waiting(id)) << id;

  program_->Signal(SIGTERM);
  const auto asked = Clock::now();
  const int code = program_->Wait(120s);
  const auto took = Clock::now() - asked;
  exited_ = true;
  keys.join();
  EXPECT_EQ(code, 0) << program_->Stderr();
  EXPECT_LT(took, kExited) << "exited " << Seconds(took) << " s after SIGTERM";
  std::printf("SIGTERM with a step waiting on each stopped server: exited after %.3f s\n", Seconds(took));
  ExpectStoresIntact();
}

}  // namespace
}  // namespace zevu::hung_peers_test

// The wiring in process: start, serve, and the order of the stop with a
// request and a background task still running.
#include "apps/zevu/compose/compose.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libs/brokers/standins/testing/loopback.h"
#include "libs/common/auth/call_context.h"
#include "libs/common/config/config.h"
#include "libs/common/http/exchange.h"
#include "libs/common/http/server.h"
#include "libs/common/log/log.h"
#include "libs/core/actions/service.h"
#include "libs/core/catalogue.h"
#include "libs/core/registry.h"
#include "libs/core/templates/service.h"
#include "libs/core/wiring.h"
#include "libs/store/migrate/migrate.h"
#include "libs/store/migrate/reseal.h"
#include "libs/store/model/columns.h"
#include "libs/store/repository/core.h"
#include "libs/store/sqlite.h"
#include "libs/workflow/engine/sqlite_state.h"
#include "libs/workflow/scenarios/history.h"
#include "libs/workflow/store/schema.h"
#include "tests/fakes/jolokia.h"
#include "tests/peers/etcd.h"
#include "tests/peers/kafka_mock.h"
#include "tests/peers/nats.h"
#include "tests/peers/rabbitmq.h"
#include "tests/peers/tarantool.h"

namespace zevu::compose {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One HTTP/1.1 request on 127.0.0.1; the whole answer, "" when nothing
// listens.
std::string Request(uint16_t port, const std::string& method, const std::string& path) {
  // The socket is plain and blocking, so a test that needs a request in flight calls this from a
  // thread of its own.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Each recv waits at most 20 s. A server that goes silent then ends the read loop with an error,
  // and the caller gets whatever had arrived by that time.
  timeval tv{20, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // A refused connection gives "", which a test can tell from any answer, as an answer starts with
  // a status line. HealthIsUnavailableWhileTheStoreIsHeld uses this to show that the port is
  // closed after the stop.
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return "";
  }
  // "Connection: close" is what ends the read below: the loop parses no Content-Length and stops
  // only at end of stream, an error or the time-out. On a connection kept alive it would sit out
  // the 20 s.
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
  // could end the whole test process.
  send(s, req.data(), req.size(), MSG_NOSIGNAL);
  std::string resp;
  char buf[4096];
  ssize_t n;
  while ((n = recv(s, buf, sizeof buf, 0)) > 0) resp.append(buf, static_cast<size_t>(n));
  close(s);
  return resp;
}

// Remembers every entry, and the order of named events across threads.
class Journal {
 public:
  void Add(std::string what) {
    std::lock_guard<std::mutex> g(mu_);
    events_.push_back(std::move(what));
  }
  // Returns a copy made under the lock, so a caller can walk it while server, task and logging
  // threads go on adding entries.
  std::vector<std::string> events() const {
    std::lock_guard<std::mutex> g(mu_);
    return events_;
  }
  // Position of `what`, or -1.
  int Index(const std::string& what) const {
    // Searches a snapshot for an exact match and gives the first position if an entry occurs
    // twice. Entries are only appended, so positions from separate calls can be compared. A
    // missing entry gives -1, which is less than every real position, so "a < b" alone does not
    // prove that a was logged.
    auto ev = events();
    for (size_t i = 0; i < ev.size(); ++i) {
      if (ev[i] == what) return static_cast<int>(i);
    }
    return -1;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> events_;
};

// Puts log records into the same journal as the events of handlers, tasks and adapters, so that
// one index orders them all, such as "request done" against "log info: server stopped".
class JournalSink final : public log::Sink {
 public:
  explicit JournalSink(Journal& j) : j_(j) {}
  // Every level is accepted, so a test can look for info entries as well as for errors.
  bool Enabled(log::Level) const override { return true; }
  void Write(log::Level level, std::string_view msg, const std::vector<log::Field>&,
             const std::source_location&) override {
    // Only level and message are kept; the fields are dropped. An entry such as "log info: server
    // stopped" can thus be found by exact match, whatever values were logged with it.
    j_.Add(std::string("log ") + std::string(log::LevelName(level)) + ": " + std::string(msg));
  }
  void Flush() override {}

 private:
  // Held by reference: the journal must outlive every logger that shares this sink.
  Journal& j_;
};

// A broker family whose verification answers at once, or waits until its
// context ends, or ignores its context for a long while.
class FakeAdapter final : public core::BrokerAdapterService {
 public:
  FakeAdapter(core::BrokerType type, Journal& j) : type_(type), j_(j) {}
  core::BrokerType GetBrokerType() const override { return type_; }
  void VerifyBroker(const Context& ctx, store::model::Broker& row, bool) override {
    Status r;
    // The broker's name picks the behaviour. "hang-1" sleeps until its context ends and reports
    // that context's error, "deaf-1" blocks for 3 s whatever its context says and then reports
    // success, and other names succeed at once.
    if (row.Name.starts_with("hang")) {
      ctx.SleepFor(1h);
      r = Fail(*ctx.Err());
    } else if (row.Name.starts_with("deaf")) {
      std::this_thread::sleep_for(3s);  // never looks at its context
    }
    core::RecordCheck(log::Logger(), row, {.status = r, .warnings = {}});
  }
  // Files the list as one entry with the names joined by commas, such as "brokers a,b". An exact
  // search for "brokers ok-1" therefore finds only a call that passed that single broker.
  void UpdateBrokers(const Context&, const std::vector<store::model::Broker>& brokers) override {
    std::string names;
    for (const auto& b : brokers) names += (names.empty() ? "" : ",") + b.Name;
    j_.Add("brokers " + names);
  }
  Result<std::vector<core::Queue>> GetAllQueues(const Context&, const store::model::Broker&) override {
    return std::vector<core::Queue>{};
  }
  void ClearCache(const std::vector<std::string>& names) override {
    // An empty list stands for the whole cache. The stop tests look for exactly "cache cleared",
    // so a call that names some brokers cannot be taken for the final close.
    j_.Add(names.empty() ? "cache cleared" : "cache cleared partly");
  }

 private:
  core::BrokerType type_;
  Journal& j_;
};

// A family registration that files one FakeAdapter.
std::function<Status(core::Wiring&)> FakeFamily(core::BrokerType type, Journal& j) {
  // The type is captured by value, as the function runs long after FakeFamily has returned. The
  // journal is captured by reference and must still exist when the family is registered and used.
  return [type, &j](core::Wiring& w) -> Status {
    w.adapters.Register(std::make_shared<FakeAdapter>(type, j));
    return {};
  };
}

// Stands in for the program's entry: SetUp opens and migrates the main store, Start runs the
// wiring on a second thread, and Stop cancels its context and joins it. A test that called Start
// has to reach Stop before the fixture goes, because destroying a std::thread that is still
// joinable ends the process.
class WiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> n{0};
    // The process id keeps test processes running at the same time apart, and the counter does so
    // for the tests within one process: "zevu-wiring-4711-0", then "zevu-wiring-4711-1".
    dir_ = fs::temp_directory_path() / ("zevu-wiring-" + std::to_string(getpid()) + "-" + std::to_string(n++));
    // Process ids are reused, so a directory of the same name may be left from a run that never
    // reached TearDown.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    main_path_ = (dir_ / "db" / "zevu.db").string();
    workflow_path_ = (dir_ / "db" / "workflow.db").string();
    // SQLite creates a database file but not the directory it lies in, so "db" has to exist before
    // the open.
    ASSERT_TRUE(store::EnsureSQLiteParentDir(main_path_));
    auto db = store::DB::Open("sqlite", main_path_);
    ASSERT_TRUE(db);
    db_ = *db;
    ASSERT_TRUE(store::ConfigureSQLite(db_));
    // Run expects a store that is already migrated, so this comes before any Start.
    ASSERT_TRUE(store::migrate::Run(&db_, logger_));

    cfg_.Set("server.host", "127.0.0.1");
    // Port 0 lets the system pick a free port, so tests can run side by side; the real number
    // comes back through the `listening` hook.
    cfg_.Set("server.port", "0");
    cfg_.Set("database.dsn", main_path_);
    cfg_.Set("workflow.db", workflow_path_);
    cfg_.Set("resources.root", (dir_ / "resources").string());
  }
  void TearDown() override {
    // A test may have closed the store itself and reset the handle, as the first one does to look
    // at the files SQLite leaves.
    if (db_) (void)db_.Close();
    fs::remove_all(dir_);
  }

  // Starts Run on its own thread; returns the port once it listens.
  uint16_t Start(Extensions ext) {
    std::promise<uint16_t> port;
    auto fut = port.get_future();
    // Run keeps using the extensions by reference until it stops, long after this function has
    // returned, so they are moved into the fixture first.
    ext_ = std::move(ext);
    // The test's own hook, if set, is kept and called before the port is handed over, so it has
    // finished by the time Start returns.
    auto user_listening = ext_.listening;
    ext_.listening = [&port, user_listening](uint16_t p) {
      if (user_listening) user_listening(p);
      port.set_value(p);
    };
    // result_ is written by this thread when Run returns. It may be read only after Stop has
    // joined the thread.
    run_ = std::thread([this] { result_ = compose::Run(ctx_, In(), "1.2.3", "2026-09-18T09:37:37Z", ext_); });
    // If Run fails before it listens, the promise is never set. The wait then ends after 30 s and
    // the caller sees port 0, which the tests check for.
    if (fut.wait_for(30s) != std::future_status::ready) {
      ADD_FAILURE() << "the server did not start";
      return 0;
    }
    return fut.get();
  }
  void Stop() {
    // Cancelling ctx_ is the only stop signal Run gets here. The join then waits for the whole
    // ordered stop, so afterwards the journal is complete and result_ is final.
    ctx_.Cancel();
    if (run_.joinable()) run_.join();
  }

  // The members are passed by reference and outlive the run. The listening socket and the prepared
  // workflow store keep their defaults, so Run binds the port and opens that store itself.
  compose::Inputs In() const { return {.logger = logger_, .config = cfg_, .main_store = db_}; }

  std::vector<std::string> ErrorEntries() const {
    std::vector<std::string> errors;
    for (const auto& e : journal_.events()) {
      // Matches on the level prefix, so warnings do not count: a missing driver directory, logged
      // as "log warn: ...", leaves this list empty.
      if (e.starts_with("log error") || e.starts_with("log fatal") || e.starts_with("log panic")) errors.push_back(e);
    }
    return errors;
  }

  fs::path dir_;
  std::string main_path_, workflow_path_;
  store::DB db_;
  Journal journal_;
  // The wiring's own settings (no environment) and a logger into the journal.
  config::Store cfg_{[](const std::string&) { return std::optional<std::string>(); }};
  // Declared after journal_ and so destroyed before it, which keeps the sink's reference valid for
  // the logger's whole life.
  log::Logger logger_{std::make_shared<JournalSink>(journal_)};
  Context ctx_ = Context::Background().WithCancel();
  Extensions ext_;
  std::thread run_;
  Status result_;
};

// Stops the backend while a request and a background task are both under way, then reads the order
// of the stop from the journal.
TEST_F(WiringTest, ServesAndStopsInOrderWithARequestAndATaskRunning) {
  std::promise<void> entered;
  Extensions ext;
  ext.families.push_back(FakeFamily(core::BrokerType::kKafka, journal_));
  ext.routes = [&](http::Server& s) {
    s.GET("/test/slow", [&](http::Exchange& x) -> Status {
      entered.set_value();
      // 500 ms is far below the default drain limit of 30 s, so this request must end normally
      // with its full answer and not be cancelled.
      std::this_thread::sleep_for(500ms);  // finishes within the drain
      journal_.Add("request done");
      x.response().Send(200, "done");
      return {};
    });
  };
  ext.task = [&](const Context& ctx) {
    // Shows which user the task's context carries; "-" would mean that the context had no call
    // context at all.
    journal_.Add(std::string("task user ") + (auth::CallContextFrom(ctx) ? auth::CallContextFrom(ctx)->Login : "-"));
    ctx.SleepFor(1h);
    // Keeps the task busy for 100 ms after its cancellation. A stop that cancelled tasks without
    // joining them could close the clients within that gap.
    std::this_thread::sleep_for(100ms);  // some work on the way out
    journal_.Add("task done");
  };
  uint16_t port = Start(std::move(ext));
  ASSERT_NE(port, 0);

  std::string health = Request(port, "GET", "/health");
  EXPECT_TRUE(health.starts_with("HTTP/1.1 200 OK\r\n")) << health;
  EXPECT_TRUE(health.ends_with("\r\n\r\nOK")) << health;
  // A generated route without an implementation answers 500 "unimplemented", while a path that is
  // in no route table answers 404; the two checks keep these cases apart.
  std::string generated = Request(port, "GET", "/core/faq");  // an area nobody serves yet
  EXPECT_TRUE(generated.starts_with("HTTP/1.1 500 ")) << generated;
  EXPECT_NE(generated.find("{\"error\":\"unimplemented\"}"), std::string::npos) << generated;
  EXPECT_TRUE(Request(port, "GET", "/core/no/such/route").starts_with("HTTP/1.1 404 ")) << "unknown route";

  std::string slow;
  std::thread client([&] { slow = Request(port, "GET", "/test/slow"); });
  // Waits until the handler has been entered. Without this, the stop could come before the request
  // was accepted, and nothing would be drained.
  ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
  Stop();
  client.join();
  EXPECT_TRUE(result_) << result_.error().message();
  EXPECT_TRUE(slow.starts_with("HTTP/1.1 200 OK\r\n")) << slow;
  EXPECT_TRUE(slow.ends_with("done")) << slow;

  EXPECT_GE(journal_.Index("task user zevu-user"), 0);
  int shutting = journal_.Index("log info: shutting down server...");
  int request = journal_.Index("request done");
  int task = journal_.Index("task done");
  int cleared = journal_.Index("cache cleared");
  int stopped = journal_.Index("log info: server stopped");
  // Once this entry is known to exist, the comparisons that follow from it (shutting < request <
  // cleared < stopped) also prove that the later ones exist, since a missing entry would be -1.
  ASSERT_GE(shutting, 0);
  EXPECT_LT(shutting, request);
  EXPECT_LT(request, cleared) << "the request drains before the clients close";
  EXPECT_LT(task, cleared) << "the task is joined before the clients close";
  EXPECT_LT(cleared, stopped);
  EXPECT_GE(journal_.Index("log info: broker adapters initialized from database"), 0);
  // The 500 answered for the unimplemented route above must not have been logged as an error
  // either.
  EXPECT_EQ(ErrorEntries(), std::vector<std::string>{});

  // What SQLite keeps after a clean close: no write-ahead log.
  ASSERT_TRUE(db_.Close());
  // The empty handle tells TearDown that there is nothing left to close.
  db_ = {};
  EXPECT_FALSE(fs::exists(main_path_ + "-wal"));
  EXPECT_TRUE(fs::exists(workflow_path_));
  EXPECT_FALSE(fs::exists(workflow_path_ + "-wal")) << "the workflow store is closed on the way out";
  EXPECT_TRUE(fs::exists(dir_ / "db" / "zevu.key")) << "the master key is made beside the main store";
}

// At the stop every request's context ends at once: one waiting on it
// returns then, long before the drain limit; one that heeds no context
// outlasts the drain and fails the server's shut-down (logged), not the
// stop. Both return before the clients close.
TEST_F(WiringTest, RequestOutlastingTheDrainIsCancelledBeforeTheClientsClose) {
  std::promise<void> entered, deaf_entered;
  Extensions ext;
  // The limit sits between the two requests: the stuck one returns as soon as its context ends,
  // and the deaf one needs 2 s, so it is still running when the 1 s drain is over.
  ext.drain_limit = 1s;
  ext.families.push_back(FakeFamily(core::BrokerType::kKafka, journal_));
  ext.routes = [&](http::Server& s) {
    s.GET("/test/stuck", [&](http::Exchange& x) -> Status {
      entered.set_value();
      // SleepFor returns false when the context ends before the time is up, so `ended` means
      // cancelled. Err() is read below only after such an end or a full minute.
      bool ended = !x.context().SleepFor(60s);
      journal_.Add(ended ? "request cancelled" : "request ran out");
      return Fail(*x.context().Err());
    });
    s.GET("/test/deaf", [&](http::Exchange&) -> Status {
      deaf_entered.set_value();
      std::this_thread::sleep_for(2s);  // heeds no context
      journal_.Add("deaf request done");
      return {};
    });
  };
  uint16_t port = Start(std::move(ext));
  ASSERT_NE(port, 0);
  std::thread client([&] { (void)Request(port, "GET", "/test/stuck"); });
  std::thread deaf([&] { (void)Request(port, "GET", "/test/deaf"); });
  // Both handlers must be running before the stop begins, or the order of their journal entries
  // would say nothing about the drain.
  ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
  ASSERT_EQ(deaf_entered.get_future().wait_for(10s), std::future_status::ready);
  auto begin = Clock::now();
  Stop();
  client.join();
  deaf.join();
  EXPECT_TRUE(result_) << "an overlong request does not fail the stop";
  // The stop has to last at least as long as the deaf handler's remaining sleep, yet stay far
  // below the 60 s the stuck one would take if nobody cancelled it.
  EXPECT_LT(Clock::now() - begin, 10s);
  int cancelled = journal_.Index("request cancelled");
  ASSERT_GE(cancelled, 0);
  EXPECT_LT(cancelled, journal_.Index("deaf request done")) << "cancelled at once, not after the drain";
  EXPECT_LT(journal_.Index("deaf request done"), journal_.Index("cache cleared"));
  EXPECT_GE(journal_.Index("log error: server shutdown error"), 0);
}

// Start-up verification has to be bounded even for an adapter that never looks at its context, or
// one dead broker would delay "/health".
TEST_F(WiringTest, UnreachableBrokersCannotHoldUpHealth) {
  // Makes the codec for this store and path before Run exists, so the repository can write broker
  // rows that the wiring reads at its start.
  auto codec = store::migrate::PreparePropertySealing(Context::Background(), db_, main_path_, logger_);
  ASSERT_TRUE(codec);
  store::repository::BrokerRepository brokers(db_, **codec, logger_);
  for (std::string name : {"hang-1", "hang-2", "deaf-1", "ok-1", "off-1"}) {
    store::model::Broker b;
    b.Name = name;
    b.Type = "KAFKA";
    // The address is never contacted, since the fake adapter goes by the broker's name alone.
    b.Properties.Set("bootstrapServers", "127.0.0.1:1");
    b.Enabled = name != "off-1";
    ASSERT_TRUE(brokers.Create(Context::Background(), b)) << name;
  }
  Extensions ext;
  // With 400 ms per start-up check, the 2.5 s allowed below is less than the 3 s deaf-1 blocks, so
  // the test fails if start-up waits for that adapter to return.
  ext.verify_limit = 400ms;
  ext.families.push_back(FakeFamily(core::BrokerType::kKafka, journal_));
  auto begin = Clock::now();
  uint16_t port = Start(std::move(ext));
  ASSERT_NE(port, 0);
  EXPECT_TRUE(Request(port, "GET", "/health").starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_LT(Clock::now() - begin, 2500ms) << "three brokers that do not answer are verified side by side, bounded";
  Stop();
  EXPECT_TRUE(result_);

  auto all = brokers.FindAll(Context::Background());
  ASSERT_TRUE(all);
  for (const auto& b : *all) {
    SCOPED_TRACE(b.Name);
    if (b.Name == "ok-1") {
      EXPECT_TRUE(b.Verified);
      EXPECT_FALSE(b.LastError.has_value());
    } else if (b.Name == "off-1") {
      EXPECT_FALSE(b.Verified);
      EXPECT_FALSE(b.LastError.has_value()) << "a disabled broker is not verified";
    } else {
      EXPECT_FALSE(b.Verified);
      // For deaf-1 this error cannot come from the adapter, whose own status stays a success; it
      // is stored by the caller once the 400 ms are over.
      EXPECT_EQ(b.LastError.value_or(""), "context deadline exceeded");
    }
  }
  EXPECT_GE(journal_.Index("brokers ok-1"), 0) << "only the enabled and verified broker reaches the families";
}

// Runs the real families against live peers through a whole life: verified at start, then disabled
// by the statistics sweeps once the peers are gone.
TEST_F(WiringTest, EveryFamilysStandInChecksItsBrokersAndTheSweepsDisableThoseThatStopAnswering) {
  auto codec = store::migrate::PreparePropertySealing(Context::Background(), db_, main_path_, logger_);
  ASSERT_TRUE(codec);
  store::repository::BrokerRepository brokers(db_, **codec, logger_);
  auto answer = std::make_unique<standins::testing::LoopbackServer>(standins::testing::LoopbackServer::kAnswer);
  // etcd is a family of its own, whose check speaks gRPC: its broker is a
  // real etcd server, stopped with the stand-ins' broker below.
  auto etcd = std::make_unique<peers::Etcd>(peers::StartEtcd());
  // So is Tarantool, whose check speaks iproto: a real tarantool.
  auto tarantool = std::make_unique<peers::Tarantool>(peers::StartTarantool());
  // So is Artemis, whose check asks a Jolokia endpoint: our fake agent.
  auto jolokia = std::make_unique<fakes::JolokiaFake>(fakes::StartJolokiaFake());
  // So is RabbitMQ, whose check opens an AMQP connection and reads the
  // management overview: a real rabbitmq-server.
  auto rabbit = std::make_unique<peers::RabbitMq>(peers::StartRabbitMq());
  // So is NATS, whose client completes the protocol's handshake.
  auto nats = std::make_unique<peers::Nats>(peers::StartNats());
  // Kafka too, whose check speaks the Kafka protocol: librdkafka's mock
  // cluster.
  auto kafka = std::make_unique<peers::KafkaMock>(peers::StartKafkaMock({.brokers = 1}));
  // Only the Redis row uses this simple answering server; the other families need a peer that
  // speaks their protocol.
  const std::string port = std::to_string(answer->port());
  const std::string addr = "127.0.0.1:" + port;
  struct Row {
    const char* name;
    const char* type;
    store::model::StringMap props;
  } rows[] = {
      {"kafka", "KAFKA", {{"bootstrap.servers", kafka->bootstrap}}},
      {"rabbit",
       "RABBITMQ",
       {{"rabbitmq.host", rabbit->host},
        {"rabbitmq.port", std::to_string(rabbit->amqp_port)},
        {"rabbitmq.management.plugin.url", rabbit->ManagementUrl()},
        {"rabbitmq.username", rabbit->user},
        {"rabbitmq.password", rabbit->password}}},
      {"tarantool",
       "TARANTOOL",
       {{"url", "127.0.0.1:" + std::to_string(tarantool->port)},
        {"tarantool.username", tarantool->user},
        {"tarantool.password", tarantool->password}}},
      {"artemis",
       "ARTEMIS",
       {{"url", jolokia->BrokerUrl()}, {"artemis.username", jolokia->user}, {"artemis.password", jolokia->password}}},
      {"redis", "REDIS", {{"url", addr}}},
      {"etcd", "ETCD", {{"etcd.host", etcd->Endpoint()}, {"etcd.timeout", "PT1S"}}},
      {"nats", "NATS", {{"url", nats->Url()}}},
      {"refused", "REDIS", {{"url", "127.0.0.1:1"}}},
  };
  // Every row is stored enabled, so each disabled broker found later was switched off by the
  // wiring.
  for (const Row& r : rows) {
    store::model::Broker b;
    b.Name = r.name;
    b.Type = r.type;
    b.Properties.map = r.props;
    b.Enabled = true;
    ASSERT_TRUE(brokers.Create(Context::Background(), b)) << r.name;
  }
  // A sweep every 100 ms makes the three failures needed to disable a broker follow quickly; most
  // of the wait further down is then the checks' own time-outs.
  cfg_.Set("statistic.interval", "100ms");
  uint16_t p = Start({});
  ASSERT_NE(p, 0);
  auto started = brokers.FindAll(Context::Background());
  ASSERT_TRUE(started);
  for (const auto& b : *started) {
    SCOPED_TRACE(b.Name);
    // "refused" points to a port where no server is expected, so the start-up check alone disables
    // it and records an error; the other seven must stay enabled and verified.
    EXPECT_EQ(b.Enabled, b.Name != "refused");
    EXPECT_EQ(b.Verified, b.Name != "refused");
    EXPECT_EQ(b.LastError.has_value(), b.Name == "refused");
  }
  EXPECT_GE(journal_.Index("log info: broker statistics cache initialized"), 0);

  // The brokers stop answering: three sweeps later each is stored disabled.
  answer.reset();
  etcd->Stop();
  tarantool->Stop();
  jolokia->Stop();
  rabbit->Stop();
  nats->Stop();
  kafka->Stop();
  auto disabled = [&] {
    int n = 0;
    auto rows = brokers.FindAll(Context::Background());
    // Adds 1 for each disabled broker. The count starts at 1 because of "refused" and reaches 8,
    // the number of rows, when the seven stopped peers have been given up.
    for (const auto& b : rows.value()) n += !b.Enabled;
    return n;
  };
  // Each family's check of a stopped server ends within its own time-out,
  // so on a busy machine the three failed sweeps may take a while.
  for (auto until = Clock::now() + 90s; disabled() < 8 && Clock::now() < until;) std::this_thread::sleep_for(50ms);
  // Collected only for the failure message, so that a time-out names the families that were not
  // disabled.
  std::string still_enabled;
  for (const auto& b : brokers.FindAll(Context::Background()).value()) {
    if (b.Enabled) still_enabled += b.Name + " ";
  }
  EXPECT_EQ(disabled(), 8) << "still enabled: " << still_enabled;
  EXPECT_TRUE(Request(p, "GET", "/health").starts_with("HTTP/1.1 200 OK\r\n"));
  Stop();
  EXPECT_TRUE(result_) << result_.error().message();
  EXPECT_GE(journal_.Index("log error: broker disabled after reaching backoff retries limit"), 0);
  int scheduler_stops = 0;
  // Counts by prefix to show that the scheduler stops exactly once, which Index could not tell, as
  // it finds only the first entry.
  for (const auto& e : journal_.events()) scheduler_stops += e.starts_with("log info: statistic scheduler stopped");
  EXPECT_EQ(scheduler_stops, 1);
}

// "/health" depends on the main store, so it must answer 503 within a bounded time when no
// connection is free, and recover without a restart.
TEST_F(WiringTest, HealthIsUnavailableWhileTheStoreIsHeld) {
  uint16_t port = Start({});
  ASSERT_NE(port, 0);
  {
    auto tx = db_.Begin(Context::Background());  // holds the only connection
    ASSERT_TRUE(tx);
    auto begin = Clock::now();
    std::string resp = Request(port, "GET", "/health");
    EXPECT_TRUE(resp.starts_with("HTTP/1.1 503 ")) << resp;
    EXPECT_TRUE(resp.ends_with("\r\n\r\nunavailable")) << resp;
    // The lower bound shows that the handler waited for the connection for about two seconds
    // before giving up, and did not fail at the first try.
    EXPECT_GE(Clock::now() - begin, 1900ms);
    (void)tx->Rollback();
  }
  // The transaction has been rolled back, so the connection is free again and the same server must
  // report OK.
  EXPECT_TRUE(Request(port, "GET", "/health").ends_with("\r\n\r\nOK"));
  Stop();
  EXPECT_TRUE(result_);
  EXPECT_EQ(Request(port, "GET", "/health"), "") << "no longer listening";
}

// Runs an earlier process left in progress are marked terminated before
// the engine exists; their snapshots stay, so they can be resumed.
TEST_F(WiringTest, RunsLeftInProgressAreMarkedTerminatedAtStart) {
  const Context bg = Context::Background();
  std::int64_t first = 0, second = 0, done = 0;
  {
    // Plays the earlier process: it creates and migrates the workflow store by hand, then closes
    // it before Run opens the same file.
    ASSERT_TRUE(store::EnsureSQLiteParentDir(workflow_path_));
    auto wdb = store::DB::Open("sqlite", workflow_path_);
    ASSERT_TRUE(wdb);
    ASSERT_TRUE(store::ConfigureSQLite(*wdb));
    ASSERT_TRUE(workflow::workflow_store::Migrate(*wdb));
    workflow::scenarios::HistoryRepository history(*wdb);
    first = *history.InsertStart(bg, 1, "a", false, nullptr);
    second = *history.InsertStart(bg, 2, "b", false, nullptr);
    done = *history.InsertStart(bg, 3, "c", false, nullptr);
    // Only this run is finished. The other two keep their started state, as they would after a
    // process that ended without stopping them.
    ASSERT_TRUE(history.Complete(bg, done, "DONE"));
    workflow::engine::SqliteStateStore states(*wdb);
    ASSERT_TRUE(states.Save(bg, workflow::engine::Snapshot{.run_id = first, .scenario_id = 1, .updated_at = {}}));
    (void)wdb->Close();
  }
  ASSERT_NE(Start({}), 0);
  EXPECT_LT(journal_.Index("log info: scenario runs marked as terminated after restart"),
            journal_.Index("log info: scenario run state store"));
  // Needed beside the order check above, which would also hold with the first entry missing, as -1
  // is less than any position.
  EXPECT_GE(journal_.Index("log info: scenario runs marked as terminated after restart"), 0);
  Stop();
  ASSERT_TRUE(result_);

  // Run has closed its own handle by now, so this reads what was really stored in the file.
  auto wdb = store::DB::Open("sqlite", workflow_path_);
  ASSERT_TRUE(wdb);
  workflow::scenarios::HistoryRepository history(*wdb);
  for (std::int64_t id : {first, second}) {
    auto row = history.Get(bg, id);
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->state, "TERMINATED");
    EXPECT_TRUE((*row)->end_time);
  }
  EXPECT_EQ((*history.Get(bg, done))->state, "DONE");
  auto kept = workflow::engine::SqliteStateStore(*wdb).Load(bg, first);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(*kept) << "the snapshot stays for a resume";
  (void)wdb->Close();
}

// A scenario whose run an earlier process left under way is no longer
// marked running once its run is terminated at start: scenario management
// (served now) shows it settled, and it can be deleted.
TEST_F(WiringTest, AScenarioLeftRunningIsSettledAtStartAndCanBeDeleted) {
  const Context bg = Context::Background();
  // The scenarios below name user 1 as owner and author. The row carries the default user's login,
  // so requests served later act as that owner.
  ASSERT_TRUE(db_.Exec(bg, "INSERT INTO users (id, login) VALUES (1, 'zevu-user')"));
  ASSERT_TRUE(db_.Exec(bg,
                       "INSERT INTO scenarios (id, name, user_id, author_id, status, creation_date) "
                       "VALUES (5, 'left', 1, 1, 'RUNNING', '2026-01-01 00:00:00'), "
                       "(6, 'idle', 1, 1, 'DONE', '2026-01-01 00:00:00')"));
  std::int64_t run = 0;
  {
    ASSERT_TRUE(store::EnsureSQLiteParentDir(workflow_path_));
    auto wdb = store::DB::Open("sqlite", workflow_path_);
    ASSERT_TRUE(wdb);
    ASSERT_TRUE(store::ConfigureSQLite(*wdb));
    ASSERT_TRUE(workflow::workflow_store::Migrate(*wdb));
    // The run belongs to scenario 5 in the workflow store, while the scenario's status lies in the
    // main store; start-up has to settle both. The id is kept to find the run in the history
    // answer.
    run = *workflow::scenarios::HistoryRepository(*wdb).InsertStart(bg, 5, "left", false, nullptr);
    (void)wdb->Close();
  }
  uint16_t port = Start({});
  ASSERT_NE(port, 0);
  std::string got = Request(port, "GET", "/core/scenarios/5");
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200 ")) << got;
  // The two stores use different words for the same event: the scenario becomes CANCELED, its run
  // TERMINATED.
  EXPECT_NE(got.find(R"("status":"CANCELED")"), std::string::npos) << got;
  got = Request(port, "GET", "/core/scenarios/6");
  EXPECT_NE(got.find(R"("status":"DONE")"), std::string::npos) << "a scenario at rest keeps its status: " << got;
  got = Request(port, "GET", "/core/scenarios/history/5");
  EXPECT_NE(got.find(R"("id":)" + std::to_string(run)), std::string::npos) << got;
  EXPECT_NE(got.find(R"("state":"TERMINATED")"), std::string::npos) << got;
  got = Request(port, "DELETE", "/core/scenarios/5");
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200 ")) << got;
  got = Request(port, "GET", "/core/scenarios/5");
  EXPECT_TRUE(got.starts_with("HTTP/1.1 404 ")) << got;
  EXPECT_GE(journal_.Index("log info: scenarios left running set to canceled"), 0);
  Stop();
  EXPECT_TRUE(result_) << result_.error().message();
}

// A start-up error must come back from Run itself, with the workflow store closed on that path
// too.
TEST_F(WiringTest, TakenPortEndsTheStartAndClosesTheWorkflowStore) {
  http::ServerOptions opts;
  opts.port = 0;
  http::Server other(opts);
  ASSERT_TRUE(other.Start());
  cfg_.Set("server.port", std::to_string(other.port()));
  // Called directly on the test's thread: with the port taken, Run returns on its own, so there is
  // no stop to ask for.
  Status r = compose::Run(ctx_, In(), "v", "t");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find(std::to_string(other.port())), std::string::npos) << r.error().message();
  EXPECT_GE(journal_.Index("log error: server error"), 0);
  EXPECT_FALSE(fs::exists(workflow_path_ + "-wal"));
  (void)other.Shutdown();
}

// The per-user areas answer on their routes for the default user, whom
// start-up made; the request's user id is that user's.
// A scenario step whose selector names KSQLDB reads the Kafka family's
// steps: the Kafka registration files the alias, the engine asks the
// registry.
TEST_F(WiringTest, AKsqlSelectorTakesTheStepsTheKafkaFamilyFiled) {
  // Points into the wiring that Run owns, so it may be used only between Start and Stop. The
  // extension family is registered after the real ones, so the registry it sees already holds
  // their steps.
  const core::StepRegistry* filed = nullptr;
  Extensions ext;
  ext.families.push_back([&filed](core::Wiring& w) -> Status {
    filed = &w.steps;
    return {};
  });
  ASSERT_NE(Start(std::move(ext)), 0);
  ASSERT_NE(filed, nullptr);
  auto kafka = filed->Get("KAFKA");
  auto ksql = filed->Get("KSQLDB");
  ASSERT_TRUE(kafka) << kafka.error().message();
  ASSERT_TRUE(ksql) << ksql.error().message();
  // Compares addresses: the alias must lead to the very same steps object, not to an equal copy.
  EXPECT_EQ(ksql->get(), kafka->get());
  EXPECT_EQ(filed->Canonical("KSQLDB"), "KAFKA");
  // A name without an alias is its own canonical name. The lookup below also shows that case
  // matters: "ksqldb" is not found.
  EXPECT_EQ(filed->Canonical("REDIS"), "REDIS");
  EXPECT_FALSE(filed->Get("ksqldb"));
  Stop();
}

// What the families file at their registration is what the templates and the
// audit log say of them: each broker type's default template body, and the
// action codes counted as message actions.
TEST_F(WiringTest, EveryFamilyFilesItsTemplateVariantsAndMessageActions) {
  const core::FamilyCatalogue* filed = nullptr;
  Extensions ext;
  ext.families.push_back([&filed](core::Wiring& w) -> Status {
    filed = &w.catalogue;
    return {};
  });
  ASSERT_NE(Start(std::move(ext)), 0);
  ASSERT_NE(filed, nullptr);
  // The order is compared too, and ETCD is absent because it files no template variant.
  EXPECT_EQ(filed->TemplateTypes(),
            (std::vector<std::string>{"KAFKA", "KSQLDB", "RABBITMQ", "ARTEMIS", "TARANTOOL", "REDIS", "NATS"}));
  const struct {
    std::string type, json;
  } variants[] = {
      {"KAFKA",
       R"({"content":"","headers":{},"key":"","keySerde":"String","partition":0,"type":"KAFKA","valueSerde":"String"})"},
      {"KSQLDB",
       R"({"content":"","headers":{},"key":"","keySerde":"String","partition":0,"type":"KSQLDB","valueSerde":"String"})"},
      {"ARTEMIS", R"({"body":"","createMessageId":true,"durable":false,"headers":{},"type":"ARTEMIS"})"},
      {"RABBITMQ", R"({"headers":{},"payload":"","type":"RABBITMQ"})"},
      {"REDIS", R"({"headers":{},"payload":"","type":"REDIS"})"},
      {"NATS", R"({"headers":{},"payload":"","type":"NATS"})"},
      {"TARANTOOL", R"({"headers":{},"payload":"","type":"TARANTOOL"})"},
      {"ETCD", R"({"type":"ETCD"})"},
      {"kafka", R"({"type":"kafka"})"},
  };
  // A type without a variant of its own, such as ETCD or the lower-case "kafka", falls back to an
  // object that holds just the type. The texts are compared exactly, so the order of the keys
  // counts.
  for (const auto& v : variants) {
    auto got = core::templates::DefaultMessageTemplateJSON(*filed, v.type);
    ASSERT_TRUE(got) << v.type;
    EXPECT_EQ(*got, v.json) << v.type;
  }
  const struct {
    const char* code;
    bool message;
  } codes[] = {
      {"KAFKA_DELETE_TOPIC", true},        {"ARTEMIS_PURGE_QUEUE", true},    {"RABBITMQ_CREATE_QUEUE", true},
      {"REDISMQ_CREATE_GROUP", true},      {"NATS_CREATE_STREAM", true},     {"SEND_KAFKA_MESSAGE", true},
      {"SEND_ARTEMIS_MESSAGE", true},      {"SEND_RABBIT_MESSAGE", true},    {"SEND_REDIS_MESSAGE", true},
      {"SEND_NATS_MESSAGE", true},         {"SHARE_MESSAGES", true},         {"REDIS_CREATE_KEY", false},
      {"ETCD_DELETE_WATCHER", false},      {"TARANTOOL_DELETE_TASK", false}, {"SEND_TARANTOOL_MESSAGE", false},
      {"send_kafka_message", false},
  };
  for (const auto& c : codes) {
    auto type = core::actions::ActionTypeBySubType(*filed, c.code);
    // A lookup that fails and one that gives another type both count as "not a message action", so
    // unknown codes such as "send_kafka_message" need no case of their own.
    EXPECT_EQ(type && *type == "MESSAGES", c.message) << c.code;
  }
  Stop();
  EXPECT_TRUE(result_) << result_.error().message();
}

TEST_F(WiringTest, ServesThePerUserAreasForTheDefaultUser) {
  Extensions ext;
  ext.routes = [](http::Server& s) {
    s.GET("/test/uid", [](http::Exchange& x) -> Status {
      // Sends -1 when the request's context carries no user id, which no real row would have.
      x.response().Send(200, std::to_string(auth::UserIDFromContext(x.context()).value_or(-1)));
      return {};
    });
  };
  uint16_t port = Start(std::move(ext));
  ASSERT_NE(port, 0);
  struct Case {
    std::string method, path, status, body;
  } cases[] = {
      {"GET", "/core/user", "200", R"({"id":1,"login":"zevu-user"})"},
      {"GET", "/core/notifications", "200", R"({"notifications":[],"pageCount":0})"},
      {"GET", "/core/user/settings/theme", "200", R"({"theme":"SYSTEM"})"},
      {"GET", "/core/release-notes", "200", R"({"showReleaseNotesFrom":"0.0.0"})"},
      {"GET", "/core/favorites", "200", "[]"},
      {"GET", "/core/onboarding/state", "200", R"("rest":false)"},
      {"GET", "/core/groups", "403", R"("ACCESS_DENIED")"},
      {"GET", "/test/uid", "200", "\r\n\r\n1"},
  };
  for (const auto& tc : cases) {
    std::string got = Request(port, tc.method, tc.path);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 " + tc.status + " ")) << tc.path << ": " << got;
    // The expected body is only a part of the answer. For "/test/uid" the blank line is included
    // to tie the match to the start of the body, as a bare "1" would already be found in
    // "HTTP/1.1".
    EXPECT_NE(got.find(tc.body), std::string::npos) << tc.path << ": " << got;
  }
  Stop();
  EXPECT_TRUE(result_) << result_.error().message();
}

}  // namespace
}  // namespace zevu::compose

namespace zevu::compose {
namespace {

TEST_F(WiringTest, FindsTheInstalledDriversOrRunsWithoutThem) {
  // Nothing installed where drivers.path points: a warning, and the
  // backend serves all the same.
  cfg_.Set("drivers.path", (dir_ / "no-drivers").string());
  ASSERT_NE(Start({}), 0);
  Stop();
  ASSERT_TRUE(result_) << result_.error().message();
  EXPECT_GE(journal_.Index("log warn: database drivers were not found"), 0);
  // Index gives -1 for an entry that was never logged, so "less than 0" means the driver manager
  // was not made.
  EXPECT_LT(journal_.Index("log info: database driver manager initialized"), 0);
}

TEST_F(WiringTest, MakesTheDriverManagerOverTheInstalledDrivers) {
  fs::create_directories(dir_ / "drivers");
  // Places a real driver file under a name with a version in the directory that drivers.path
  // points to, so start-up has something to find.
  fs::copy_file(ZEVU_SQLITE_DRIVER, dir_ / "drivers" / "moderncsqlite-v1.0.0");
  cfg_.Set("drivers.path", (dir_ / "drivers").string());
  ASSERT_NE(Start({}), 0);
  Stop();
  ASSERT_TRUE(result_) << result_.error().message();
  EXPECT_GE(journal_.Index("log info: database driver manager initialized"), 0);
  // The manager must be ready before the server starts, so that no request can arrive ahead of it.
  // The check above has already ruled out a missing entry.
  EXPECT_LT(journal_.Index("log info: database driver manager initialized"),
            journal_.Index("log info: starting server"));
  EXPECT_EQ(ErrorEntries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zevu::compose

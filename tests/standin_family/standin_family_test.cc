// A family added the way every family is: its logic library and its one
// registration function, reached through the same Wiring as the seven,
// without a line changed elsewhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "apps/zevu/compose/compose.h"
#include "libs/common/config/config.h"
#include "libs/common/errors/http_error.h"
#include "libs/common/log/log.h"
#include "libs/core/testing/wiring_fixture.h"
#include "libs/store/migrate/migrate.h"
#include "libs/store/migrate/reseal.h"
#include "libs/store/repository/core.h"
#include "libs/store/sqlite.h"
#include "tests/standin_family/adapter.h"
#include "tests/standin_family/handler.h"
#include "tests/standin_family/register.h"
#include "tests/support/net.h"
#include "tests/standin_family/service.h"

namespace zevu::standin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Another family's adapter, to see where the stand-in lands in the order.
class OtherAdapter final : public core::BrokerAdapterService {
 public:
  explicit OtherAdapter(core::BrokerType t) : type_(t) {}
  core::BrokerType GetBrokerType() const override { return type_; }
  void UpdateBrokers(const Context&, const std::vector<store::model::Broker>&) override {}
  void VerifyBroker(const Context&, store::model::Broker& row, bool) override {
    // A default status counts as success, so this adapter passes whatever row it is given.
    core::RecordCheck(log::Logger(), row, {.status = {}, .warnings = {}});
  }
  Result<std::vector<core::Queue>> GetAllQueues(const Context&, const store::model::Broker&) override {
    return std::vector<core::Queue>{};
  }
  void ClearCache(const std::vector<std::string>&) override {}

 private:
  core::BrokerType type_;
};

Status RegisterOther(core::Wiring& w, core::BrokerType t) {
  w.adapters.Register(std::make_shared<OtherAdapter>(t));
  return {};
}

// A client that remembers whom it was asked about and answers by address.
class RecordingClient final : public Client {
 public:
  // The name is recorded in its own scope so that mu_ is released before the ping; a "hang"
  // address would otherwise block asked() for as long as the ping lasts.
  Status Ping(const Context& ctx, const Endpoint& e) override {
    {
      std::lock_guard<std::mutex> g(mu_);
      asked_.push_back(e.broker);
    }
    return loopback_->Ping(ctx, e);
  }
  std::vector<std::string> asked() {
    std::lock_guard<std::mutex> g(mu_);
    return asked_;
  }

 private:
  std::shared_ptr<Client> loopback_ = NewLoopbackClient();
  std::mutex mu_;
  std::vector<std::string> asked_;
};

store::model::Broker Row(std::string name, std::string address, std::string queues = "", bool enabled = true) {
  store::model::Broker b;
  b.Name = std::move(name);
  b.Type = std::string(core::BrokerTypeName(kFamily));
  b.Properties.map.emplace();
  b.Properties.Set("address", std::move(address));
  b.Properties.Set("queues", std::move(queues));
  b.Enabled = enabled;
  return b;
}

TEST(StandinFamily, FiledInTheRegistryInRegistrationOrder) {
  core::testing::WiringFixture f;
  core::Wiring w = f.Wiring();
  ASSERT_TRUE(RegisterOther(w, core::BrokerType::kKafka));
  ASSERT_TRUE(RegisterStandin(w));
  ASSERT_TRUE(RegisterOther(w, core::BrokerType::kEtcd));
  std::vector<std::string_view> order;
  // Registration went through w but the result is read from the fixture, which shows that the
  // wiring refers to the fixture's registry and not to a copy.
  for (const auto& a : f.adapters.GetAll()) order.push_back(core::BrokerTypeName(a->GetBrokerType()));
  EXPECT_EQ(order, (std::vector<std::string_view>{"KAFKA", "TARANTOOL", "ETCD"}));
  auto mine = f.adapters.Get("TARANTOOL");
  ASSERT_TRUE(mine);
  // The type name alone would not tell the family's adapter from another one filed under
  // TARANTOOL, hence the look at the concrete class.
  EXPECT_NE(dynamic_cast<Adapter*>(mine->get()), nullptr);
}

TEST(StandinFamily, AdapterFollowsTheContract) {
  auto client = std::make_shared<RecordingClient>();
  auto service = std::make_shared<Service>(client, log::Logger());
  Adapter adapter(service, log::Logger());
  Context ctx = Context::Background();

  store::model::Broker ok = Row("ok", "ok"), down = Row("down", "refused");
  // No UpdateBrokers has run yet: a check works from the row it is given, not from the stored
  // brokers. The two calls also differ in warnings mode, which this adapter ignores.
  adapter.VerifyBroker(ctx, ok, false);
  adapter.VerifyBroker(ctx, down, true);
  EXPECT_TRUE(ok.Verified && ok.Enabled && !ok.LastError);
  // Row() made this one enabled, so the false value shows that a failed check switches the broker
  // off.
  EXPECT_FALSE(down.Verified || down.Enabled);
  EXPECT_EQ(down.LastError.value_or(""), "dial refused: connection refused");
  EXPECT_EQ(service->Connected(), (std::set<std::string>{"ok"}));

  store::model::Broker hung = Row("hung", "hang");
  // The "hang" address sleeps until its context ends, so the 50 ms timeout is what brings this
  // call back; with plain ctx it would sleep for an hour.
  adapter.VerifyBroker(ctx.WithTimeout(50ms), hung, false);
  EXPECT_EQ(hung.LastError.value_or(""), "context deadline exceeded") << "the check ends with its context";

  // Only its own family's rows are kept; a name that dropped out loses its
  // connection.
  store::model::Broker foreign = Row("foreign", "ok");
  // The address would answer, so the type is the one thing that keeps this row out of the service.
  foreign.Type = "KAFKA";
  adapter.UpdateBrokers(ctx, {ok, foreign});
  EXPECT_TRUE(adapter.GetAllQueues(ctx, ok));
  EXPECT_FALSE(adapter.GetAllQueues(ctx, foreign)) << "another family's row is not kept";
  // An empty list is a full replacement too: it removes "ok" from the broker map and, because the
  // name is gone, from the connected set.
  adapter.UpdateBrokers(ctx, {});
  EXPECT_TRUE(service->Connected().empty());
  EXPECT_FALSE(adapter.GetAllQueues(ctx, ok));

  adapter.UpdateBrokers(ctx, {ok});
  // The empty update above dropped the connection and storing the row does not bring it back.
  // Without this check the set would already be empty and the next expectation would prove
  // nothing.
  adapter.VerifyBroker(ctx, ok, false);
  // Adapter does not override OnBrokerDisable, so this tests that the inherited version reaches
  // the service's connected set.
  adapter.OnBrokerDisable(ok);
  EXPECT_TRUE(service->Connected().empty()) << "disabling closes the broker's connection";
}

// Status, code and details the central error handler would answer with.
std::string Answer(const Error& e) {
  const http::HTTPError* h = http::AsHTTPError(e);
  // The two early returns give text that cannot equal an expected answer with a code, so a wrong
  // error kind shows up in the failed comparison instead of as a crash.
  if (h == nullptr) return "not an HTTP error: " + e.message();
  const auto* a = std::get_if<apierror::APIError>(&h->message);
  if (a == nullptr) return std::to_string(h->status);
  std::string out = std::to_string(h->status) + " " + a->code;
  // Each detail must hold a string, since std::get throws for another alternative. A missing
  // broker "nope" comes out as "404 BROKER_NOT_FOUND broker=nope".
  for (const auto& [k, v] : a->details) out += " " + k + "=" + std::get<std::string>(v);
  return out;
}

TEST(StandinFamily, HandlerAnswersThroughTheFamilysErrorTable) {
  struct Capture : log::Sink {
    bool Enabled(log::Level) const override { return true; }
    void Write(log::Level l, std::string_view msg, const std::vector<log::Field>&, const std::source_location&) override {
      // Only error-level messages are kept, so lines of other levels cannot disturb the
      // comparisons below.
      if (l == log::Level::kError) errors.emplace_back(msg);
    }
    void Flush() override {}
    std::vector<std::string> errors;
  };
  auto sink = std::make_shared<Capture>();
  // The service gets a separate default logger, so whatever the sink collects was written through
  // the handler's logger.
  auto service = std::make_shared<Service>(NewLoopbackClient(), log::Logger());
  Handler handler(service, log::Logger(sink));
  Context ctx = Context::Background();
  service->Replace(ctx, {Row("b1", "ok", "orders,audit")});

  auto queues = handler.GetQueues(ctx, "b1");
  ASSERT_TRUE(queues);
  ASSERT_EQ(queues->size(), 2u);
  // Queues keeps the order of the property, so "orders,audit" puts audit at index 1.
  EXPECT_EQ((*queues)[1].Name, "audit");
  EXPECT_EQ((*queues)[1].BrokerType, "TARANTOOL");

  EXPECT_EQ(Answer(handler.GetQueues(ctx, "nope").error()), "404 BROKER_NOT_FOUND broker=nope");
  EXPECT_EQ(Answer(handler.GetQueue(ctx, "b1", "").error()), "400 VALIDATION_ERROR field=queue");
  // Must come before the next lookup: failures found in the table leave no error line, while the
  // unmapped one below adds exactly one.
  EXPECT_TRUE(sink->errors.empty());
  // The broker exists but the queue does not, so GetQueue makes an error without a sentinel and
  // the map falls back to its general answer.
  EXPECT_EQ(Answer(handler.GetQueue(ctx, "b1", "zzz").error()), "500 SOMETHING_WENT_WRONG");
  EXPECT_EQ(sink->errors, std::vector<std::string>{"standin handler error"});
}

// The whole program's wiring with the stand-in registered after the seven:
// start-up re-verification reaches it and its usable brokers are handed to
// it.
TEST(StandinFamily, ReachedByStartUpReverification) {
  // The process id separates parallel runs and the counter separates repeats within one process,
  // so no two runs share a database.
  static std::atomic<int> n{0};
  fs::path dir = fs::temp_directory_path() / ("zevu-standin-" + std::to_string(getpid()) + "-" + std::to_string(n++));
  // A process id can come round again, so leftovers of an earlier run are cleared before the
  // directories are made.
  fs::remove_all(dir);
  fs::create_directories(dir / "db");
  const std::string main_path = (dir / "db" / "zevu.db").string();
  log::Logger logger;
  auto db = *store::DB::Open("sqlite", main_path);
  ASSERT_TRUE(store::ConfigureSQLite(db));
  // The tables have to exist before the repository below can store rows in them.
  ASSERT_TRUE(store::migrate::Run(&db, logger));
  {
    auto codec = store::migrate::PreparePropertySealing(Context::Background(), db, main_path, logger);
    ASSERT_TRUE(codec);
    store::repository::BrokerRepository repo(db, **codec, logger);
    // One row for each start-up case: enabled and answering, enabled but refused, and disabled.
    // The last also has a refusing address, so an unwanted check of it would leave an error
    // behind.
    for (auto b : {Row("st-ok", "ok", "q1"), Row("st-down", "refused"), Row("st-off", "refused", "", false)}) {
      ASSERT_TRUE(repo.Create(Context::Background(), b)) << b.Name;
    }
  }

  config::Store cfg([](const std::string&) { return std::optional<std::string>(); });
  cfg.Set("server.host", "127.0.0.1");
  // Port 0 lets the system pick a free port; the real number arrives through ext.listening.
  cfg.Set("server.port", "0");
  cfg.Set("database.dsn", main_path);
  cfg.Set("workflow.db", (dir / "db" / "workflow.db").string());
  cfg.Set("resources.root", (dir / "resources").string());

  compose::Extensions ext;
  std::shared_ptr<core::BrokerAdapterService> seen;
  ext.families.push_back([&seen](core::Wiring& w) -> Status {
    ZEVU_RETURN_IF_ERROR(RegisterStandin(w));
    // The lookup has to follow the registration, which is what files the adapter. Keeping the
    // pointer lets the test question the same instance that the running program uses.
    seen = *w.adapters.Get(kFamily);
    return {};
  });
  std::promise<void> up;
  int port = 0;
  ext.listening = [&up, &port](uint16_t p) {
    // The port is stored before the promise is fulfilled, so the test thread, which reads it after
    // the wait, sees the final value.
    port = p;
    up.set_value();
  };
  Context ctx = Context::Background().WithCancel();
  Status result;
  // The thread works on this function's locals by reference, so it has to be joined before they go
  // out of scope.
  std::thread run([&] { result = compose::Run(ctx, {.logger = logger, .config = cfg, .main_store = db}, "1", "t", ext); });
  ASSERT_EQ(up.get_future().wait_for(30s), std::future_status::ready);

  // The stand-in holds exactly its usable broker.
  ASSERT_NE(seen, nullptr);
  store::model::Broker probe = Row("st-ok", "ok");
  auto queues = seen->GetAllQueues(ctx, probe);
  ASSERT_TRUE(queues) << queues.error().message();
  // The seeded row lists the single queue q1. The probe has an empty list, so a count of one shows
  // that the answer comes from the stored broker.
  EXPECT_EQ(queues->size(), 1u);
  // Renaming the probe is enough to ask about the other broker, because the adapter looks up by
  // name alone.
  probe.Name = "st-down";
  EXPECT_FALSE(seen->GetAllQueues(ctx, probe)) << "a broker whose check failed does not reach the family";

  // The family's area handler is served on the real routes, its failures
  // answered through its own error table; the areas nobody set stay
  // unimplemented.
  std::string missing = test::HttpGet(port, "/core/lookup/queues/all?search=st-nosuch");
  EXPECT_NE(missing.find("HTTP/1.1 404"), std::string::npos) << missing;
  EXPECT_NE(missing.find("\"BROKER_NOT_FOUND\""), std::string::npos) << missing;
  EXPECT_NE(missing.find("st-nosuch"), std::string::npos) << missing;
  // This route belongs to an area that RegisterStandin does not set, in contrast to the lookup
  // area above.
  std::string other = test::HttpGet(port, "/core/features");
  EXPECT_NE(other.find("HTTP/1.1 500"), std::string::npos) << other;
  EXPECT_NE(other.find("unimplemented"), std::string::npos) << other;

  ctx.Cancel();
  // The result is written on the other thread, so it may be read only after the join; the cancel
  // before it is what lets Run return.
  run.join();
  ASSERT_TRUE(result) << result.error().message();

  // The codec used for seeding ended with its block, so a new one is prepared to read the rows
  // back from the same database.
  auto codec = store::migrate::PreparePropertySealing(Context::Background(), db, main_path, logger);
  ASSERT_TRUE(codec);
  store::repository::BrokerRepository repo(db, **codec, logger);
  auto ok = repo.FindByName(Context::Background(), "st-ok");
  auto down = repo.FindByName(Context::Background(), "st-down");
  auto off = repo.FindByName(Context::Background(), "st-off");
  ASSERT_TRUE(ok && down && off);
  EXPECT_TRUE(ok->Verified && ok->Enabled);
  EXPECT_FALSE(down->Verified || down->Enabled) << "a broker that no longer answers is stored disabled";
  EXPECT_EQ(down->LastError.value_or(""), "dial refused: connection refused");
  // Had the disabled row been checked, its refusing address would have set LastError as it did for
  // st-down; an empty error therefore shows that it was skipped.
  EXPECT_FALSE(off->Verified || off->LastError) << "a disabled broker is not verified";
  (void)db.Close();
  // The directory goes last, once the database inside it has been closed.
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zevu::standin

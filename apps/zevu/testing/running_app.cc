/*
 * Runs compose::Run on a thread of its own against a store and settings held in a temporary
 * folder. Start seeds the store, fills the settings, launches the thread and sleeps on cv_ until
 * either the listening callback sets port_ or the run's end sets finished_. Stop cancels the
 * context and joins the thread, after which result_ is final. mu_ guards what the two threads hand
 * each other: port_, finished_ and result_.
 */
#include "apps/zevu/testing/running_app.h"

#include <unistd.h>

#include <atomic>

#include "libs/store/migrate/migrate.h"
#include "libs/store/migrate/reseal.h"
#include "libs/store/repository/core.h"
#include "libs/store/sqlite.h"

namespace zevu::test {

namespace fs = std::filesystem;

RunningApp::RunningApp(const std::string& prefix, log::Logger logger)
    : logger_(std::move(logger)), cfg_([](const std::string&) { return std::optional<std::string>(); }) {
  static std::atomic<int> n{0};
  // The pid separates test processes and the counter separates instances within one. A later
  // process can get the same pid, so leftovers under that name are removed first.
  dir_ = fs::temp_directory_path() / (prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(n++));
  fs::remove_all(dir_);
  fs::create_directories(dir_ / "db");
  main_path_ = (dir_ / "db" / "zevu.db").string();
}

RunningApp::~RunningApp() {
  (void)Stop();
  // The store closes only after Stop has joined the backend's thread, which uses the same db_.
  if (db_) (void)db_.Close();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

Status RunningApp::Open() {
  auto db = store::DB::Open("sqlite", main_path_);
  if (!db) return Fail(Wrap("opening the main store", db.error()));
  db_ = *db;
  if (auto s = store::ConfigureSQLite(db_); !s) return Fail(Wrap("configuring the main store", s.error()));
  if (auto s = store::migrate::Run(&db_, logger_); !s) return Fail(Wrap("migrating the main store", s.error()));
  return {};
}

Status RunningApp::Start(AppOptions options) {
  if (!db_) {
    if (auto s = Open(); !s) return s;
  }
  if (!options.brokers.empty()) {
    auto codec = Codec();
    if (!codec) return Fail(Wrap("preparing the properties' sealing", codec.error()));
    store::repository::BrokerRepository repo(db_, **codec, logger_);
    for (auto& b : options.brokers) {
      if (auto s = repo.Create(Context::Background(), b); !s) return Fail(Wrap("writing broker " + b.Name, s.error()));
      // Kept after Create, so that the copy carries the ID that id() looks up.
      seeded_.push_back(b);
    }
  }
  cfg_.Set("server.host", "127.0.0.1");
  cfg_.Set("server.port", "0");
  cfg_.Set("database.dsn", main_path_);
  cfg_.Set("workflow.db", (dir_ / "db" / "workflow.db").string());
  cfg_.Set("resources.root", (dir_ / "resources").string());
  // Applied last, so a test's value replaces the defaults above.
  for (const auto& [key, value] : options.settings) cfg_.Set(key, value);

  ext_ = std::move(options.ext);
  auto user_listening = std::move(ext_.listening);
  ext_.listening = [this, user_listening](uint16_t p) {
    // Called before port_ is set and outside mu_: Start cannot return successfully until the
    // test's own callback is done.
    if (user_listening) user_listening(p);
    std::lock_guard lock(mu_);
    port_ = p;
    cv_.notify_all();
  };
  // The two strings are copied because `options` ends with Start, which the thread outlives. The
  // rest is reached through `this`, hence the join in Stop.
  run_ = std::thread([this, version = options.version, release_time = options.release_time] {
    Status r = compose::Run(ctx_, {.logger = logger_, .config = cfg_, .main_store = db_}, version, release_time, ext_);
    std::lock_guard lock(mu_);
    result_ = std::move(r);
    finished_ = true;
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  if (!cv_.wait_for(lock, options.start_limit, [this] { return port_ != 0 || finished_; })) {
    // The thread is still running here; Stop or the destructor ends it.
    return Fail("the backend did not listen within " + std::to_string(options.start_limit.count()) + " s");
  }
  if (port_ == 0) {
    if (result_) return Fail("the backend ended before listening, without an error");
    return Fail(Wrap("the backend ended before listening", result_.error()));
  }
  return {};
}

Status RunningApp::Stop() {
  if (!stopped_) {
    stopped_ = true;
    ctx_.Cancel();
    if (run_.joinable()) run_.join();
  }
  // Taken only after the join: the thread needs mu_ to store its result, so holding it while
  // joining would deadlock.
  std::lock_guard lock(mu_);
  return result_;
}

int64_t RunningApp::id(const std::string& name) const {
  for (const auto& b : seeded_) {
    if (b.Name == name) return b.ID;
  }
  return 0;
}

Result<std::shared_ptr<const store::security::EncryptedJSONCodec>> RunningApp::Codec() const {
  return store::migrate::PreparePropertySealing(Context::Background(), db_, main_path_, logger_);
}

Result<std::vector<store::model::Broker>> RunningApp::Brokers() const {
  auto codec = Codec();
  if (!codec) return Fail(codec.error());
  store::repository::BrokerRepository repo(db_, **codec, logger_);
  return repo.FindAll(Context::Background());
}

}  // namespace zevu::test

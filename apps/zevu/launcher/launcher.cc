#include "apps/zevu/launcher/launcher.h"

#include <unistd.h>

#include <cctype>
#include <charconv>
#include <future>
#include <iostream>
#include <string>
#include <system_error>

#include "apps/zevu/compose/compose.h"
#include "libs/common/base/text.h"
#include "libs/common/base/threads.h"
#include "libs/common/http/server.h"
#include "libs/common/log/log.h"
#include "libs/common/log/sinks.h"
#include "libs/store/db.h"
#include "libs/store/migrate/migrate.h"
#include "libs/store/security/master_key.h"
#include "libs/store/sqlite.h"

namespace zevu::launcher {
namespace {

constexpr std::string_view kDefaultDSN = "./database/zevu.db";

void SetDefaults(config::Store& store) {
  store.SetDefault("server.port", "21820");
  store.SetDefault("server.host", "127.0.0.1");
  store.SetDefault("database.driver", "sqlite");
  store.SetDefault("database.dsn", std::string(kDefaultDSN));
  store.SetDefault("workflow.db", "./database/workflow.db");
  store.SetDefault("log.level", "debug");
  store.SetDefault("log.format", "console");
  store.SetDefault("audit.enabled", "true");
  store.SetDefault("app.company", "");
  store.SetDefault("drivers.path", "./drivers");
  store.SetDefault("drivers.startupTimeout", "15s");
  store.SetDefault("telegram.bot.enabled", "true");
}

// server.port as a number.
Result<uint16_t> ConfiguredPort(const config::Store& cfg) {
  std::string text = TrimSpace(cfg.GetString("server.port"));
  if (text.empty()) text = "21820";
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) {
    return Fail("invalid server.port \"" + text + "\"");
  }
  return static_cast<uint16_t>(value);
}

// Runs `fn` when the scope ends.
template <class F>
struct Defer {
  F fn;
  ~Defer() { fn(); }
};
template <class F>
Defer(F) -> Defer<F>;

}  // namespace

void loadDesktopConfig(config::Store& store, const std::filesystem::path& dir, std::ostream& out) {
  std::error_code ec;
  for (const char* folder : {"configs", "."}) {
    bool found = false;
    for (const char* name : {"config.yaml", "config.yml"}) {
      std::filesystem::path path = dir / folder / name;
      if (!std::filesystem::is_regular_file(path, ec)) continue;
      found = true;
      if (auto read = store.ReadYamlFile(path); !read) {
        out << "Warning: config file error: " << read.error().message() << '\n';
      }
      break;
    }
    if (found) break;
  }
  SetDefaults(store);
  std::filesystem::path local = dir / "configs" / "config.local.yaml";
  if (std::filesystem::exists(local, ec)) {
    if (auto merged = store.MergeYamlFile(local); !merged) {
      out << "Warning: merge config.local.yaml: " << merged.error().message() << '\n';
    }
  }
  out.flush();
}

void loadDesktopConfig() { loadDesktopConfig(config::Global(), ".", std::cout); }

void applyDesktopRuntimeOverrides(config::Store& store, std::string_view db_path) {
  store.Set("database.driver", "sqlite");
  if (!db_path.empty()) {
    store.Set("database.dsn", std::string(db_path));
  } else {
    std::string dsn = TrimSpace(store.GetString("database.dsn"));
    if (dsn.empty() || dsn.starts_with("postgres://") || dsn.starts_with("postgresql://")) {
      store.Set("database.dsn", std::string(kDefaultDSN));
    }
  }
  std::string port = TrimSpace(store.GetString("server.port"));
  if (port.empty() || port == "21821") store.Set("server.port", "21820");
}

void applyDesktopRuntimeOverrides(std::string_view db_path) {
  applyDesktopRuntimeOverrides(config::Global(), db_path);
}

Status Run(const Context& ctx, std::string_view version, std::string_view release_time,
           std::string_view db_path, std::string_view workflow_db_path, std::string_view drivers_path,
           std::string_view log_level) {
  config::Store& cfg = config::Global();
  loadDesktopConfig();

  if (!db_path.empty()) cfg.Set("database.dsn", std::string(db_path));
  if (!workflow_db_path.empty()) cfg.Set("workflow.db", std::string(workflow_db_path));
  if (!drivers_path.empty()) cfg.Set("drivers.path", std::string(drivers_path));
  if (!log_level.empty()) cfg.Set("log.level", ToLower(TrimSpace(log_level)));

  applyDesktopRuntimeOverrides(db_path);

  auto logger = log::NewLogger(cfg.GetString("log.level"), cfg.GetString("log.format"));
  if (!logger) return Fail(Wrap("failed to create logger", logger.error()));
  log::SetDefault(*logger);
  Defer flush{[] { log::Default().Flush(); }};
  const log::Logger& lg = log::Default();

  std::string dsn = TrimSpace(cfg.GetString("database.dsn"));
  if (auto r = store::EnsureSQLiteParentDir(dsn); !r) {
    return Fail(Wrap("prepare sqlite data directory", r.error()));
  }
  if (auto r = store::EnsureSQLiteParentDir(cfg.GetString("workflow.db")); !r) {
    return Fail(Wrap("prepare workflow data directory", r.error()));
  }

  // One backend a store: held until the program ends.
  auto store_lock = store::LockStoreFolder(dsn);
  if (!store_lock) return Fail(store_lock.error());

  // The port is taken before the store is opened or migrated, so a second
  // start on a taken port changes nothing.
  ZEVU_ASSIGN_OR_RETURN(uint16_t port, ConfiguredPort(cfg));
  std::string host = TrimSpace(cfg.GetString("server.host"));
  if (host.empty()) host = "127.0.0.1";
  auto listener = http::Listen(host, port);
  if (!listener) {
    lg.Error("server error", {log::Err(listener.error())});
    return Fail(listener.error());
  }
  Defer close_listener{[fd = *listener] { ::close(fd); }};

  // A first start makes the master key (a file written and synced) while
  // the store is opened and given its schema; the sealing reads it after.
  // A key that cannot be made is left to the sealing to report.
  std::future<void> key_made;
  if (std::string key = store::security::MasterKeyPathForStore(dsn); !key.empty()) {
    key_made = RunAlongside([key] { (void)store::security::LoadOrCreateMasterKey(key); });
  }

  // The workflow store is opened, tuned and given its tables on a thread of
  // its own meanwhile: the two stores are prepared at once.
  std::future<Result<store::DB>> workflow_store =
      compose::PrepareWorkflowStoreAlongside(cfg.GetString("workflow.db"), lg);
  Defer close_workflow_store{[&workflow_store] {
    if (!workflow_store.valid()) return;  // taken by the wiring
    if (Result<store::DB> left = workflow_store.get(); left) (void)left->Close();
  }};

  auto db = store::DB::Open("sqlite", dsn);
  if (!db) return Fail(Wrap("failed to open database", db.error()));
  Defer close{[&db] { (void)db->Close(); }};

  if (auto r = db->Ping(Context::Background()); !r) return Fail(Wrap("failed to ping database", r.error()));
  if (auto r = store::ConfigureSQLite(*db); !r) return Fail(Wrap("sqlite tuning", r.error()));
  lg.Info("sqlite configured (WAL, busy_timeout, single connection pool)");
  lg.Info("database connected", {log::F("driver", "sqlite"), log::F("dsn", store::RedactDSN(dsn))});

  if (auto r = store::migrate::Run(&*db, lg); !r) return Fail(Wrap("failed to run migrations", r.error()));
  lg.Info("database migration completed");
  // Reads on connections of their own, never behind a commit's sync.
  if (auto r = db->UseReaders(); !r) lg.Warn("sqlite readers", {log::Err(r.error())});

  if (key_made.valid()) key_made.wait();
  // From here on the logger, the settings and the store reach every service
  // through the wiring, never through the process-wide slots above.
  return compose::Run(ctx,
                      {.logger = lg,
                       .config = cfg,
                       .main_store = *db,
                       .listen_fd = *listener,
                       .workflow_store = &workflow_store},
                      version.empty() ? kDevVersion : version, release_time);
}

}  // namespace zevu::launcher

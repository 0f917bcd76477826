// The wiring, group by group, in start-up order. Each group is one function;
// a group whose services belong to an area that is not built yet keeps its
// place as an empty slot, so the order stays visible in one file.
#include "apps/zevu/compose/compose.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "api/context/gen/operations.h"
#include "api/gen/operations.h"
#include "apps/zevu/compose/families.inc"  // made from the one list of families
#include "apps/zevu/compose/interface_routes.h"
#include "libs/brokers/listen/destinations.h"
#include "libs/brokers/mapper/mapper.h"
#include "libs/common/base/threads.h"
#include "libs/common/auth/call_context.h"
#include "libs/common/config/config.h"
#include "libs/common/http/health.h"
#include "libs/common/http/middleware.h"
#include "libs/common/http/server.h"
#include "libs/common/hub/server.h"
#include "libs/common/hub/status.h"
#include "libs/common/log/log.h"
#include "libs/core/actions/handler.h"
#include "libs/core/brokers/handler.h"
#include "libs/core/brokers/service.h"
#include "libs/core/brokers/statistics.h"
#include "libs/core/favorite/handler.h"
#include "libs/core/favorite/service.h"
#include "libs/core/groups/handler.h"
#include "libs/core/groups/service.h"
#include "libs/core/notification/handler.h"
#include "libs/core/notification/service.h"
#include "libs/core/onboarding/handler.h"
#include "libs/core/onboarding/service.h"
#include "libs/core/params/handler.h"
#include "libs/core/params/service.h"
#include "libs/core/catalogue.h"
#include "libs/core/registry.h"
#include "libs/core/reviews/service.h"
#include "libs/core/reviews/telegram.h"
#include "libs/core/startup.h"
#include "libs/core/jobs.h"
#include "libs/core/tasks.h"
#include "libs/core/templates/handler.h"
#include "libs/core/templates/service.h"
#include "libs/core/user/handler.h"
#include "libs/core/user/service.h"
#include "libs/core/wiring.h"
#include "libs/databases/credentials/handler.h"
#include "libs/databases/credentials/service.h"
#include "libs/databases/database/connector.h"
#include "libs/databases/database/handler.h"
#include "libs/databases/database/metadata.h"
#include "libs/databases/database/service.h"
#include "libs/databases/drivers/manager.h"
#include "libs/databases/drivers/setup.h"
#include "libs/databases/sql/handler.h"
#include "libs/databases/sql/service.h"
#include "libs/requests/collections/execution.h"
#include "libs/requests/collections/handlers.h"
#include "libs/requests/collections/providers.h"
#include "libs/requests/exchange/handler.h"
#include "libs/requests/grpc/call.h"
#include "libs/requests/grpc/handler.h"
#include "libs/requests/grpc/proto.h"
#include "libs/requests/grpc/scripts.h"
#include "libs/requests/grpc/session.h"
#include "libs/requests/http/handler.h"
#include "libs/requests/http/pipeline.h"
#include "libs/requests/live/socketio.h"
#include "libs/requests/live/socketio_handler.h"
#include "libs/requests/live/graphql_route.h"
#include "libs/requests/live/graphql_subscriptions.h"
#include "libs/requests/live/websocket.h"
#include "libs/requests/live/grpc_handler.h"
#include "libs/requests/params/service.h"
#include "libs/store/migrate/reseal.h"
#include "libs/store/repository/core.h"
#include "libs/store/repository/requests.h"
#include "libs/store/repository/settings.h"
#include "libs/store/repository/users.h"
#include "libs/store/security/sealing.h"
#include "libs/store/sqlite.h"
#include "libs/workflow/context/client.h"
#include "libs/workflow/context/engine.h"
#include "libs/workflow/context/server.h"
#include "libs/workflow/context/store.h"
#include "libs/workflow/engine/run.h"
#include "libs/workflow/engine/scenario_engine.h"
#include "libs/workflow/engine/sqlite_state.h"
#include "libs/workflow/engine/steps/steps.h"
#include "libs/workflow/scenarios/handler.h"
#include "libs/workflow/scenarios/history.h"
#include "libs/workflow/scenarios/monitoring.h"
#include "libs/workflow/scenarios/versions.h"
#include "libs/workflow/scenarios/records.h"
#include "libs/workflow/schedules/handler.h"
#include "libs/workflow/schedules/service.h"
#include "libs/workflow/store/schema.h"

namespace zevu::compose {
namespace {

namespace engine_steps = workflow::steps;

using namespace std::chrono_literals;
namespace repository = store::repository;

constexpr auto kReadTimeout = 60s;
constexpr auto kWriteTimeout = 165s;
constexpr auto kIdleTimeout = 60s;
constexpr auto kShutdownLimit = 30s;
// The schedule runner's interval.
constexpr std::chrono::milliseconds kScheduleTick = 15s;

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// What the wiring makes, in the order it makes it. Only the start-up thread
// touches it while building; afterwards request handlers and tasks read
// what they were given.
struct Graph {
  Graph(const Context& signal_ctx, const Inputs& in, const Extensions& extensions)
      : ctx(signal_ctx),
        db(in.main_store),
        ext(extensions),
        logger(in.logger),
        cfg(in.config),
        listen_fd(in.listen_fd),
        workflow_given(in.workflow_store) {}

  const Context ctx;  // the signal context
  const store::DB& db;
  const Extensions& ext;
  const log::Logger logger;
  const config::Store& cfg;
  const int listen_fd;

  std::string version, release_time;

  // 4. The property codec of the sealed columns.
  std::shared_ptr<const store::security::EncryptedJSONCodec> codec;
  // 2. The facade of the generated interface.
  std::shared_ptr<ZevuStrictHandler> facade;
  // 5. Core repositories.
  std::optional<repository::BrokerRepository> broker_repository;
  std::optional<repository::FavoritesRepository> favorites_repository;
  std::optional<repository::UserRepository> user_repository;
  // 3. The notification service (its user service attached at 10, its
  // live publisher once the hub exists at 33).
  std::shared_ptr<core::notification::Service> notifications;
  // 5. The user and favourite services.
  std::shared_ptr<core::user::Service> users;
  std::shared_ptr<core::favorite::Service> favorites;
  // 24. The user groups (the broker list's provider of visible brokers).
  std::shared_ptr<core::groups::Service> groups;
  // 6. The start-up context: `ctx` with the default user.
  Context start_ctx = Context::Background();
  // 17. Broker families, in registration order, their scenario steps, what
  // they file for the templates and the audit log, and their statistic
  // builders.
  core::AdapterRegistry adapters;
  core::StepRegistry steps;
  std::shared_ptr<core::FamilyCatalogue> catalogue = std::make_shared<core::FamilyCatalogue>();
  std::vector<std::shared_ptr<core::brokers::BrokerStatisticBuilder>> statistic_builders;
  // 17. The fixed hub destinations the families serve, registered at 33.
  std::vector<hub::TopicRoute> destinations;
  // 18. The broker registry service and its mapper.
  mapper::BrokerMapper broker_mapper;
  std::unique_ptr<core::brokers::Service> brokers;
  // 19. Broker health statistics and their scheduler.
  std::unique_ptr<core::brokers::StatisticService> statistics;
  std::unique_ptr<core::brokers::StatisticScheduler> statistic_scheduler;
  // 12. The parameter service (its REST runner set at 22).
  std::shared_ptr<params::Service> params;
  // 22. The request service: the HTTP pipeline (the parameter service
  // holds it only weakly); the scenario engine's request step sends
  // through it too (31).
  std::shared_ptr<http_run::RequestService> requests;
  // 22. The stored requests, whose collection the request step checks (31).
  std::shared_ptr<const requests::collections::RequestStore> request_store;
  // 9. The stored database credentials, for the scenario engine's SQL step
  // (31) beside the credentials area.
  std::shared_ptr<const credentials::Service> credentials;
  // 21. The message templates, for the scenario engine's send step (31).
  std::shared_ptr<const core::templates::Service> templates;
  // 27. The gRPC calls (also the live gRPC sessions' call machinery).
  std::shared_ptr<grpc_run::GrpcService> grpc;
  // 14. The audit log.
  std::optional<repository::ActionsRepository> actions_repository;
  std::shared_ptr<core::actions::Service> actions;
  // Background tasks (made at 6, once the start-up context exists), and
  // the pool the families' repeated sends run on (stopped after them).
  std::unique_ptr<core::TaskGroup> tasks;
  std::shared_ptr<core::JobPool> jobs;
  // 7. The driver manager (none when no driver is installed).
  std::shared_ptr<drivers::Manager> driver_manager;
  // 30. The workflow store, the run history in it and the run-state store.
  // The store is opened, tuned and given its schema beside steps 2 to 29
  // (they never touch it), begun at 1; step 30 waits for that first.
  std::future<Result<store::DB>> workflow_prepared;
  std::future<Result<store::DB>>* workflow_given = nullptr;  // begun by the program
  std::optional<store::DB> workflow_db;
  std::shared_ptr<workflow::scenarios::HistoryRepository> history;
  std::shared_ptr<workflow::engine::SqliteStateStore> run_state;
  // 31. The scenarios' context store and the engine (its worker runs as a
  // background task, joined before the stores close).
  std::shared_ptr<workflow::context::Store> context_store;
  std::shared_ptr<workflow::context::Engine> engine;
  // 32. The scenario client: how scenario management reaches the engine.
  std::shared_ptr<workflow::context::ScenarioClient> scenario_client;
  // 33. The HTTP server.
  std::unique_ptr<http::Server> server;
  // 33. The live gRPC sessions (they end with the hub's subscriptions,
  // at the latest when this goes, after the hub).
  std::shared_ptr<grpc_run::ConnectionService> grpc_sessions;
  // 33. GraphQL subscriptions and their live route (outlived by the hub
  // below, which is shut down first).
  std::shared_ptr<live::WSGraphQLHandler> graphql_live;
  // 33. The live-event hub (its sessions close when the server stops).
  std::unique_ptr<hub::Server> hub;
};

// The call's user, as the templates and the parameters ask for it.
struct Caller : core::templates::UserProvider, core::params::CurrentUser {
  explicit Caller(std::shared_ptr<const core::user::Service> s) : users(std::move(s)) {}
  Result<repository::UserEntity> GetUser(const Context& ctx) const override { return users->GetUser(ctx); }
  Result<int64_t> CurrentUserID(const Context& ctx) const override {
    ZEVU_ASSIGN_OR_RETURN(repository::UserEntity u, users->GetUser(ctx));
    return u.ID;
  }
  std::shared_ptr<const core::user::Service> users;
};

// ---- 30 (begun at 1). Workflow store ----------------------------------------
// Opened, tuned and its history tables brought up to date. Nothing of it
// reads the main store or the graph, so it runs on its own thread while the
// wiring goes on: a new store's schema, and the waits for the disk it
// takes, are not added to the start.
Result<store::DB> PrepareWorkflowStore(const std::string& path, const log::Logger& logger) {
  auto wdb = store::DB::Open("sqlite", path);
  if (!wdb) return Fail(Wrap("workflow database", wdb.error()));
  if (auto r = wdb->Ping(Context::Background()); !r) return Fail(Wrap("workflow database ping", r.error()));
  if (auto r = store::ConfigureSQLite(*wdb); !r) return Fail(Wrap("workflow sqlite", r.error()));
  // Every node change of a run commits a snapshot here. In write-ahead
  // mode NORMAL keeps the store whole when the process dies (only a power
  // loss can take the last commits back) at a small part of FULL's cost
  // per commit.
  if (auto r = wdb->Exec(Context::Background(), "PRAGMA synchronous = NORMAL"); !r) {
    return Fail(Wrap("workflow sqlite", r.error()));
  }
  // The log's checkpoints (and their syncs) are taken off the runs'
  // commits; without them the commits checkpoint as before.
  if (auto r = wdb->CheckpointInBackground(); !r) {
    logger.Warn("workflow sqlite checkpoints in the background", {log::Err(r.error())});
  }
  if (auto r = workflow::workflow_store::Migrate(*wdb); !r) {
    return Fail(Wrap("workflow history migrate", r.error()));
  }
  // Reads (a run's latest row, the history pages) on connections of their
  // own, never behind the runs' commits.
  if (auto r = wdb->UseReaders(); !r) logger.Warn("workflow sqlite readers", {log::Err(r.error())});
  return std::move(*wdb);
}

// ---- 1. Workflow store folder ----------------------------------------------
// The program began the preparation before it opened the main store; a
// caller that did not has it begun here.
Status PrepareWorkflowFolder(Graph& g) {
  if (g.workflow_given != nullptr && g.workflow_given->valid()) {
    g.workflow_prepared = std::move(*g.workflow_given);
    return {};
  }
  if (auto r = store::EnsureSQLiteParentDir(g.cfg.GetString("workflow.db")); !r) {
    return Fail(Wrap("prepare workflow data directory", r.error()));
  }
  g.workflow_prepared = PrepareWorkflowStoreAlongside(g.cfg.GetString("workflow.db"), g.logger);
  return {};
}

}  // namespace

std::future<Result<store::DB>> PrepareWorkflowStoreAlongside(const std::string& path, const log::Logger& logger) {
  return RunAlongside([path, &logger] { return PrepareWorkflowStore(path, logger); });
}

namespace {

// ---- 2. Facade -------------------------------------------------------------
void WireFacade(Graph& g) {
  g.facade = NewZevuStrictHandler();
  SetApplicationInfo(*g.facade, g.version, g.release_time);
}

// ---- 3. Initializers -------------------------------------------------------
// The core initializer: the notification service and its handler (the
// Redis and etcd families register with the others, 17).
void WireInitializers(Graph& g) {
  g.notifications = std::make_shared<core::notification::Service>(repository::NotificationRepository(g.db), g.logger);
  AreaOperations(*g.facade).set_notifications(std::make_shared<core::notification::Handler>(g.notifications, g.logger));
}

// ---- 4. Sealing codec ------------------------------------------------------
// Comes before any repository reads or writes a sealed column. Property maps
// still sealed in the earlier form (the data key kept beside the content)
// are sealed again under the master key.
Status WireSealing(Graph& g) {
  std::string dsn = Trim(g.cfg.GetString("database.dsn"));
  auto codec = store::migrate::PreparePropertySealing(Context::Background(), g.db, dsn, g.logger);
  if (!codec) return Fail(Wrap("failed to prepare property sealing", codec.error()));
  g.codec = std::move(*codec);
  return {};
}

// ---- 5. Core repositories and services -------------------------------------
void WireCoreRepositories(Graph& g) {
  g.broker_repository.emplace(g.db, *g.codec, g.logger);
  g.favorites_repository.emplace(g.db);
  g.user_repository.emplace(g.db);
  g.favorites = std::make_shared<core::favorite::Service>(*g.favorites_repository, g.logger);
  g.users = std::make_shared<core::user::Service>(*g.user_repository, g.logger);
}

// ---- 6. Start-up call context ----------------------------------------------
void WireStartupContext(Graph& g) {
  g.start_ctx = auth::WithCallContext(g.ctx, {.Login = std::string(http::kDefaultLogin)});
  g.tasks = std::make_unique<core::TaskGroup>(g.start_ctx, g.logger);
  g.jobs = std::make_shared<core::JobPool>(g.logger);
}

// ---- 7. Driver manager -----------------------------------------------------
// The installed drivers under drivers.path (beside the program when
// relative); no driver, no manager. Driver processes start on first use;
// the stopper task stops them all when the start-up context ends.
void WireDriverManager(Graph& g) {
  g.driver_manager = drivers::BuildDriverManager(g.cfg, g.logger);
  if (!g.driver_manager) return;
  g.tasks->StartStopper("driver stopper", [manager = g.driver_manager] { manager->StopAll(); });
}

// ---- 8. Avatar files -------------------------------------------------------
// The stored pictures are written out below resources.root; the facade
// serves that folder (and the stored pictures it lacks).
void WireAvatarFiles(Graph& g) {
  SetImageSource(*g.facade, g.cfg.GetString("resources.root"), g.db);
  std::string root = Trim(g.cfg.GetString("resources.root"));
  if (root.empty()) root = ".";
  std::error_code ec;
  auto abs = std::filesystem::absolute(root, ec);
  if (ec) return;
  repository::AvatarImageRepository avatars(g.db);
  if (auto r = avatars.MaterializeAvatarFiles(g.start_ctx, abs.string()); !r) {
    g.logger.Debug("materialize avatars to resources/images", {log::Err(r.error())});
  }
}

// ---- 9. Database area ------------------------------------------------------
// The connections repository, the database and metadata services (over the
// driver manager's connector; none when no driver is installed) and
// ConnectionsHandler; the stored credentials' repository, service and
// Handler; the ad-hoc SQL service and SQLHandler over them.
void WireDatabaseArea(Graph& g) {
  database::ConnectionsRepository connections(g.db, *g.codec);
  std::shared_ptr<database::DriverConnector> connector;
  if (g.driver_manager) connector = std::make_shared<database::ManagerConnector>(g.driver_manager);
  auto svc = std::make_shared<database::Service>(connections, connector, g.logger);
  auto meta = std::make_shared<const database::metadata::Service>(connections, connector);
  AreaOperations(*g.facade).set_databases(std::make_shared<database::ConnectionsHandler>(svc, meta, g.logger));

  g.credentials =
      std::make_shared<const credentials::Service>(credentials::Repository(g.db, *g.codec), g.users, g.logger);
  AreaOperations(*g.facade).set_credentials(std::make_shared<credentials::Handler>(g.credentials, g.logger));
  auto adhoc = std::make_shared<const sql::Service>(g.credentials, g.users, g.logger);
  AreaOperations(*g.facade).set_sql(std::make_shared<sql::SQLHandler>(adhoc, g.logger));
}

// ---- 10. User service hand-offs --------------------------------------------
// The notification service receives the user service (the families get it
// through the Wiring, 17).
void WireUserHandOffs(Graph& g) { g.notifications->SetUserService(g.users); }

// ---- 11. Default user ------------------------------------------------------
void WireDefaultUser(Graph& g) {
  if (auto r = g.users->CheckoutUser(g.start_ctx); !r) {
    g.logger.Warn("failed to checkout default user", {log::Err(r.error())});
  }
}

// ---- 12 to 16. Parameters, reviews, audit, chat bot, their facade members --
// The review service (app.company) and the chat-bot client (telegram.bot.*;
// telegram.bot.api-url names the Bot API endpoint, the public one when
// unset), then the reviews area and the audit service (audit.enabled) with
// its area. First the parameter service over the user parameters
// repository, which the broker families resolve their messages' parameters
// through.
void WireUserServices(Graph& g) {
  g.params = std::make_shared<params::Service>(repository::UserParametersRepository(g.db),
                                               std::make_shared<Caller>(g.users), g.logger);
  auto reviews = std::make_shared<core::reviews::Service>(repository::ReviewsRepository(g.db), g.users,
                                                          g.cfg.GetString("app.company"));
  core::reviews::TelegramOptions bot{.enabled = g.cfg.GetBool("telegram.bot.enabled"),
                                     .token = Trim(g.cfg.GetString("telegram.bot.token")),
                                     .chat_id = Trim(g.cfg.GetString("telegram.bot.chat-id")),
                                     .username = Trim(g.cfg.GetString("telegram.bot.username")),
                                     .app_version = g.version.empty() ? "0.0.0-dev" : g.version};
  if (std::string base = Trim(g.cfg.GetString("telegram.bot.api-url")); !base.empty()) bot.api_base = base;
  auto client = std::make_shared<core::reviews::TelegramClient>(std::move(bot), g.logger);
  AreaOperations(*g.facade).set_reviews(std::make_shared<core::reviews::Handler>(reviews, client, g.logger));
  // 14. The audit log ("audit.enabled" read once) and its area, ahead of
  // the services that record into it (the broker families among them).
  g.actions_repository.emplace(g.db);
  g.actions = std::make_shared<core::actions::Service>(
      *g.actions_repository, core::actions::UsersByLogin(*g.user_repository), g.catalogue, g.logger,
      g.cfg.GetBool("audit.enabled"));
  AreaOperations(*g.facade).set_actions(std::make_shared<core::actions::Handler>(*g.actions));
}

// ---- 17. Broker families ---------------------------------------------------
// What a family's registration receives: references to what the graph owns,
// all made by now and all outliving the families.
core::Wiring MakeWiring(Graph& g) {
  return core::Wiring{.logger = g.logger,
                      .config = g.cfg,
                      .main_store = g.db,
                      .codec = *g.codec,
                      .adapters = g.adapters,
                      .steps = g.steps,
                      .catalogue = *g.catalogue,
                      .mappings = g.broker_mapper,
                      .statistic_builders = g.statistic_builders,
                      .tasks = *g.tasks,
                      .operations = AreaOperations(*g.facade),
                      .destinations = g.destinations,
                      .favorites = g.favorites,
                      .auditor = g.actions,
                      .users = g.users,
                      .notifications = g.notifications,
                      .params = g.params,
                      .jobs = g.jobs};
}

// Each family's registration, in the order of the one list of families
// (ZEVU_BROKER_FAMILIES, libs/brokers/families.cmake); each files its
// adapter under its own broker type and its statistic builder. A family
// that cannot register ends the start. The extensions' families (a test's)
// come last.
Status WireBrokerFamilies(Graph& g) {
  core::Wiring w = MakeWiring(g);
#define ZEVU_REGISTER_FAMILY(family) ZEVU_RETURN_IF_ERROR(family::Register(w));
  ZEVU_BROKER_FAMILIES(ZEVU_REGISTER_FAMILY)
#undef ZEVU_REGISTER_FAMILY
  for (const auto& add : g.ext.families) ZEVU_RETURN_IF_ERROR(add(w));
  return {};
}

// ---- 18. Brokers service: re-verification and loading ----------------------
void WireBrokers(Graph& g) {
  g.brokers = std::make_unique<core::brokers::Service>(*g.broker_repository, g.adapters, g.broker_mapper, g.logger);
  auto limit = g.ext.verify_limit.count() > 0
                   ? g.ext.verify_limit
                   : std::chrono::duration_cast<std::chrono::milliseconds>(core::kStartupVerifyLimit);
  if (auto r = g.brokers->ReverifyEnabledBrokersAtStartup(g.start_ctx, limit); !r) {
    g.logger.Warn("startup broker reverify failed", {log::Err(r.error())});
  }
  if (auto r = g.brokers->UpdateAllBrokers(g.start_ctx); !r) {
    g.logger.Warn("failed to initialize broker adapters on startup", {log::Err(r.error())});
  } else {
    g.logger.Info("broker adapters initialized from database");
  }
}

// ---- 19. Broker statistics -------------------------------------------------
// The statistics service with the builders the families filed, in their
// registration order; one health sweep. Its scheduler starts in
// StartBackgroundTasks, after the last setter below; status events reach
// the live hub once it exists (33).
void WireStatistics(Graph& g) {
  g.statistics = std::make_unique<core::brokers::StatisticService>(*g.brokers, g.start_ctx, g.logger);
  for (const auto& builder : g.statistic_builders) g.statistics->RegisterBuilder(builder);
  g.statistics->ResetStatistics(g.start_ctx);
  g.logger.Info("broker statistics cache initialized");
  auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(g.cfg.GetDuration("statistic.interval"));
  g.statistic_scheduler = std::make_unique<core::brokers::StatisticScheduler>(*g.statistics, interval, g.logger);
}

// ---- 20 to 29. Domain services and the remaining facade members -----------
// In order: message templates (21); request collections and the request
// service, which is then handed to g.params->SetRestRunner (22); groups and
// BrokersHandler, UserGroupsHandler, FavoritesHandler (24); UserHandler,
// TemplatesHandler, ParamsHandler, OnboardingHandler (26); the request
// handlers (27). The Redis message service's parameters and actions (20),
// the Kafka services (23) and the other family services and handlers (25)
// come through the Wiring at 17; the live request services (28) with the
// hub (33); the scenario step executors (29) with the engine (31), over the
// families' steps (g.steps).
void WireDomainServices(Graph& g) {
  // 24. The brokers area. Slot: the groups service as the provider of the
  // brokers a user may see (every row until it exists).
  AreaOperations(*g.facade).set_brokers(std::make_shared<core::brokers::BrokersHandler>(
      *g.brokers, *g.statistics, g.actions, nullptr, g.broker_mapper,
      core::brokers::TransferOptions{.AppVersion = g.version, .SingleUserMode = true}, g.logger));
  api::Operations& ops = AreaOperations(*g.facade);
  // 24. Groups live only on a PostgreSQL main store; this one is SQLite.
  struct StoredBrokers : core::groups::BrokerSource {
    explicit StoredBrokers(const repository::BrokerRepository& r) : repo(r) {}
    Result<std::vector<store::model::Broker>> GetBrokers(const Context& ctx) const override {
      auto all = repo.FindAll(ctx);
      if (!all) return Fail(Wrap("failed to find all brokers", all.error()));
      return all;
    }
    repository::BrokerRepository repo;
  };
  g.groups = std::make_shared<core::groups::Service>(core::groups::NewUnsupportedRepository(), g.users,
                                                     std::make_shared<StoredBrokers>(*g.broker_repository));
  ops.set_groups(std::make_shared<core::groups::Handler>(g.groups, g.logger));
  ops.set_favorites(std::make_shared<core::favorite::Handler>(g.favorites, g.logger));
  // 26. The user area (with the release-notes marker) and onboarding.
  auto user_handler = std::make_shared<core::user::Handler>(g.users, g.logger);
  ops.set_user(user_handler);
  ops.set_release_notes(user_handler);
  ops.set_onboarding(std::make_shared<core::onboarding::Handler>(
      std::make_shared<core::onboarding::Service>(repository::UserOnboardingStateRepository(g.db)), g.logger));
  // 21, 26. Message templates over the usable brokers and the caller.
  struct EnabledBrokers : core::templates::BrokersProvider {
    explicit EnabledBrokers(const core::brokers::Service& s) : brokers(s) {}
    Result<std::vector<store::model::Broker>> GetEnabledBrokers(const Context& ctx) const override {
      return brokers.GetEnabledBrokers(ctx);
    }
    const core::brokers::Service& brokers;
  };
  auto caller = std::make_shared<Caller>(g.users);
  auto templates = std::make_shared<core::templates::Service>(
      repository::TemplateHeaderRepository(g.db), repository::TemplateRepository(g.db),
      repository::UserTemplateRepository(g.db), repository::TemplateWrites(g.db),
      std::make_shared<EnabledBrokers>(*g.brokers), caller, g.catalogue, g.logger);
  g.templates = templates;
  ops.set_templates(std::make_shared<core::templates::Handler>(templates, g.actions, g.logger));
  // 22, 27. Request collections and their folders, the stored requests
  // with their saved responses, the request service (its scripts, the
  // stored requests its REST values name) and the parameter service's
  // runner of REST values, import and export of whole collections, and the
  // gRPC calls and stored definitions (over the same scripts): one area
  // each. The stored requests' sends fill masked credentials from the
  // stored request before they reach the request service.
  {
    namespace rc = requests::collections;
    auto registry = std::make_shared<const rc::Registry>();
    auto users = rc::UsersOf(g.users);
    auto collections =
        std::make_shared<rc::CollectionsService>(g.db, registry, users, rc::FavoritesOf(g.favorites), g.logger);
    auto folders = std::make_shared<rc::FoldersService>(*collections, g.db, registry, users, g.logger);
    auto secrets = std::make_shared<const rc::RequestSecrets>(g.codec);
    auto store = std::make_shared<const rc::RequestStore>(collections, folders, g.db, registry, secrets,
                                                          std::make_shared<const rc::ResponseRegistry>(secrets),
                                                          g.logger);
    auto scripts = http_run::NewScriptService(g.params);
    g.request_store = store;
    g.requests = std::make_shared<http_run::RequestService>(g.params, scripts, store, g.logger);
    g.params->SetRestRunner(g.requests);
    auto runner = std::make_shared<const rc::RequestRunner>(g.requests, store);
    auto sends = std::make_shared<http_run::SendOperations>(g.requests, g.logger);
    ops.set_collections(std::make_shared<rc::RestCollectionsHandler>(collections, folders, g.logger));
    ops.set_folders(std::make_shared<rc::RestFoldersHandler>(folders, g.logger));
    ops.set_requests(std::make_shared<rc::RestRequestsHandler>(store, runner, sends, g.logger));
    ops.set_collection_exchange(
        requests::exchange::NewExchangeHandler(g.db, collections, registry, users, secrets, g.logger));
    auto grpc_protos = std::make_shared<grpc_run::ProtoSourceService>(repository::GrpcProtoRepository(g.db));
    auto grpc_scripts = scripts ? std::make_shared<grpc_run::GrpcScriptService>(scripts) : nullptr;
    auto grpc = std::make_shared<grpc_run::GrpcService>(g.params, grpc_protos, grpc_scripts, g.logger);
    g.grpc = grpc;
    ops.set_grpc(std::make_shared<grpc_run::GrpcHandler>(grpc, grpc_protos, g.logger));
  }
  // 12, 26. The caller's global parameters.
  ops.set_parameters(std::make_shared<core::params::Handler>(g.params, g.logger));
}

// ---- Background tasks ------------------------------------------------------
// Every setter has run by now, so no task can see a half-made service.
Status StartBackgroundTasks(Graph& g) {
  core::brokers::StatisticScheduler* scheduler = g.statistic_scheduler.get();
  ZEVU_RETURN_IF_ERROR(
      g.tasks->Start("statistic scheduler", [scheduler](const Context& ctx) { scheduler->Start(ctx); }));
  if (g.ext.task) ZEVU_RETURN_IF_ERROR(g.tasks->Start("extension", g.ext.task));
  return {};
}

// ---- 30. Workflow store ----------------------------------------------------
// Prepared since step 1 (PrepareWorkflowStore); the runs an earlier process
// left in progress are marked terminated (their snapshots stay, so they can
// be resumed), then the run-state store is made over it.
Status WireWorkflowStore(Graph& g) {
  std::string path = g.cfg.GetString("workflow.db");
  Result<store::DB> prepared = g.workflow_prepared.get();
  if (!prepared) return Fail(prepared.error());
  g.workflow_db = std::move(*prepared);
  g.history = std::make_shared<workflow::scenarios::HistoryRepository>(*g.workflow_db);
  auto [ids, marked] = g.history->MarkInterrupted(g.start_ctx);
  if (!marked) g.logger.Warn("mark interrupted scenario runs", {log::Err(marked.error())});
  if (!ids.empty()) {
    std::string list = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) list += (i > 0 ? "," : "") + std::to_string(ids[i]);
    g.logger.Info("scenario runs marked as terminated after restart", {log::Field{"runIds", list + "]"}});
  }
  g.logger.Info("scenario run state store", {log::F("backend", "sqlite"), log::F("db", path)});
  g.run_state = std::make_shared<workflow::engine::SqliteStateStore>(*g.workflow_db);
  return {};
}

// ---- 31, 32. Scenario engine and management --------------------------------
// A scenario run's status changes, told to the users.
class ScenarioStatusNotices final : public workflow::engine::StatusNotifier {
 public:
  explicit ScenarioStatusNotices(std::shared_ptr<const core::notification::Service> n) : n_(std::move(n)) {}
  void ScenarioStatusChanged(std::int64_t scenario_id, const std::string& name, std::string_view status,
                             const std::string& previous, const std::string& error) const override {
    if (n_) (void)n_->SendScenarioStatusNotification(scenario_id, name, status, previous, error);
  }
  // The notices are in the main store, beside the scenarios.
  bool StoresWithScenarios() const override { return n_ != nullptr; }
  Status ScenarioStatusWritten(std::int64_t scenario_id, const std::string& name, std::string_view status,
                               const std::string& previous, const std::string& error,
                               const store::DB::WriteFn& status_write) const override {
    return n_->SendScenarioStatusNotification(scenario_id, name, status, previous, error, status_write);
  }

 private:
  std::shared_ptr<const core::notification::Service> n_;
};

// The step executors over what the graph holds by now (steps.h).
engine_steps::StepServices StepServicesOf(Graph& g, std::shared_ptr<const workflow::engine::ScenarioRecords> scenarios) {
  engine_steps::StepServices s{.families = &g.steps, .scenarios = std::move(scenarios),
                               .context_store = g.context_store, .logger = g.logger};
  if (auto templates = g.templates) {
    s.templates = [templates](const Context& ctx, int64_t id) { return templates->GetTemplate(ctx, id); };
  }
  s.requests = g.requests;
  if (auto stored = g.request_store) {
    s.request_collection = [stored](const Context& ctx, int64_t id) { return stored->HttpRequestCollection(ctx, id); };
  }
  if (auto creds = g.credentials) {
    s.sql_credentials = [creds](const Context& ctx,
                                int64_t id) -> Result<std::optional<engine_steps::SqlCredentials>> {
      ZEVU_ASSIGN_OR_RETURN(auto row, creds->repository().GetByID(ctx, id));
      if (!row) return std::optional<engine_steps::SqlCredentials>();
      return std::optional<engine_steps::SqlCredentials>(
          engine_steps::SqlCredentials{.owner_id = row->UserID,
                                       .url = row->Properties.Get(credentials::kUrl),
                                       .login = row->Properties.Get(credentials::kLogin),
                                       .password = row->Properties.Get(credentials::kPassword)});
    };
    s.sql_shared = [creds](const Context& ctx, int64_t id, int64_t user) {
      return creds->repository().IsSharedWith(ctx, id, user);
    };
  }
  return s;
}

workflow::engine::Executors ScenarioSteps(Graph& g, std::shared_ptr<const workflow::engine::ScenarioRecords> scenarios) {
  workflow::engine::Executors steps = engine_steps::MakeExecutors(StepServicesOf(g, std::move(scenarios)));
  if (g.ext.scenario_steps) g.ext.scenario_steps(steps);
  return steps;
}

// Slots: the activities and the engine ("workflow engine: ..."), the
// workflow worker task, the "/context/" interface's handler
// (ContextAreaOperations(*g.facade).set_context) and the scenario client;
// then ScenarioStrictHandler, the schedule service, the schedule runner
// task (every 15 s) and ScenarioScheduleStrictHandler. The engine's steps
// are made over what the graph holds by now (ScenarioSteps): the families'
// steps (g.steps), the message templates (g.templates), the request
// service and the stored requests (g.requests, g.request_store), the
// stored database credentials (g.credentials) and the scenario records; a
// kind whose services are missing is served by its no-op twin, which
// fails the step.
Status WireScenarios(Graph& g) {
  namespace engine = workflow::engine;
  g.context_store = std::make_shared<workflow::context::Store>();
  auto scenarios = std::make_shared<workflow::scenarios::ScenarioRecordsRepository>(g.db);
  auto activities = std::make_shared<engine::Activities>(engine::RunServices{
      .executors = ScenarioSteps(g, scenarios),
      .scenarios = scenarios,
      .context_store = g.context_store,
      .history = g.history,
      .run_state = g.run_state,
      .notifier = std::make_shared<ScenarioStatusNotices>(g.notifications),
      .logger = g.logger,
  });
  workflow::durable::Orchestrator::Options opts;
  opts.logger = g.logger;
  auto made = engine::ScenarioEngine::New(*g.workflow_db, activities, g.logger, std::move(opts));
  if (!made) return Fail(Wrap("workflow engine", made.error()));
  std::shared_ptr<engine::ScenarioEngine> scenario_engine = *made;
  g.engine = scenario_engine;
  ZEVU_RETURN_IF_ERROR(g.tasks->Start("workflow worker", [scenario_engine, logger = g.logger](const Context& ctx) {
    if (Status r = scenario_engine->Start(ctx); !r) logger.Error("workflow worker stopped", {log::Err(r.error())});
  }));
  ContextAreaOperations(*g.facade).set_context(std::make_shared<workflow::context::Server>(g.context_store, g.engine));
  g.scenario_client = std::make_shared<workflow::context::ScenarioClient>(g.context_store, g.engine);

  // 32. Scenario management, through the scenario client only. No run has
  // started yet, so a scenario still marked RUNNING lost its run with the
  // process before (that run is TERMINATED by now): it is settled, to be
  // deleted or started (resumed) again.
  namespace sc = workflow::scenarios;
  sc::Repository managed(g.db);
  auto settled = managed.SettleInterrupted(g.start_ctx);
  if (!settled) {
    g.logger.Warn("settle interrupted scenarios", {log::Err(settled.error())});
  } else if (!settled->empty()) {
    g.logger.Info("scenarios left running set to canceled",
                  {log::F("scenarios", static_cast<std::int64_t>(settled->size()))});
  }
  auto monitoring = std::make_shared<const sc::MonitoringService>(sc::MonitoringService::Deps{
      .scenarios = managed, .users = g.users, .history = g.history, .history_db = *g.workflow_db});
  auto versions = std::make_shared<const sc::VersionService>(
      sc::VersionService::Deps{.scenarios = managed, .users = g.users, .db = *g.workflow_db, .logger = g.logger});
  auto service = std::make_shared<const sc::Service>(sc::Service::Deps{.scenarios = managed,
                                                                       .users = g.users,
                                                                       .favorites = g.favorites,
                                                                       .client = g.scenario_client,
                                                                       .history = g.history,
                                                                       .run_state = g.run_state,
                                                                       .versions = versions,
                                                                       .monitoring = monitoring,
                                                                       .logger = g.logger});
  AreaOperations(*g.facade).set_scenarios(std::make_shared<sc::ScenarioStrictHandler>(service, g.logger));

  // Schedules: started as their owners through the same client.
  namespace sched = workflow::schedules;
  auto schedules = std::make_shared<const sched::ScheduleService>(sched::ScheduleService::Deps{
      .schedules = sched::ScheduleRepository(g.db),
      .scenarios = managed,
      .users = g.users,
      .client = g.scenario_client,
      .logger = g.logger});
  AreaOperations(*g.facade).set_scenario_schedules(std::make_shared<sched::ScenarioScheduleStrictHandler>(schedules));
  return g.tasks->Start("schedule runner", [runner = sched::Runner(schedules, kScheduleTick)](const Context& ctx) {
    runner.Run(ctx);
  });
}

// ---- 33. HTTP server -------------------------------------------------------
Result<uint16_t> ParsePort(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) {
    return Fail("invalid server.port \"" + std::string(text) + "\"");
  }
  return static_cast<uint16_t>(value);
}

Status WireServer(Graph& g) {
  std::string port_text = Trim(g.cfg.GetString("server.port"));
  if (port_text.empty()) port_text = "21820";
  std::string host = Trim(g.cfg.GetString("server.host"));
  if (host.empty()) host = "127.0.0.1";
  ZEVU_ASSIGN_OR_RETURN(uint16_t port, ParsePort(port_text));

  http::ServerOptions opts;
  opts.host = host;
  opts.port = port;
  opts.read_timeout = kReadTimeout;
  opts.write_timeout = kWriteTimeout;
  opts.idle_timeout = kIdleTimeout;
  opts.drain_timeout = g.ext.drain_limit.count() > 0 ? g.ext.drain_limit : kShutdownLimit;
  opts.listen_fd = g.listen_fd;
  http::CORSOptions cors;
  // The origin and Host guards also run on the header alone, so a refused
  // request is answered without reading its body.
  opts.refused_before_body = [cors](const http::Request& head) { return http::CORSRefuses(cors, head); };
  g.server = std::make_unique<http::Server>(opts);
  http::Server& s = *g.server;

  s.Use(http::RequestLogger());
  s.Use(http::Recover());
  s.Use(http::CORS(cors));
  store::DB db = g.db;
  s.Use(http::RequestContext());
  s.Use(http::DefaultCallContext());
  s.SetErrorHandler(http::CentralErrorHandler);

  // Routes: the generated interface over the facade, then the "/context/"
  // interface (its areas set by the scenario wiring, 31), then "/health"
  // over the main store.
  RegisterInterface(s, *g.facade);
  RegisterContextInterface(s, *g.facade);
  // The application's version and release time come from memory: the I/O
  // thread that read the request answers it.
  (void)s.MakeLight("GET", "/core/info", http::AlwaysReady());
  // Answered by the I/O thread that read it while the store is free; on
  // the light lane, waiting for the store, while a statement holds it.
  s.AddLight("GET", "/health", http::NewHealthHandler([db](const Context& c) { return db.Ping(c); }),
             http::NewHealthReady([db] { return db.TryPing(); }));
  if (g.ext.routes) g.ext.routes(s);

  // The live-event hub and its nine destinations, in order; the families
  // register theirs through g.hub->Register, results ignored.
  g.hub = std::make_unique<hub::Server>(hub::ServerOptions{.logger = g.logger});
  hub::WSNotificationHandler& live_status = g.hub->status();
  g.notifications->SetPublisher(&live_status);
  (void)listen::RegisterFiled(*g.hub, g.destinations, "/app/live/kafka");      // Kafka live tail
  (void)listen::RegisterFiled(*g.hub, g.destinations, "/app/redis/channels");  // Redis channel subscriptions
  // Socket.IO sessions: "/app/socketio/connect" (OnSend).
  (void)g.hub->Register(
      {std::string(live::SocketIoWSHandler::kConnectPath),
       live::SocketIoWSHandler(std::make_shared<live::socketio::ConnectionService>(g.params, g.logger))
           .Destination()});
  // WebSocket sessions: "/app/ws/connect" (OnSend).
  (void)g.hub->Register({std::string(live::ws::kConnectDestination),
                         live::ws::WsWSHandler(std::make_shared<live::ws::ConnectionService>(g.params)).Destination()});
  if (g.grpc) {  // gRPC streaming sessions
    g.grpc_sessions = std::make_shared<grpc_run::ConnectionService>(g.grpc, g.logger);
    (void)g.hub->Register(
        {std::string(live::GrpcWSHandler::kConnectPath), live::GrpcWSHandler(g.grpc_sessions).Destination()});
  }
  (void)g.hub->Register({std::string(hub::kNotificationsDestination), live_status.NotificationsTopic()});
  (void)g.hub->Register({std::string(hub::kScenarioStatusDestination), live_status.ScenariosTopic()});
  (void)g.hub->Register({std::string(hub::kBrokerStatusDestination), live_status.BrokersTopic()});
  // Broker status changes are stored for every user by the notification
  // service, which also hands them to the hub without waiting.
  g.statistics->SetStatusSink(core::brokers::NewStatusSink(
      [n = g.notifications](const Context& c, const core::brokers::BrokerStatusChange& ch) {
        n->SendBrokerStatusNotification(c, ch.broker_name, ch.broker_type, ch.previous_status, ch.status,
                                        ch.auto_disabled, ch.error_message);
      }));
  // GraphQL subscriptions: clients shared per server and connection settings.
  ZEVU_ASSIGN_OR_RETURN(g.graphql_live, live::WSGraphQLHandler::New(std::make_shared<live::GraphQLSubscriptions>()));
  (void)g.hub->Register({std::string(live::kGraphQLDestination), g.graphql_live->Topic()});

  // Innermost: the current user's id, the default user's known from the
  // start.
  auto user_ids = core::user::NewUserLookup(g.users);
  (void)user_ids->GetUserID(g.start_ctx);
  s.Use(http::UserID(user_ids));

  // GET "/core/streams": the upgrade to the hub, on the light lane.
  g.hub->Mount(s);

  g.logger.Info("starting server",
                {log::F("port", port_text), log::F("readTimeout", "1m0s"), log::F("writeTimeout", "2m45s")});
  if (auto r = s.Start(); !r) {
    g.logger.Error("server error", {log::Err(r.error())});
    return r;
  }
  std::printf("http server started on %s:%u\n", host.c_str(), static_cast<unsigned>(s.port()));
  std::fflush(stdout);
  if (g.ext.listening) g.ext.listening(s.port());
  return {};
}

// ---- 34. Shut-down ---------------------------------------------------------
void Stop(Graph& g) {
  g.logger.Info("shutting down server...");
  g.statistic_scheduler->Stop();
  g.statistics->Stop();
  if (auto r = g.server->Shutdown(); !r) {
    // Requests still running have had their context cancelled and have
    // returned by now.
    g.logger.Error("server shutdown error", {log::Err(r.error())});
  }
  // The hub's sessions have been told to close with the server; this joins
  // what the hub itself started.
  if (g.hub) g.hub->Shutdown();
  g.tasks->StopAndJoin();
  g.jobs->Stop();
  if (g.notifications) g.notifications->SetPublisher(nullptr);
  for (const auto& adapter : g.adapters.GetAll()) adapter->ClearCache({});
  g.logger.Info("server stopped");
}

// Closes what the wiring opened, the workflow store last. The tasks, the
// workflow worker among them, are joined first: the worker ends its runs
// (left resumable) before the run-state store and the workflow store
// close.
void Close(Graph& g) {
  // A start that failed before step 30: the store being prepared is closed
  // once it is ready.
  if (g.workflow_prepared.valid()) {
    if (Result<store::DB> left = g.workflow_prepared.get(); left) (void)left->Close();
  }
  if (g.statistic_scheduler) g.statistic_scheduler->Stop();
  if (g.statistics) g.statistics->Stop();
  if (g.server) (void)g.server->Shutdown();
  if (g.hub) g.hub->Shutdown();
  if (g.tasks) g.tasks->StopAndJoin();
  if (g.jobs) g.jobs->Stop();
  if (g.notifications) g.notifications->SetPublisher(nullptr);
  if (g.run_state) (void)g.run_state->Close();
  if (g.workflow_db) {
    if (auto r = g.workflow_db->Close(); !r) g.logger.Warn("workflow database close", {log::Err(r.error())});
  }
}

struct CloseOnReturn {
  Graph& g;
  ~CloseOnReturn() { Close(g); }
};

Status Build(Graph& g) {
  ZEVU_RETURN_IF_ERROR(PrepareWorkflowFolder(g));  // 1
  WireFacade(g);                                   // 2
  WireInitializers(g);                             // 3
  ZEVU_RETURN_IF_ERROR(WireSealing(g));            // 4
  WireCoreRepositories(g);                         // 5
  WireStartupContext(g);                           // 6
  WireDriverManager(g);                            // 7
  WireAvatarFiles(g);                              // 8
  WireDatabaseArea(g);                             // 9
  WireUserHandOffs(g);                             // 10
  WireDefaultUser(g);                              // 11
  WireUserServices(g);                             // 12-16
  ZEVU_RETURN_IF_ERROR(WireBrokerFamilies(g));     // 17
  WireBrokers(g);                                  // 18
  WireStatistics(g);                               // 19
  WireDomainServices(g);                           // 20-29
  ZEVU_RETURN_IF_ERROR(StartBackgroundTasks(g));
  ZEVU_RETURN_IF_ERROR(WireWorkflowStore(g));  // 30
  ZEVU_RETURN_IF_ERROR(WireScenarios(g));      // 31, 32
  // Every background task runs, the families' among them: a backend that
  // lost one (its thread could not be made) does not start.
  ZEVU_RETURN_IF_ERROR(g.tasks->Started());
  return WireServer(g);                        // 33
}

}  // namespace

Status Run(const Context& ctx, const Inputs& in, std::string_view version, std::string_view release_time,
           const Extensions& ext) {
  Graph g(ctx, in, ext);
  g.version = std::string(version);
  g.release_time = std::string(release_time);
  CloseOnReturn closer{g};
  ZEVU_RETURN_IF_ERROR(Build(g));

  core::WaitForEnd(ctx);
  Stop(g);  // 34
  return {};
}

}  // namespace zevu::compose

// What a broker family's registration receives from the application's
// wiring: the shared services a family builds its client, service and
// handler from, as references to what the wiring owns.
//
// Each family has one registration function, called by the wiring in the
// order of the one list of families (ZEVU_BROKER_FAMILIES in
// libs/brokers/families.cmake; apps/zevu/compose/compose.cc,
// WireBrokerFamilies):
//
//   // libs/brokers/redis/register.h
//   Status Register(core::Wiring& w);  // zevu::redis
//
//   // libs/brokers/redis/register.cc
//   Status Register(core::Wiring& w) {  // zevu::redis
//     w.mappings.File(NewMapping());
//     auto service = std::make_shared<redis::Service>(NewRedisBrokerStorage(), ...);
//     w.adapters.Register(std::make_shared<redis::Adapter>(service));
//     w.tasks.Start("redis watcher", [service](const Context& ctx) { service->Watch(ctx); });
//     return {};
//   }
//
// Everything referred to outlives every registration and every object a
// family makes from it: the wiring makes the Wiring after the stores, the
// codec and the task group, and tears the families down (the registry's
// adapters, the task group's threads) before it closes the stores.
// Registration runs on the start-up thread, one family after the other,
// before the server serves; what a family keeps must be safe to use from
// any thread afterwards.
//
// A new shared service becomes one more member here and one more line where
// the wiring builds the Wiring (MakeWiring in compose.cc; the tests' own
// builder in libs/core/testing/wiring_fixture.h). Families that do not use
// it are not touched.
#pragma once

#include <memory>
#include <vector>

namespace zevu::api {
class Operations;  // api/gen/operations.h
}
namespace zevu::config {
class Store;
}
namespace zevu::hub {
struct TopicRoute;  // libs/common/hub/contract.h
}
namespace zevu::log {
class Logger;
}
namespace zevu::store {
class DB;
}
namespace zevu::store::security {
class EncryptedJSONCodec;
}

namespace zevu::core {
namespace brokers {
class BrokerStatisticBuilder;  // libs/core/brokers/statistics.h
class Auditor;                 // libs/core/brokers/handler.h
class FamilyMappings;          // libs/core/brokers/mapping.h
}  // namespace brokers
namespace favorite {
class Service;  // libs/core/favorite/service.h
}
namespace notification {
class Service;  // libs/core/notification/service.h
}
namespace params {
class MessageParameters;  // libs/core/params/parameters.h
}
namespace user {
class Service;  // libs/core/user/service.h
}

class AdapterRegistry;  // libs/core/registry.h
class FamilyCatalogue;  // libs/core/catalogue.h
class JobPool;          // libs/core/jobs.h
class StepRegistry;     // libs/core/registry.h
class TaskGroup;        // libs/core/tasks.h

struct Wiring {
  // The process's structured logger; a family adds its own fields with
  // logger.With({...}).
  const log::Logger& logger;
  // The settings, read-only once start-up began.
  const config::Store& config;
  // The main store; a cheap handle, copies share its one connection.
  const store::DB& main_store;
  // Seals and opens the sealed property columns (the broker repository's
  // constructor takes it).
  const store::security::EncryptedJSONCodec& codec;
  // Where the family files its adapter.
  AdapterRegistry& adapters;
  // Where the family files its scenario steps (libs/core/steps.h: send,
  // read one, read all, listen over its own operations); the scenario
  // engine takes them from here.
  StepRegistry& steps;
  // Where the family files its template variants and the prefixes of its
  // message action codes, which the template service and the audit log
  // read.
  FamilyCatalogue& catalogue;
  // Where the family files its mapping (its rows, runtime records and
  // interface records, libs/brokers/mapper/family.h), which the broker
  // registry's mapper dispatches to.
  brokers::FamilyMappings& mappings;
  // Where the family files its statistic builder (the health sweeps' check
  // of one broker); the statistics service takes them once every family has
  // registered, a later one of a family replacing an earlier one.
  std::vector<std::shared_ptr<brokers::BrokerStatisticBuilder>>& statistic_builders;
  // Where the family starts its background work; every task is cancelled
  // and joined before the stores close.
  TaskGroup& tasks;
  // The interface's area slots: the family sets its area's handler here
  // (operations.set_redis(handler)). The routes are registered after every
  // family has registered, from what the slots hold then.
  api::Operations& operations;
  // Where the family files the fixed hub destinations it serves
  // ("/app/redis/channels"; listen::FileDestination in libs/brokers/listen).
  // The wiring registers them with the hub once it exists, each at its
  // place in the hub's fixed order of destinations.
  std::vector<hub::TopicRoute>& destinations;

  // Services a family calls back into: favourites of its resources, the
  // audit log of user actions, and the user and notification services (a
  // repeated send's closing notice). Null where the caller has none (a
  // test's own wiring); a family then goes without, except for the
  // favourites: it reads those through a service of its own over the main
  // store (core::favorite::ServiceOrReader).
  std::shared_ptr<const favorite::Service> favorites{};
  std::shared_ptr<brokers::Auditor> auditor{};
  std::shared_ptr<const user::Service> users{};
  std::shared_ptr<const notification::Service> notifications{};
  // The parameter service as a sender sees it: a message's parameters
  // resolved to texts (the caller's globals taking over), to be put in
  // place of the placeholders with params::ReplacePlaceholders. Null where
  // the caller has none: placeholders are then sent as written.
  std::shared_ptr<const params::MessageParameters> params{};
  // The process's pool of stepwise background jobs (libs/core/jobs.h): the
  // families' repeated sends run there, bounded in all. Null where the
  // caller has none: each family's runner then has a pool of its own.
  std::shared_ptr<JobPool> jobs{};
};

}  // namespace zevu::core

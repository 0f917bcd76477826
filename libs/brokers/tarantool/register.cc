/*
 * Builds the family's objects once and files them in the wiring, from the bottom up: the service
 * over the broker storage, then the spaces, then the queues, then what the wiring's registries
 * take. One service is shared by them all, so they draw on one set of cached connections, and the
 * handler and the scenario steps work on the same queues object. Connect is only passed on here,
 * as the function the service calls when it needs a client.
 */
#include "libs/brokers/tarantool/register.h"

#include <memory>

#include "api/gen/operations.h"
#include "libs/brokers/repeat/family.h"
#include "libs/brokers/tarantool/adapter.h"
#include "libs/brokers/tarantool/client.h"
#include "libs/brokers/tarantool/handler.h"
#include "libs/brokers/tarantool/mapper.h"
#include "libs/brokers/tarantool/queues.h"
#include "libs/brokers/tarantool/service.h"
#include "libs/brokers/tarantool/spaces.h"
#include "libs/brokers/tarantool/steps.h"
#include "libs/brokers/tarantool/storage.h"
#include "libs/common/log/log.h"
#include "libs/core/brokers/mapping.h"
#include "libs/core/catalogue.h"
#include "libs/core/favorite/service.h"
#include "libs/core/registry.h"
#include "libs/core/tasks.h"

namespace zevu::tarantool {

Status Register(core::Wiring& w) {
  log::Logger logger = w.logger.With({log::F("family", "tarantool")});
  w.mappings.File(NewMapping());
  auto service = std::make_shared<Service>(NewTarantoolBrokerStorage(), Connect, logger);
  // The favourites are only read here.
  auto favorites = core::favorite::ServiceOrReader(w.favorites, w.main_store, logger);
  // The listen tasks run under one runner, supervised by the wiring's task
  // group, so they end before the stores close.
  auto runner = repeat::StartFamilyRunner(w, logger, {.task = "tarantool listens", .notices = false});
  // The constructors take shared pointers, so what is filed below keeps the service, the
  // favourites and the runner alive after this function returns.
  auto spaces = std::make_shared<Spaces>(service, favorites);
  auto queues = std::make_shared<Queues>(service, spaces, favorites, runner);
  w.adapters.Register(std::make_shared<Adapter>(service, logger));
  w.statistic_builders.push_back(std::make_shared<StatisticBuilder>(service));
  w.steps.Register(std::make_shared<Steps>(queues));
  w.catalogue.FileTemplateVariant("TARANTOOL", R"({"headers":{},"payload":"","type":"TARANTOOL"})");
  w.operations.set_tarantool(std::make_shared<Handler>(service, spaces, queues, logger));
  return {};
}

}  // namespace zevu::tarantool

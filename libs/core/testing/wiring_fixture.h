// For tests: a Wiring over parts the fixture owns, the way the
// application's wiring hands them to a family's registration: a fresh
// in-memory main store with the schema, a property codec over a fixed key,
// an empty registry, a task group, a logger and settings without
// environment.
//
//   core::testing::WiringFixture f;
//   core::Wiring w = f.Wiring();
//   ASSERT_TRUE(redis::Register(w));
//   auto adapter = f.adapters.Get(core::BrokerType::kRedis);
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "api/gen/operations.h"
#include "libs/common/base/context.h"
#include "libs/common/config/config.h"
#include "libs/common/hub/contract.h"
#include "libs/common/log/log.h"
#include "libs/core/brokers/mapping.h"
#include "libs/core/catalogue.h"
#include "libs/core/registry.h"
#include "libs/core/tasks.h"
#include "libs/core/wiring.h"
#include "libs/store/db.h"
#include "libs/store/migrate/migrate.h"
#include "libs/store/security/sealing.h"

namespace zevu::core::testing {

class WiringFixture {
 public:
  WiringFixture()
      : config([](const std::string&) { return std::optional<std::string>(); }),
        main_store(*store::DB::Open("sqlite", ":memory:")),
        codec(MakeCodec()),
        tasks(Context::Background(), logger) {
    if (auto st = store::migrate::Run(&main_store, logger); !st) throw std::runtime_error(st.error().message());
  }
  ~WiringFixture() {
    tasks.StopAndJoin();
    (void)main_store.Close();
  }

  // `filed` takes the families' mappings in place of the fixture's own
  // (a broker mapper that then dispatches to them).
  core::Wiring Wiring(brokers::FamilyMappings* filed = nullptr) {
    return {.logger = logger,
            .config = config,
            .main_store = main_store,
            .codec = *codec,
            .adapters = adapters,
            .steps = steps,
            .catalogue = catalogue,
            .mappings = filed ? *filed : mappings,
            .statistic_builders = statistic_builders,
            .tasks = tasks,
            .operations = operations,
            .destinations = destinations};
  }

  log::Logger logger;
  config::Store config;
  store::DB main_store;
  std::shared_ptr<const store::security::EncryptedJSONCodec> codec;
  AdapterRegistry adapters;
  StepRegistry steps;
  FamilyCatalogue catalogue;
  brokers::FamilyMappings mappings;
  std::vector<std::shared_ptr<brokers::BrokerStatisticBuilder>> statistic_builders;
  TaskGroup tasks;
  api::Operations operations;
  std::vector<hub::TopicRoute> destinations;

 private:
  static std::shared_ptr<const store::security::EncryptedJSONCodec> MakeCodec() {
    store::security::MasterKey key{};
    key.fill(5);
    return store::security::NewEncryptedJSONCodec(std::make_shared<store::security::AESGCMEncryptionService>(key));
  }
};

}  // namespace zevu::core::testing

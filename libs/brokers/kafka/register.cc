#include "libs/brokers/kafka/register.h"

#include <memory>

#include "api/gen/operations.h"
#include "libs/brokers/kafka/adapter.h"
#include "libs/brokers/kafka/client.h"
#include "libs/brokers/kafka/connect.h"
#include "libs/brokers/kafka/handler.h"
#include "libs/brokers/kafka/ksqldb_handler.h"
#include "libs/brokers/kafka/schema_registry.h"
#include "libs/brokers/kafka/serdes.h"
#include "libs/brokers/kafka/service.h"
#include "libs/common/log/log.h"
#include "libs/core/brokers/storage.h"
#include "libs/core/registry.h"

namespace zevu::kafka {

Status RegisterKafka(core::Wiring& w) {
  log::Logger logger = w.logger.With({log::F("family", "kafka")});
  auto service =
      std::make_shared<Service>(core::brokers::NewKafkaBrokerStorage(), RdKafkaClientFactory(logger), logger);
  w.adapters.Register(std::make_shared<Adapter>(service, logger));
  w.statistic_builders.push_back(std::make_shared<StatisticBuilder>(service));
  // The companion services find their broker in the family's storage.
  auto registry = std::make_shared<SchemaRegistryService>(service->storage(), logger);
  CompanionServices companions{.connect = std::make_shared<ConnectService>(service->storage()),
                               .registry = registry,
                               .serdes = std::make_shared<SerdeService>(service->storage(), registry)};
  w.operations.set_kafka(std::make_shared<Handler>(service, logger, std::move(companions)));
  w.operations.set_ksqldb(std::make_shared<KsqlHandler>(std::make_shared<KsqlService>(service->storage())));
  return {};
}

}  // namespace zevu::kafka

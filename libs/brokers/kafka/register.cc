#include "libs/brokers/kafka/register.h"

#include <memory>

#include "api/gen/operations.h"
#include "libs/brokers/kafka/adapter.h"
#include "libs/brokers/kafka/client.h"
#include "libs/brokers/kafka/handler.h"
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
  w.operations.set_kafka(std::make_shared<Handler>(service, logger));
  return {};
}

}  // namespace zevu::kafka

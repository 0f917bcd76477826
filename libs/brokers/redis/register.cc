#include "libs/brokers/redis/register.h"

#include <memory>

#include "api/gen/operations.h"
#include "libs/brokers/redis/adapter.h"
#include "libs/brokers/redis/client.h"
#include "libs/brokers/redis/handler.h"
#include "libs/brokers/redis/service.h"
#include "libs/common/config/config.h"
#include "libs/common/log/log.h"
#include "libs/core/brokers/storage.h"
#include "libs/core/registry.h"

namespace zevu::redis {

Status RegisterRedis(core::Wiring& w) {
  log::Logger logger = w.logger.With({log::F("family", "redis")});
  const config::Store* config = &w.config;
  auto service = std::make_shared<Service>(
      core::brokers::NewRedisBrokerStorage(), NewRespClient,
      [config] { return config->GetBool("redis.clientCacheEnabled"); }, logger);
  w.adapters.Register(std::make_shared<Adapter>(service, logger));
  w.statistic_builders.push_back(std::make_shared<StatisticBuilder>(service));
  w.operations.set_redis(std::make_shared<Handler>(service, logger));
  return {};
}

}  // namespace zevu::redis

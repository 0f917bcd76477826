#include "libs/brokers/etcd/register.h"

#include <memory>

#include "api/gen/operations.h"
#include "libs/brokers/etcd/adapter.h"
#include "libs/brokers/etcd/client.h"
#include "libs/brokers/etcd/handler.h"
#include "libs/brokers/etcd/mapper.h"
#include "libs/brokers/etcd/service.h"
#include "libs/brokers/etcd/storage.h"
#include "libs/brokers/etcd/watchers.h"
#include "libs/common/log/log.h"
#include "libs/core/brokers/mapping.h"
#include "libs/core/registry.h"
#include "libs/core/steps.h"
#include "libs/core/tasks.h"

namespace zevu::etcd {

Status Register(core::Wiring& w) {
  log::Logger logger = w.logger.With({log::F("family", "etcd")});
  w.mappings.File(NewMapping());
  auto service = std::make_shared<Service>(NewEtcdBrokerStorage(), NewGrpcClient, logger);
  Context root = Context::Background().WithCancel();
  auto watchers = std::make_shared<WatcherService>(root, service, w.notifications.get(), w.users.get(), logger);
  // The live watches end with the application: the task waits for the
  // end, then stops and joins every watch before the stores close.
  w.tasks.StartStopper("etcd watchers", [root, watchers] {
    root.Cancel();
    watchers->Stop();
  });
  w.adapters.Register(std::make_shared<Adapter>(service, watchers, logger));
  w.statistic_builders.push_back(std::make_shared<StatisticBuilder>(service));
  // Keys are no messages: a scenario step on etcd is not served.
  w.steps.Register(core::NewUnsupportedSteps(core::BrokerType::kEtcd));
  w.operations.set_etcd(std::make_shared<Handler>(service, watchers));
  return {};
}

}  // namespace zevu::etcd

/*
 * Builds this broker family's services and files them in the registries of the Wiring it is given.
 * One BrokerService is shared by the adapter, the statistic builder, the handler and the address,
 * queue, client and message services, so brokers are looked up in one place. Each object is made
 * before the ones that take it: storage and logger first, then the services, then what is
 * registered on top of them.
 */
#include "libs/brokers/artemis/register.h"

#include <memory>

#include "api/gen/operations.h"
#include "libs/brokers/artemis/adapter.h"
#include "libs/brokers/artemis/handler.h"
#include "libs/brokers/artemis/mapper.h"
#include "libs/brokers/artemis/messages.h"
#include "libs/brokers/artemis/service.h"
#include "libs/brokers/artemis/services.h"
#include "libs/brokers/artemis/steps.h"
#include "libs/brokers/artemis/storage.h"
#include "libs/brokers/repeat/family.h"
#include "libs/common/log/log.h"
#include "libs/core/brokers/mapping.h"
#include "libs/core/catalogue.h"
#include "libs/core/favorite/service.h"
#include "libs/core/registry.h"
#include "libs/core/tasks.h"

namespace zevu::artemis {

Status Register(core::Wiring& w) {
  log::Logger logger = w.logger.With({log::F("family", "artemis")});
  w.mappings.File(NewMapping());
  auto brokers = std::make_shared<BrokerService>(NewArtemisBrokerStorage(), logger);
  auto favorites = core::favorite::ServiceOrReader(w.favorites, w.main_store, logger);
  auto addresses = std::make_shared<AddressService>(brokers, favorites);
  auto queues = std::make_shared<QueueService>(brokers, favorites);
  auto clients = std::make_shared<ClientService>(brokers);
  // Repeated sends and the listen tasks run under one runner, supervised by
  // the wiring's task group (ended before the stores close).
  auto runner = repeat::StartFamilyRunner(w, logger, {.task = "artemis repeated sends and listens"});
  // MessageService takes the runner as its tasks, so the runner has to exist first. The steps and
  // the handler below share this one MessageService.
  auto messages = std::make_shared<MessageService>(
      MessageService::Deps{.brokers = brokers, .tasks = runner, .params = w.params, .logger = logger});
  w.adapters.Register(std::make_shared<Adapter>(brokers, logger));
  w.statistic_builders.push_back(std::make_shared<StatisticBuilder>(brokers));
  w.steps.Register(std::make_shared<Steps>(messages));
  w.catalogue.FileTemplateVariant(
      "ARTEMIS", R"({"body":"","createMessageId":true,"durable":false,"headers":{},"type":"ARTEMIS"})");
  w.catalogue.FileMessageActions({"ARTEMIS_", "SEND_ARTEMIS_MESSAGE"});
  w.operations.set_artemis(std::make_shared<Handler>(brokers, addresses, queues, clients, messages, logger));
  // A value-initialised Status means success, which is the only result returned here.
  return {};
}

}  // namespace zevu::artemis

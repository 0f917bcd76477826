/*
 * Builds the objects of the family once and hands them to the wiring. One shared service lies
 * under the adapter, the statistic builder and the handler, and one shared messages object lies
 * under the steps and the handler. The order follows the dependencies: the service and the runner
 * come before the messages that take both, and the registrations come last, when what they point
 * to exists.
 */
#include "libs/brokers/rabbitmq/register.h"

#include <memory>

#include "api/gen/operations.h"
#include "libs/brokers/rabbitmq/adapter.h"
#include "libs/brokers/rabbitmq/client.h"
#include "libs/brokers/rabbitmq/handler.h"
#include "libs/brokers/rabbitmq/mapper.h"
#include "libs/brokers/rabbitmq/messages.h"
#include "libs/brokers/rabbitmq/service.h"
#include "libs/brokers/rabbitmq/steps.h"
#include "libs/brokers/rabbitmq/storage.h"
#include "libs/brokers/rabbitmq/stream.h"
#include "libs/brokers/repeat/family.h"
#include "libs/common/log/log.h"
#include "libs/core/brokers/mapping.h"
#include "libs/core/catalogue.h"
#include "libs/core/favorite/service.h"
#include "libs/core/registry.h"
#include "libs/core/tasks.h"

namespace zevu::rabbitmq {

Status Register(core::Wiring& w) {
  // Made first because the favourites, the service, the runner, the messages, the adapter and the
  // handler all take it, which puts the family field on what they log through it.
  log::Logger logger = w.logger.With({log::F("family", "rabbitmq")});
  w.mappings.File(NewMapping());
  // The favourites are only read and cleaned up here.
  auto favorites = core::favorite::ServiceOrReader(w.favorites, w.main_store, logger);
  // The users below share ownership of this one instance, so a broker list replaced through one of
  // them is the list the others read.
  auto service = std::make_shared<Service>(Service::Deps{.storage = NewRabbitBrokerStorage(),
                                                         .management = NewCurlManagement(),
                                                         .amqp = NewRabbitAmqp(),
                                                         .favorites = std::move(favorites),
                                                         .logger = logger});
  // Repeated sends and listen tasks run under one runner, supervised by
  // the wiring's task group (joined before the stores close).
  auto runner = repeat::StartFamilyRunner(w, logger, {.task = "rabbitmq repeated sends and listens"});
  // Shared as const between the steps and the handler; its AMQP and stream objects are made for it
  // here, apart from the AMQP object of the service.
  auto messages = std::make_shared<const Messages>(Messages::Deps{.service = service,
                                                                  .amqp = NewRabbitAmqpMessages(),
                                                                  .streams = NewStreamClient(),
                                                                  .tasks = runner,
                                                                  .auditor = w.auditor,
                                                                  .params = w.params,
                                                                  .logger = logger});
  w.adapters.Register(std::make_shared<Adapter>(service, logger));
  w.statistic_builders.push_back(std::make_shared<StatisticBuilder>(service));
  w.steps.Register(std::make_shared<Steps>(messages, w.params));
  w.catalogue.FileTemplateVariant("RABBITMQ", R"({"headers":{},"payload":"","type":"RABBITMQ"})");
  w.catalogue.FileMessageActions({"RABBITMQ_", "SEND_RABBIT_MESSAGE"});
  w.operations.set_rabbitmq(
      std::make_shared<Handler>(Handler::Deps{.service = service, .logger = logger, .messages = messages}));
  return {};
}

}  // namespace zevu::rabbitmq

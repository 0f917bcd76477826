#include "libs/brokers/nats/register.h"

#include <memory>

#include "api/gen/operations.h"
#include "libs/brokers/nats/adapter.h"
#include "libs/brokers/nats/consumers.h"
#include "libs/brokers/nats/handler.h"
#include "libs/brokers/nats/mapper.h"
#include "libs/brokers/nats/messages.h"
#include "libs/brokers/nats/service.h"
#include "libs/brokers/nats/steps.h"
#include "libs/brokers/nats/storage.h"
#include "libs/brokers/nats/streams.h"
#include "libs/brokers/repeat/family.h"
#include "libs/common/log/log.h"
#include "libs/core/brokers/handler.h"
#include "libs/core/brokers/mapping.h"
#include "libs/core/catalogue.h"
#include "libs/core/favorite/service.h"
#include "libs/core/registry.h"
#include "libs/core/tasks.h"

namespace zevu::nats {

Status Register(core::Wiring& w) { return RegisterNatsWith(w, ConnectNats); }

Status RegisterNatsWith(core::Wiring& w, ClientFactory factory) {
  log::Logger logger = w.logger.With({log::F("family", "nats")});
  w.mappings.File(NewMapping());
  auto service = std::make_shared<Service>(NewNatsBrokerStorage(), std::move(factory), logger);
  // Repeated sends and listen tasks run under one runner, supervised by the
  // wiring's task group (joined before the stores close).
  auto runner = repeat::StartFamilyRunner(w, logger, {.task = "nats repeated sends and listens"});

  // The favourites are only read here.
  auto favorites = core::favorite::ServiceOrReader(w.favorites, w.main_store, logger);
  auto streams = std::make_shared<Streams>(service, favorites);
  auto consumers = std::make_shared<Consumers>(service, streams);
  auto messages = std::make_shared<Messages>(
      Messages::Deps{.service = service, .tasks = runner, .params = w.params, .logger = logger});

  w.adapters.Register(std::make_shared<Adapter>(service, streams, consumers, logger));
  w.statistic_builders.push_back(std::make_shared<StatisticBuilder>(service));
  w.steps.Register(std::make_shared<Steps>(messages));
  w.catalogue.FileTemplateVariant("NATS", R"({"headers":{},"payload":"","type":"NATS"})");
  w.catalogue.FileMessageActions({"NATS_", "SEND_NATS_MESSAGE"});
  w.operations.set_nats(std::make_shared<Handler>(Handler::Parts{.service = service,
                                                                 .streams = streams,
                                                                 .consumers = consumers,
                                                                 .messages = messages,
                                                                 .auditor = w.auditor,
                                                                 .logger = logger}));
  return {};
}

}  // namespace zevu::nats

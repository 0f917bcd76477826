/*
 * Builds the Redis family's objects and files them with the application's wiring. One Service,
 * holding the client factory and the cache setting, is shared by the adapter, the statistics,
 * streams, messages, channels and the request handler, so they work on the same brokers. Objects
 * are made in order of dependency, each handed to the next as a shared pointer. Two runners do
 * background work, one for repeated sends and listens and one for repeated channel publishes.
 */
#include "libs/brokers/redis/register.h"

#include <memory>

#include "api/gen/operations.h"
#include "libs/brokers/listen/destinations.h"
#include "libs/brokers/listen/live.h"
#include "libs/brokers/redis/adapter.h"
#include "libs/brokers/redis/channel_hub.h"
#include "libs/brokers/redis/channels.h"
#include "libs/brokers/redis/client.h"
#include "libs/brokers/redis/handler.h"
#include "libs/brokers/redis/mapper.h"
#include "libs/brokers/redis/messages.h"
#include "libs/brokers/redis/service.h"
#include "libs/brokers/redis/steps.h"
#include "libs/brokers/redis/storage.h"
#include "libs/brokers/redis/streams.h"
#include "libs/brokers/repeat/family.h"
#include "libs/common/config/config.h"
#include "libs/common/log/log.h"
#include "libs/core/brokers/handler.h"
#include "libs/core/brokers/mapping.h"
#include "libs/core/catalogue.h"
#include "libs/core/favorite/service.h"
#include "libs/core/registry.h"
#include "libs/core/tasks.h"

namespace zevu::redis {

Status Register(core::Wiring& w) {
  log::Logger logger = w.logger.With({log::F("family", "redis")});
  w.mappings.File(NewMapping());
  // The callback below keeps this pointer and reads the setting whenever it is called, not once at
  // registration, so the store must outlive the service.
  const config::Store* config = &w.config;
  auto service = std::make_shared<Service>(
      NewRedisBrokerStorage(), NewRespClient,
      [config] { return config->GetBool("redis.clientCacheEnabled"); }, logger);
  // Streams and stream messages: the repeated sends and listen tasks run
  // under one runner, supervised by the wiring's task group.
  auto runner = repeat::StartFamilyRunner(w, logger, {.task = "redis repeated sends and listens"});
  // Made before Messages and the Adapter, since both take it.
  auto streams = std::make_shared<Streams>(service, w.favorites);
  auto messages = std::make_shared<Messages>(Messages::Deps{.service = service,
                                                            .streams = streams,
                                                            .tasks = runner,
                                                            .auditor = w.auditor,
                                                            .params = w.params,
                                                            .logger = logger});

  w.adapters.Register(std::make_shared<Adapter>(service, logger, streams));
  w.statistic_builders.push_back(std::make_shared<StatisticBuilder>(service));
  w.steps.Register(std::make_shared<Steps>(messages));
  w.catalogue.FileTemplateVariant("REDIS", R"({"headers":{},"payload":"","type":"REDIS"})");
  w.catalogue.FileMessageActions({"REDISMQ_", "SEND_REDIS_MESSAGE"});

  // Channels: publishing and the live subscriptions of the hub destination.
  // The favourites are only read here.
  auto favorites = core::favorite::ServiceOrReader(w.favorites, w.main_store, logger);
  // Repeated publishes run on a runner of their own (no notice, their own
  // bounds), supervised by the task group and so ended before the stores
  // close.
  auto publishes = NewChannelPublishRunner(logger, w.jobs);
  // The task holds its own reference to the runner, which therefore lives at least as long as Run
  // does.
  w.tasks.Start("redis channel publishes", [publishes](const Context& ctx) { publishes->Run(ctx); });
  auto channels = std::make_shared<ChannelService>(service, NewRespClient, favorites, logger, publishes);
  auto live = std::make_shared<listen::LiveForwarder>(logger);
  // When the service reports a broker as gone, its live subscriptions are ended by name. The
  // callback shares ownership of live, so it stays valid for as long as the service keeps it.
  service->OnBrokerGone([live](const std::string& name) { live->EndBroker(name); });
  auto hub_handler = std::make_shared<const ChannelHubHandler>(channels, live);
  // The one step here whose failure is returned; the request handler below is then not set.
  ZEVU_RETURN_IF_ERROR(
      listen::FileDestination(w, {std::string(kChannelsDestination), ChannelHubHandler::Destination(hub_handler)}));

  // Comes last because the handler needs all the services made above.
  w.operations.set_redis(std::make_shared<Handler>(Handler::Deps{
      .service = service, .logger = logger, .streams = streams, .messages = messages, .channels = channels}));
  return {};
}

}  // namespace zevu::redis

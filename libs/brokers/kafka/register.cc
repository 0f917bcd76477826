/*
 * Builds the Kafka family's services and files them in the wiring that the caller passes in. One
 * Service is the root: the topic, analysis, group and message services reach clusters through
 * callbacks that look a broker up by name on it, while the companion services read the storage it
 * holds. The message service is shared by the steps, the operation handler and the live tail, and
 * the topic service by the adapter, the handlers and the broker information. Order matters,
 * because later parts capture shared pointers to earlier ones.
 */
#include "libs/brokers/kafka/register.h"

#include <memory>

#include "api/gen/operations.h"
#include "libs/brokers/kafka/adapter.h"
#include "libs/brokers/kafka/analysis/analysis.h"
#include "libs/brokers/kafka/client.h"
#include "libs/brokers/kafka/connect/connect.h"
#include "libs/brokers/kafka/groups/groups.h"
#include "libs/brokers/kafka/handler.h"
#include "libs/brokers/kafka/ksqldb/ksqldb_handler.h"
#include "libs/brokers/kafka/mapper.h"
#include "libs/brokers/kafka/messages/live_tail.h"
#include "libs/brokers/kafka/messages/messages.h"
#include "libs/brokers/kafka/messages/records.h"
#include "libs/brokers/kafka/nodes/nodes.h"
#include "libs/brokers/kafka/nodes/prometheus.h"
#include "libs/brokers/kafka/schema_registry/schema_registry.h"
#include "libs/brokers/kafka/schema_registry/serdes.h"
#include "libs/brokers/kafka/service.h"
#include "libs/brokers/kafka/steps.h"
#include "libs/brokers/kafka/storage.h"
#include "libs/brokers/kafka/topics/handler_topics.h"
#include "libs/brokers/kafka/topics/topics.h"
#include "libs/brokers/listen/destinations.h"
#include "libs/brokers/repeat/family.h"
#include "libs/common/log/log.h"
#include "libs/core/brokers/mapping.h"
#include "libs/core/catalogue.h"
#include "libs/core/favorite/service.h"
#include "libs/core/notification/service.h"
#include "libs/core/registry.h"
#include "libs/core/tasks.h"
#include "libs/core/user/service.h"

namespace zevu::kafka {
namespace {

// The topic service: the catalogue's loads run on its own threads, ended
// and joined when the wiring's tasks stop.
std::shared_ptr<TopicService> MakeTopics(core::Wiring& w, const std::shared_ptr<Service>& service,
                                         const log::Logger& logger) {
  // Favourites are only read here.
  auto favorites = core::favorite::ServiceOrReader(w.favorites, w.main_store, logger);
  // The callbacks own shared pointers, so the Service and the favourites reader live at least as
  // long as the topic service. They take a broker name instead of holding a client, so the lookup
  // is made anew on each call.
  auto topics = std::make_shared<TopicService>(TopicService::Deps{
      .admin = [service](const std::string& broker) { return service->AdminByName(broker); },
      .own_admin = [service](const std::string& broker) { return service->OwnAdminByName(broker); },
      .favorites = [favorites](const Context& ctx) { return favorites->GetFavorites(ctx, "KAFKA", "TOPIC"); },
      .logger = logger,
  });
  // The stopper holds its own share of the topic service, so Stop has a live object to act on
  // whatever else has let go of it.
  w.tasks.StartStopper("kafka topic catalogue", [topics] { topics->Stop(); });
  return topics;
}

// The topic analysis: its runs and watches end when the wiring's tasks
// stop; the notice of a run's end goes to the user who started it.
std::shared_ptr<AnalysisService> MakeAnalysis(core::Wiring& w, const std::shared_ptr<Service>& service,
                                              const log::Logger& logger) {
  // Stays empty when the wiring lacks a user service or a notification service. The analysis then
  // receives an empty function, which must be tested before a call, since calling an empty
  // std::function throws.
  std::function<Result<AnalysisService::Notice>(const Context&)> notice;
  if (w.users && w.notifications) {
    notice = [users = w.users, notes = w.notifications, logger](const Context& ctx) -> Result<AnalysisService::Notice> {
      // The user is looked up while the starting caller's context is at hand and is stored in the
      // returned notice. A failed lookup makes this function fail, and no notice is made.
      ZEVU_ASSIGN_OR_RETURN(auto user, users->GetUser(ctx));
      return AnalysisService::Notice([notes, user, logger](const std::string& broker, const std::string& topic) {
        // The notice may run after the context that started the analysis has ended, so it sends on
        // a background context. A failed send is logged and goes no further, because the notice
        // has nobody to return it to.
        Status st =
            notes->SendNotification(Context::Background(), broker, user, "TOPIC_ANALYSIS_FINISHED", {topic, broker});
        if (!st) logger.Warn("failed to send the topic analysis notice", {log::F("error", st.error().message())});
      });
    };
  }
  auto analysis = std::make_shared<AnalysisService>(AnalysisService::Deps{
      .admin = [service](const std::string& broker) { return service->AdminByName(broker); },
      .broker = [service](const std::string& broker) -> Result<std::shared_ptr<const KafkaBroker>> {
        // The pointer is converted by hand to one to const, so the analysis can read the broker
        // record but not change it.
        ZEVU_ASSIGN_OR_RETURN(auto b, service->GetBroker(broker));
        return std::shared_ptr<const KafkaBroker>(b);
      },
      .records = RdKafkaRecordClientFactory(logger),
      .notice = std::move(notice),
      .logger = logger,
  });
  // As with the topic catalogue, the stopper owns a share, so the analysis still exists when Stop
  // is called.
  w.tasks.StartStopper("kafka topic analysis", [analysis] { analysis->Stop(); });
  return analysis;
}

}  // namespace

// The one failure returned from here is that of filing the live tail's destination. By then the
// mapping, adapter, steps and templates are filed and nothing here withdraws them, while the
// operation handlers are not yet set.
Status Register(core::Wiring& w) {
  log::Logger logger = w.logger.With({log::F("family", "kafka")});
  w.mappings.File(NewMapping());
  auto service =
      std::make_shared<Service>(NewKafkaBrokerStorage(), RdKafkaClientFactory(logger), logger);
  auto adapter = std::make_shared<Adapter>(service, logger);
  auto topics = MakeTopics(w, service, logger);
  // The adapter gets the same topic service as the handlers, so both work on one catalogue.
  adapter->SetTopicCache(topics);
  w.adapters.Register(adapter);
  // The sweeps' outcomes are also the brokers' health in the broker list.
  auto health = std::make_shared<HealthBook>();
  // The recording builder wraps the plain one and writes to the HealthBook that BrokerInfoService
  // receives below. With two separate books the broker information would not see what the sweeps
  // found.
  w.statistic_builders.push_back(
      std::make_shared<RecordingStatisticBuilder>(std::make_shared<StatisticBuilder>(service), health));
  // The companion services find their broker in the family's storage.
  auto registry = std::make_shared<SchemaRegistryService>(service->storage(), logger);
  // The registry pointer is copied, not moved, because the schema type lookup and the topics
  // handler further down still need it.
  CompanionServices companions{.connect = std::make_shared<ConnectService>(service->storage()),
                               .registry = registry,
                               .serdes = std::make_shared<SerdeService>(service->storage(), registry)};
  auto groups = std::make_shared<ConsumerGroupService>(ConsumerGroupService::Deps{
      .admin = [service](const std::string& broker) { return service->AdminByName(broker); },
      .logger = logger,
  });

  // Messages: repeated sends and the listens' tasks run under one runner,
  // supervised by the wiring's task group (joined before the stores
  // close); the live tail is the hub destination "/app/live/kafka".
  auto runner = repeat::StartFamilyRunner(w, logger, {.task = "kafka repeated sends and listens"});
  // Shared through a pointer to const, so its three users can call const methods only. The refresh
  // and schema type callbacks keep the topic and registry services alive for as long as messages
  // exists.
  auto messages = std::make_shared<const MessageService>(MessageService::Deps{
      .storage = service->storage(),
      .admin = [service](const std::string& broker) { return service->AdminByName(broker); },
      .records = RdKafkaRecordClientFactory(logger),
      .tasks = runner,
      .params = w.params,
      .refresh_topic = [topics](const Context& ctx, const std::string& broker,
                                const std::string& topic) { return topics->RefreshTopic(ctx, broker, topic); },
      .schema_types = [registry](const Context& ctx, const std::string& broker,
                                 int64_t id) { return registry->SchemaTypeById(ctx, broker, id); },
      .logger = logger,
  });
  w.steps.Register(std::make_shared<Steps>(messages));
  // A ksqlDB selector reads the Kafka cluster its "brokerName" names.
  w.steps.FileAlias("KSQLDB", core::BrokerType::kKafka);
  // This template and the next differ only in their type member.
  w.catalogue.FileTemplateVariant(
      "KAFKA",
      R"({"content":"","headers":{},"key":"","keySerde":"String","partition":0,"type":"KAFKA","valueSerde":"String"})");
  w.catalogue.FileTemplateVariant(
      "KSQLDB",
      R"({"content":"","headers":{},"key":"","keySerde":"String","partition":0,"type":"KSQLDB","valueSerde":"String"})");
  w.catalogue.FileMessageActions({"KAFKA_", "SEND_KAFKA_MESSAGE"});
  MessageParts message_parts{
      .messages = messages,
      .auditor = w.auditor,
      .seek_direction = [users = w.users](const Context& ctx) -> std::optional<std::string> {
        // An empty result means that no direction is known: no user service, a failed lookup, no
        // settings, no Kafka search settings or no direction in them. The tests below must keep
        // their order, since each dereferences what the one before it has checked.
        if (!users) return std::nullopt;
        auto settings = users->GetSearchSettings(ctx);
        if (!settings || !*settings || !(*settings)->kafkaSearchSettings ||
            !(*settings)->kafkaSearchSettings->seekDirection) {
          return std::nullopt;
        }
        // Returned as a string of its own, because the settings it is read from end with this
        // lambda.
        return std::string((*settings)->kafkaSearchSettings->seekDirection->str());
      },
  };
  NodeParts node_parts{
      .info = std::make_shared<const BrokerInfoService>(BrokerInfoService::Deps{
          .storage = service->storage(),
          .clients = ServiceNodesClients(service),
          .health = health,
          .topics = [topics](const Context& ctx, const std::string& broker) { return topics->GetTopics(ctx, broker); },
      }),
      .nodes = std::make_shared<const NodesService>(NodesService::Deps{
          .clients = ServiceNodesClients(service),
          .metrics = NewPrometheusCollector(logger),
          .logger = logger,
      }),
  };
  // The companions, the groups and both part structs are moved away here. Code added below must
  // use the service, messages, topics or registry pointers, which were copied and stay valid.
  auto handler = std::make_shared<Handler>(Handler::Deps{.service = service,
                                                         .logger = logger,
                                                         .companions = std::move(companions),
                                                         .groups = std::move(groups),
                                                         .messages = std::move(message_parts),
                                                         .nodes = std::move(node_parts)});

  auto live = std::make_shared<listen::LiveForwarder>(logger, LiveTailError);
  // The forwarder must be the same object that the tail handler gets: EndBroker can end only what
  // was forwarded through it.
  adapter->OnBrokerGone([live](const std::string& name) { live->EndBroker(name); });
  auto tail = std::make_shared<const LiveTailHandler>(messages, live);
  ZEVU_RETURN_IF_ERROR(listen::FileDestination(w, {std::string(kLiveDestination), LiveTailHandler::Destination(tail)}));

  w.operations.set_kafka(handler);
  w.operations.set_ksqldb(std::make_shared<KsqlHandler>(std::make_shared<KsqlService>(service->storage())));
  // MakeAnalysis runs as part of this call, so the analysis and its stopper come into being only
  // after the live destination has been filed.
  w.operations.set_topics(std::make_shared<TopicsHandler>(TopicsHandler::Deps{
      .topics = topics, .logger = logger, .registry = registry, .analysis = MakeAnalysis(w, service, logger)}));
  return {};
}

}  // namespace zevu::kafka

// The facade that serves the generated interface: one member a domain
// handler, filled by the wiring before the server starts and only read
// afterwards. Every operation whose handler is not wired yet answers 500
// "unimplemented" (the generated default).
//
// The members, in declaration order, land here as their areas are built:
// NotificationHandler, BrokersHandler, FavoritesHandler, UserHandler,
// TemplatesHandler, ParamsHandler, OnboardingHandler, UserGroupsHandler,
// the thirteen Redis handlers (RedisBrokerHandler ... RedisSetHandler), the
// five etcd handlers (EtcdKeyHandler ... EtcdWatcherHandler), StrictHandler
// (reviews), ActionsStrictHandler (audit), Handler (credentials),
// SQLHandler, ConnectionsHandler, ScenarioStrictHandler,
// ScenarioScheduleStrictHandler, the Kafka handlers (NodesHandler,
// KsqlHandler, ConnectHandler, KafkaBrokersHandler, TopicsHandler,
// MessagesHandler, ConsumerGroupsHandler, SchemaRegistryHandler), the NATS,
// Tarantool, RabbitMQ and Artemis handlers, then RestCollectionsHandler,
// RestFoldersHandler, RequestsHandler, RestGrpcHandler,
// RestGrpcProtoHandler and GraphQLRequestsHandler.
#pragma once

#include <string>
#include <string_view>

#include "api/gen/strict_server.h"

namespace zevu::compose {

class ZevuStrictHandler : public api::UnimplementedStrictServer {
 public:
  // Keeps the version text and release time for the application
  // information operation.
  void SetApplicationInfo(std::string_view version, std::string_view build_time) {
    applicationVersion = std::string(version);
    applicationBuildTime = std::string(build_time);
  }
  const std::string& application_version() const { return applicationVersion; }
  const std::string& application_build_time() const { return applicationBuildTime; }

 private:
  std::string applicationVersion;
  std::string applicationBuildTime;
};

}  // namespace zevu::compose

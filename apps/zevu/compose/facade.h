// The facade that serves the generated interface: one implementation per
// operation area (api::Operations, a slot per area), filled by the wiring
// before the routes are registered and only read afterwards. An area whose
// slot is empty answers 500 "unimplemented" (after binding the request).
//
// The facade answers the application information (the area "info") and the
// pictures (the area "resources") itself.
// Every other area is served by its own handler in its own library, set into
// its slot by that library's registration: the core areas (brokers,
// favorites, user, templates, parameters, onboarding, groups, notifications,
// reviews, actions) from libs/core, each broker family (kafka, ksqldb and
// topics; rabbitmq; artemis; redis; nats; tarantool; etcd) from
// libs/brokers/<family>, request collections, their folders, import and
// export, the stored requests and the gRPC calls (five areas) from
// libs/requests, scenarios and their schedules from libs/workflow,
// credentials, databases and SQL from libs/databases. Stub operations
// answer 500 "unimplemented" whoever serves their area. An operation's
// area is said by api/core.yaml (x-zevu-area, else its first tag); which
// handler serves each operation, the tests' table
// compose/testdata/facade_members.txt.
//
// Beside it the facade holds the areas of the "/context/" interface
// (api/context.yaml, api::context::Operations), set by the scenario wiring;
// an empty one answers 500 "unimplemented" as well.
#pragma once

#include <string>
#include <string_view>

#include "api/context/gen/operations.h"
#include "api/gen/operations.h"

namespace zevu::store {
class DB;
}

namespace zevu::compose {

class ZevuStrictHandler {
 public:
  // Keeps the version text and release time and serves the application
  // information operation with them (interface_routes.cc).
  void SetApplicationInfo(std::string_view version, std::string_view build_time);
  const std::string& application_version() const { return application_version_; }
  const std::string& application_build_time() const { return application_build_time_; }
  // Serves the pictures (interface_routes.cc).
  void SetImageSource(std::string_view resources_root, const store::DB& main_store);

  // The areas' implementations; RegisterInterface hands them to the routes.
  api::Operations& operations() { return operations_; }
  const api::Operations& operations() const { return operations_; }
  // The "/context/" interface's areas; RegisterContextInterface hands them
  // to its routes.
  api::context::Operations& context_operations() { return context_operations_; }
  const api::context::Operations& context_operations() const { return context_operations_; }

 private:
  std::string application_version_;
  std::string application_build_time_;
  api::Operations operations_;
  api::context::Operations context_operations_;
};

}  // namespace zevu::compose

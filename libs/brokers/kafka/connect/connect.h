// The Kafka Connect view of a Kafka broker: connectors with their state,
// tasks and topics (searched and paged), one connector's class, state and
// configuration, the installed plugins and the configuration fields a
// plugin takes, and the changes: create, new configuration, delete, pause,
// resume, stop, restart, restart of one task, offsets reset (which the
// worker does only for a stopped connector). Every operation looks the
// broker up and makes its own client. Configuration values keep the text
// Kafka Connect gave them: numbers are never rounded; the configuration
// sent is the caller's, unchanged. States are the worker's own (STOPPED
// and RESTARTING included); a connector the worker lists before it has
// assigned it is UNASSIGNED. A connector whose name holds "/" cannot be
// reached by name (the worker's HTTP server refuses it in every path): its
// requests fail saying so, and the list shows it by its name alone.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/brokers/kafka/storage.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/model/gen/ActiveConnectorTasksResponseDto.h"
#include "libs/common/model/gen/ActiveConnectorsResponseDto.h"
#include "libs/common/model/gen/ConnectorWire.h"
#include "libs/common/model/gen/KafkaConnectorMiniInfo.h"
#include "libs/common/model/gen/KafkaConnectorPluginConfigDefinition.h"
#include "libs/common/model/gen/KafkaConnectorPluginInfo.h"

namespace zevu::kafka {

class ConnectClient;

namespace connect {

// A connector or plugin name as one URL path segment: every byte outside
// letters, digits and "-._~$&+:=@" percent-encoded ("/", ";", ",", "?"
// always), and "." or ".." as a whole encoded so that no name leaves its
// segment.
std::string PathSegment(std::string_view name);

// A JSON value as the text a configuration holds: a text unchanged, true
// and false, null as "", numbers as written, objects and lists as their
// JSON text.
std::string ValueText(std::string_view raw_json);
// A configuration answer as a map of texts ("" gives an empty map).
Result<std::map<std::string, std::string>> ConfigTexts(std::string_view body);
// Kafka Connect's answer to a create or a configuration change.
Result<api::ConnectorWire> ParseConnectorWire(std::string_view body);
// The plugin's configuration fields grouped for a form, groups in the
// order the fields first name them.
Result<std::vector<api::KafkaConnectorPluginConfigDefinition>> ParseConfigDefinitions(std::string_view body);

std::optional<api::KafkaConnectorStatus> ConnectorState(std::string_view s);
api::KafkaConnectorTaskStatusState TaskState(std::string_view s);
std::optional<api::KafkaConnectorType> ConnectorType(std::string_view s);

}  // namespace connect

class ConnectService {
 public:
  explicit ConnectService(std::shared_ptr<const KafkaBrokerStorage> storage);

  Result<api::ActiveConnectorsResponseDto> ListConnectors(const Context& ctx, const std::string& broker,
                                                          const std::string& search, std::optional<int64_t> page,
                                                          std::optional<int64_t> per_page) const;
  Result<api::KafkaConnectorMiniInfo> GetConnectorMini(const Context& ctx, const std::string& broker,
                                                       const std::string& name) const;
  Result<std::map<std::string, std::string>> GetConnectorConfig(const Context& ctx, const std::string& broker,
                                                                const std::string& name) const;
  Result<std::vector<api::KafkaConnectorPluginInfo>> ListPlugins(const Context& ctx, const std::string& broker) const;
  Result<std::vector<api::KafkaConnectorPluginConfigDefinition>> GetPluginConfigDefinitions(
      const Context& ctx, const std::string& broker, const std::string& plugin) const;
  // Kafka Connect's answer; "request body is required" without a body.
  Result<std::string> CreateConnector(const Context& ctx, const std::string& broker, const std::string& name,
                                      const std::optional<std::map<std::string, std::string>>& config) const;
  Result<std::string> PutConnectorConfig(const Context& ctx, const std::string& broker, const std::string& name,
                                         const std::optional<std::map<std::string, std::string>>& config) const;
  Status DeleteConnector(const Context& ctx, const std::string& broker, const std::string& name) const;
  Result<api::ActiveConnectorTasksResponseDto> GetConnectorTasks(const Context& ctx, const std::string& broker,
                                                                 const std::string& name, const std::string& search,
                                                                 std::optional<int64_t> page,
                                                                 std::optional<int64_t> per_page) const;
  Status RestartTask(const Context& ctx, const std::string& broker, const std::string& name, int64_t task) const;
  // "PAUSE", "RESUME", "STOP" or "RESTART" (the connector and all its
  // tasks).
  Status SetConnectorState(const Context& ctx, const std::string& broker, const std::string& name,
                           const std::optional<std::string>& state) const;
  Status ResetOffsets(const Context& ctx, const std::string& broker, const std::string& name) const;

 private:
  Result<ConnectClient> ClientFor(const std::string& broker) const;
  std::shared_ptr<const KafkaBrokerStorage> storage_;
};

}  // namespace zevu::kafka
